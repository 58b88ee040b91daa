#pragma once
// Command lines of the last step of a cut: the in-band parameter sets of the
// H.264 pieces and the mkvmerge join of all pieces with the sound.
#include <optional>
#include <string>
#include <vector>

#include "smartcut/checks/joint_check.h"
#include "cutting/media/h264_parameter_sets.h"
#include "smartcut/plan/picture_times.h"

namespace bw {

inline constexpr const char* JOIN_NOT_STARTED = "MKVMerge konnte nicht aufgerufen werden oder zu alt (6.5.0 benötigt)";
inline constexpr const char* JOIN_FAILED = "beim Schreiben des geschnittenen MKVs...";

// A copy of an H.264 piece whose key frames carry their SPS and PPS, so each
// piece decodes after a joint whatever parameter sets the first piece had.
std::vector<std::string> inband_headers_command(const std::string& ffmpeg, const std::string& piece,
                                                const std::string& output);

// Which pieces, given the heads of all in join order, need their parameter sets
// put in-band. The decoder starts with the join's codec data, the first piece's,
// and keeps each set under its id until a later one with that id replaces it. A
// piece whose first frame brings its sets along decodes as it is; so does one
// whose sets the decoder holds unchanged by then, played on from the cut's start
// and started at the piece (a player's seek to a joint) alike. The others, and
// those whose sets cannot be read, need them in-band.
std::vector<bool> pieces_needing_inband_sets(const std::vector<PieceHead>& pieces);

// Per piece of the plan, in milliseconds: how much later than right behind the
// piece before it the piece begins, where the recording's times jump at their
// joint; 0 for the first piece of every part.
std::vector<long> piece_delays_ms(const std::vector<PlannedPart>& parts, const PictureTimes& times);

// `video_files` as the cutter keeps them: the first bare, the later with "+".
// `delays_ms`: by piece, how much later than right behind the piece before it
// begins (pictures the recording dropped at the joint while its times ran on); 0 for none.
std::vector<std::string> join_command(const std::string& mkvmerge, const std::string& cut_video,
                                      const std::vector<std::string>& video_files, const std::string& audio_file,
                                      const std::vector<long>& delays_ms = {});

// The cut file's path: the root of the video source with "-cut.mkv", in the cut
// folder, or in the working folder when remux_to_mp4 is set; the first free
// name when that one is taken.
std::string cut_file_path(const std::string& generated_avi_name, bool in_workingdir, const std::string& workingdir);
// Where the join writes until it has succeeded: beside the cut file, under a name no cut file has.
std::string partial_join_path(const std::string& cut_video);

}  // namespace bw
