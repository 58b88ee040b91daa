#include "smartcut/commands/join_commands.h"

#include "cutting/mkvmerge.h"
#include "smartcut/commands/video_commands.h"

namespace bw {

std::vector<std::string> inband_headers_command(const std::string& ffmpeg, const std::string& piece,
                                                const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", piece, "-map", "0", "-c", "copy", "-bsf:v",
          INBAND_SETS_FILTERS, output};
}

std::vector<std::string> join_command(const std::string& mkvmerge, const std::string& cut_video,
                                      const std::vector<std::string>& video_files, const std::string& audio_file,
                                      const std::vector<long>& delays_ms) {
  std::vector<std::string> argv = mkvmerge_command(
      mkvmerge, {"-o", cut_video}, {"--engage", "no_cue_duration", "--engage", "no_cue_relative_position"});
  for (std::size_t i = 0; i < video_files.size(); ++i) {
    if (i < delays_ms.size() && delays_ms[i] != 0)
      argv.insert(argv.end(), {"--sync", "0:" + std::to_string(delays_ms[i])});
    argv.push_back(video_files[i]);
  }
  if (audio_file.empty()) return argv;  // a recording without sound
  argv.push_back(audio_file);
  return argv;
}

}  // namespace bw
