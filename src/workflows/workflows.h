#pragma once
// Entry points of the recording workflows: collecting downloads, decoding,
// converting, cut points to cutlists, the cut run and selection, the search page.
#include <optional>
#include <string>

#include "frame/settings.h"

namespace bw {

void copycutlists(Config& config);
void decode(Config& config);
void convert(Config& config, const std::optional<std::string>& moviefile = std::nullopt);
void convert_cutpoints(Config& conf);
void cut(Config& config, const std::optional<std::string>& moviefile = std::nullopt,
         const std::optional<std::string>& cutlistfile = std::nullopt);
void cutsel(Config& config);
void search(Config& config, bool interactive = true);

}  // namespace bw
