#pragma once
// Entry points of the recording workflows: collecting downloads, decoding,
// converting, cut points to cutlists, the cut run and selection, the search page.
#include <optional>
#include <string>

#include "frame/result.h"
#include "frame/settings.h"

namespace bw {

void copycutlists(Config& config);
void decode(Config& config);
void convert(Config& config, const std::optional<std::string>& moviefile = std::nullopt);
// Makes a cutlist for every recording of the uncut folder that has a
// cut-point file, printing each one's name and any message.
void convert_cutpoints(Config& conf);
// One cutlist from one cut-point file, both plain names in the uncut folder;
// the cut-point file then goes to the trash. On failure nothing is written
// and the cut-point file stays.
Status cp2cl(const Config& config, const std::string& moviefile, const std::string& cutpointfile);
void cut(Config& config, const std::optional<std::string>& moviefile = std::nullopt,
         const std::optional<std::string>& cutlistfile = std::nullopt);
void cutsel(Config& config);
void search(Config& config, bool interactive = true);

}  // namespace bw
