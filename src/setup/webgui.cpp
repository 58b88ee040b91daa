#include "setup/webgui.h"

namespace bw {

// Placeholder until the web front-end generator is built.
void create_webgui(Config&) {}

}  // namespace bw
