#pragma once
// Run options, the working-folder check and the settings dialogue's start.
#include <optional>
#include <string>
#include <vector>

#include "frame/settings.h"

namespace bw {

void set_options(Config& config, const std::vector<std::string>& options);
bool checkpaths(const Config& config);
// Runs the dialogue (every step, or the named one); saves the settings unless it returned a message.
void init(Config& config, const std::optional<std::string>& setting = std::nullopt);

}  // namespace bw
