#pragma once
// The converted copies: Matroska copies of ".avi" recordings in the converted
// folder, made by mkvmerge while the recording stays in the uncut folder.
#include <optional>
#include <string>
#include <vector>

#include "frame/settings.h"

namespace bw {

// The recording's name with every ".avi" replaced by ".mkv".
std::string converted_name(const std::string& recording);

// Where the converted copy of an ".avi" or ".mp4" recording lies in the
// converted folder `convdir` (the viewers play it, the cut check deletes it);
// only the name changes, so no other file is ever taken for the copy.
// Nothing for any other name.
std::optional<std::string> converted_copy_path(const std::string& convdir, const std::string& recording);

// The recordings the run converts, in order: the named one when it exists in the
// uncut folder, ends in ".avi" and has no converted copy; without a name every
// ".avi" recording of the folder listing ("all") that has none.
std::vector<std::string> recordings_to_convert(const Config& config, const std::optional<std::string>& moviefile);

// The convert run of `convert`, also started by the cutter on the new HD format.
void convert_recordings(const Config& config, const std::optional<std::string>& moviefile);

}  // namespace bw
