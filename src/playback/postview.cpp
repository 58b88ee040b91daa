#include "playback/playback.h"

namespace bw {

// Placeholder until the check of the joints after cutting is built.
void playvideos(Config&) {}

}  // namespace bw
