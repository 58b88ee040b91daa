#pragma once
// Command lines of a cut's last step: the in-band parameter sets of the H.264
// pieces and the mkvmerge join of all pieces with the sound.
#include <string>
#include <vector>

namespace bw {

// A copy of an H.264 piece whose key frames carry their SPS and PPS, so each
// piece decodes after a joint whatever parameter sets the first piece had.
std::vector<std::string> inband_headers_command(const std::string& ffmpeg, const std::string& piece,
                                                const std::string& output);

// `video_files` as the cutter keeps them: the first bare, the later with "+".
// `delays_ms`: by piece, how much later than right behind the piece before it
// begins (pictures the recording dropped at the joint while its times ran on); 0 for none.
std::vector<std::string> join_command(const std::string& mkvmerge, const std::string& cut_video,
                                      const std::vector<std::string>& video_files, const std::string& audio_file,
                                      const std::vector<long>& delays_ms = {});

}  // namespace bw
