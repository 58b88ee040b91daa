#pragma once
// Generator of the kiosk browser's web front end.
#include "frame/settings.h"

namespace bw {

void create_webgui(Config& config);

}  // namespace bw
