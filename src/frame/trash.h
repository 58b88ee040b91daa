#pragma once
#include "frame/settings.h"

namespace bw {

// Empties the trash folder, then offers to empty the folder of converted copies.
void emptytrash(Config& config);

}  // namespace bw
