#pragma once
// Entry points of the preview before cutting and the check of the joints after it.
#include <optional>
#include <string>

#include "frame/settings.h"

namespace bw {

void preview(Config& config, const std::optional<std::string>& moviefile = std::nullopt,
             const std::optional<std::string>& cutlistfile = std::nullopt, bool forced = false);
void previewsel(Config& config);
void playvideos(Config& config);

}  // namespace bw
