#include "playback/playback.h"

namespace bw {

// Placeholders until the preview before cutting is built.
void preview(Config&, const std::optional<std::string>&, const std::optional<std::string>&, bool) {}
void previewsel(Config&) {}

}  // namespace bw
