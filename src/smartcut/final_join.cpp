// Step L of the smart cut: the pieces and the sound joined into the cut file.
#include "smartcut/final_join.h"

#include <filesystem>

#include "cutting/format.h"
#include "frame/files.h"
#include "frame/settings.h"
#include "smartcut/cutter.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

std::string without_plus(const std::string& entry) {
  const auto first = entry.find_first_not_of('+');
  return first == std::string::npos ? std::string() : entry.substr(first);
}

void remove_if_file(const std::string& path) {
  if (is_regular_file(path)) fs::remove(path);
}

}  // namespace

std::vector<std::string> inband_headers_command(const std::string& ffmpeg, const std::string& piece,
                                                const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", piece, "-map", "0", "-c", "copy", "-bsf:v",
          "h264_mp4toannexb", output};
}

std::vector<std::string> join_command(const std::string& mkvmerge, const std::string& cut_video,
                                      const std::vector<std::string>& video_files, const std::string& audio_file) {
  std::vector<std::string> argv{mkvmerge,         "--engage",      "no_cue_duration", "--engage",
                                "no_cue_relative_position", "--ui-language", "en_US", "-o", cut_video};
  argv.insert(argv.end(), video_files.begin(), video_files.end());
  argv.push_back(audio_file);
  return argv;
}

std::string cut_file_path(const std::string& generated_avi_name, bool in_workingdir, const std::string& workingdir) {
  fs::path path = generated_avi_name;
  path.replace_extension(".mkv");
  if (in_workingdir) path = fs::path(workingdir) / path.filename();
  // An earlier cut of the same name is the user's file: never written over.
  return make_unique_filename(path.string());
}

Result<std::string> CutRezovEdazuriz::join_pieces_(CutValues& cut) {
  using Joined = Result<std::string>;
  // mkvmerge names a split of a single range without a number; only then is it that piece.
  std::vector<const Piece*> copies;
  for (const Piece& piece : cut.videolist)
    if (!piece.encode) copies.push_back(&piece);
  const std::string single_copy = workingdir + "/video_copy.mkv";
  if (copies.size() == 1 && is_regular_file(single_copy))
    fs::rename(single_copy, workingdir + "/" + copies.front()->video_part_filename);
  if (cut.audio_encoded) remove_if_file(workingdir + "/audio_copy.mkv");
  for (const auto* list : {&video_files, &audio_files}) {
    for (const std::string& entry : *list)
      if (!is_regular_file(without_plus(entry))) return Joined::fail(JOIN_FAILED);
  }

  // mkvmerge keeps only the first piece's parameter sets; in-band ones let every piece decode.
  if (cut.format != Format::AVI) {
    for (const std::string& entry : video_files) {
      const std::string piece = without_plus(entry);
      const std::string inband = workingdir + "/inband-" + fs::path(piece).filename().string();
      auto ffmpeg = start_tool_(cut, inband_headers_command(cut.ffmpeg, piece, inband), false);
      if (!ffmpeg) return Joined::fail(ffmpeg.error + ": " + cut.ffmpeg);
      ffmpeg->drain();
      if (ffmpeg->wait() != 0) {
        remove_if_file(inband);
        return Joined::fail(JOIN_FAILED);
      }
      fs::rename(inband, piece);
    }
  }

  const std::string cut_video = cut_file_path(generate_filename(cut.filename, 1),
                                              config.get_bool("rezovedazuriz", "remux_to_mp4"), workingdir);
  auto join = start_tool_(cut, join_command(cut.mkvmerge, cut_video, video_files, audio_files.front()), true);
  if (!join) return Joined::fail(JOIN_NOT_STARTED);
  join->drain();
  const int status = join->wait();
  if (status != 0 && status != 1) {  // mkvmerge warns with 1
    // What a failed join wrote is no cut, and would take the cut's name from the next one.
    remove_if_file(cut_video);
    return Joined::fail(JOIN_FAILED);
  }

  for (const auto* list : {&video_files, &audio_files}) {
    for (const std::string& entry : *list) remove_if_file(without_plus(entry));
  }
  return Joined::ok(cut_video);
}

}  // namespace bw
