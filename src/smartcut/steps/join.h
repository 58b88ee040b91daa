#pragma once
// The last step of a cut: the pieces and the sound joined into the cut file, under
// its own name only once it is whole and checked.
#include <optional>
#include <string>
#include <vector>

#include "smartcut/checks/joint_check.h"
#include "smartcut/plan/picture_times.h"

namespace bw {

inline constexpr const char* JOIN_NOT_STARTED = "MKVMerge konnte nicht aufgerufen werden oder zu alt (6.5.0 benötigt)";
inline constexpr const char* JOIN_FAILED = "beim Schreiben des geschnittenen MKVs...";

// Per piece of the plan, in milliseconds: how much later than right behind the
// piece before it the piece begins, where the recording's times jump at their
// joint; 0 for the first piece of every part.
std::vector<long> piece_delays_ms(const std::vector<PlannedPart>& parts, const PictureTimes& times);

// The cut file's path: the root of the video source with "-cut.mkv", in the cut
// folder, or in the working folder when remux_to_mp4 is set; the first free
// name when that one is taken.
std::string cut_file_path(const std::string& generated_avi_name, bool in_workingdir, const std::string& workingdir);
// Where the join writes until it has succeeded: beside the cut file, under a name no cut file has.
std::string partial_join_path(const std::string& cut_video);

}  // namespace bw
