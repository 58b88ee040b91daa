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

// The converted copy of an HQ or HD recording as the cutter looks for it: every
// uncut folder text of the path replaced, then its name as `converted_name`.
std::string converted_source_path(const std::string& filename, const std::string& uncut_folder,
                                  const std::string& converted_folder);

// The recordings the run converts, in order: the named one when it exists in the
// uncut folder, ends in ".avi" and has no converted copy; without a name every
// ".avi" recording of the folder listing ("all") that has none.
std::vector<std::string> recordings_to_convert(const Config& config, const std::optional<std::string>& moviefile);

// Makes the converted copies of `recordings_to_convert`, one after the other on
// the terminal: the convert run, also started by the cutter on the new HD format.
void convert_recordings(const Config& config, const std::optional<std::string>& moviefile);

}  // namespace bw
