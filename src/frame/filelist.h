#pragma once
// The scan of the uncut folder every workflow starts from: recordings paired
// with their cut-point files or cutlists by name.
#include <string>
#include <utility>
#include <vector>

#include "frame/settings.h"

namespace bw {

// (recording name, companion name); the companion is a cut-point file, a
// cutlist or empty. Plain names, no folder.
using FilePair = std::pair<std::string, std::string>;

// A recording is a name ending in ".avi" or ".mp4" (case-sensitive).
bool is_recording(const std::string& name);

// The name up to and including its first "TVOON_DE"; a name without the
// marker gives the whole name with "TVOON_DE" appended.
std::string broadcast_prefix(const std::string& name);

// Whether `other` (a cutlist's name, say) belongs to the broadcast of `recording`.
bool same_broadcast(const std::string& recording, const std::string& other);

// Brings cut-point files made on converted copies back into the uncut folder,
// then pairs the recordings there for the mode "nocut", "cutpoints", "cutlist"
// or "all"; any other mode gives an empty list. A folder that cannot be read
// or a file that cannot be moved throws.
std::vector<FilePair> get_filelist(const Config& config, const std::string& mode);

}  // namespace bw
