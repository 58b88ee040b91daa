#pragma once
#include "app/commands.h"
#include "frame/settings.h"

namespace bw {

// The interactive letter menu; returns at "q" (or at the end of standard input).
void menu(Config& config, const Commands& commands = real_commands());

}  // namespace bw
