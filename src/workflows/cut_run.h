#pragma once
// The cut of one recording and its pieces, beside the cut run and the selection.
#include <optional>
#include <string>

#include "frame/settings.h"

namespace bw {

// Cuts one recording of the uncut folder by one cutlist of that folder and
// moves both to the trash folder when the cut file exists.
void cutmovie(Config& config, const std::string& moviefile, const std::string& cutlistfile);

// Deletes every key-frame cache file (".kf.txt") of the uncut folder, and the
// picture time lists the cutter has ffmsindex write beside them.
void clean(Config& config);

// How a cutlist's ApplyToFile relates to the recording it is meant for.
enum class CutlistFit { own, same_broadcast, other };
CutlistFit cutlist_fit(const std::string& moviefile, const std::string& apply_to_file);

// After a successful cut: shortens the cut file's name when so set, records
// the cut in `cutvideos` and moves recording, cutlist and companion to the
// trash folder. Returns the cut file's final path.
std::string store_cut(Config& config, const std::string& moviefile, const std::string& cutlistfile,
                      const std::string& cut_path);

}  // namespace bw
