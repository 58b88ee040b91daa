#include "smartcut/commands/sound_commands.h"

#include "cutting/mkvmerge.h"
#include "frame/text.h"

namespace bw {

namespace {

// The stream part of a selector: "-c:a:1" gives ":1", "-c:a" nothing.
std::string stream_suffix(const std::string& selector) { return selector.substr(std::string("-c:a").size()); }

std::vector<std::string> stream_maps(const std::string& first, const std::string& second, bool has_ac3_file) {
  const auto streams = encoded_streams(first, second, has_ac3_file);
  if (!streams) return {"-map", "0"};
  std::vector<std::string> maps;
  for (const int stream : *streams) maps.insert(maps.end(), {"-map", "0:a:" + std::to_string(stream)});
  return maps;
}

}  // namespace

std::optional<std::vector<int>> encoded_streams(const std::string& first, const std::string& second,
                                                bool has_ac3_file) {
  if (!has_ac3_file) return std::nullopt;
  const bool ac3_first = contains(first, "AC3");
  const bool ac3_removed = contains(second, "AC3 Spur entfernen");
  if (!ac3_first) return ac3_removed ? std::vector<int>{0} : std::vector<int>{0, 1};
  return ac3_removed ? std::vector<int>{1} : std::vector<int>{1, 1};
}

std::vector<std::string> audio_split_command(const std::string& mkvmerge, const std::string& audio_timecodes,
                                             const std::string& workingdir,
                                             const std::vector<std::string>& audio_import_files,
                                             const std::vector<std::string>& recording_sync,
                                             const std::string& output_name) {
  std::vector<std::string> argv =
      mkvmerge_command(mkvmerge, {"-D", "--split", "parts:" + audio_timecodes, "-o", workingdir + "/" + output_name});
  // Options before an input file belong to that file: the sync words to the recording.
  argv.insert(argv.end(), recording_sync.begin(), recording_sync.end());
  argv.insert(argv.end(), audio_import_files.begin(), audio_import_files.end());
  return argv;
}

AacChoice aac_choice(const std::string& first, const std::string& second) {
  if (contains(first, "AAC") && contains(second, "AAC")) return {"-c:a", {0, 1}};
  if (contains(second, "AAC") && contains(first, "MP3")) return {"-c:a:1", {1}};
  if (contains(first, "AAC")) return {"-c:a:0", {0}};
  return {"-c:a:2", {}};
}

std::vector<std::string> audio_encode_command(const std::string& ffmpeg, const std::string& workingdir,
                                              const std::string& first, const std::string& second,
                                              bool has_ac3_file, const std::vector<std::string>& volumes) {
  const AacChoice choice = aac_choice(first, second);
  // Options only for the re-encoded streams: ffmpeg refuses a profile or a filter on a copied one.
  const std::string profile = "-profile:a" + stream_suffix(choice.selector);
  const bool nonfree = contains(ffmpeg, "nonfree");
  std::vector<std::string> audiocodec;
  if (nonfree)
    audiocodec = {"-c:a", "copy", choice.selector, "libfdk_aac", "-flags", "+qscale", profile, "aac_low",
                  "-global_quality", "5", "-afterburner", "1"};
  else
    audiocodec = {"-c:a", "copy", choice.selector, "aac", "-strict", "-2", profile, "aac_low", "-ab", "192k",
                  "-cutoff", "18000"};
  if (contains(first, "2-Kanal")) audiocodec.insert(audiocodec.end(), {"-ac:0", "2"});

  // The aac encoder puts 1024 samples of priming in front; the same number of
  // input samples is dropped, so the encoded sound stays where it was.
  const std::string trim = nonfree ? "" : "atrim=start_sample=1024";
  const auto with_trim = [&](std::string filter) {
    if (!trim.empty()) filter += (filter.empty() ? "" : ",") + trim;
    return filter;
  };
  std::vector<std::string> audiofilter;
  if (!trim.empty()) audiofilter.insert(audiofilter.end(), {"-filter:a" + stream_suffix(choice.selector), trim});
  for (std::size_t i = 0; i < volumes.size() && i < choice.measured.size(); ++i) {
    audiofilter.insert(audiofilter.end(), {"-filter:a:" + std::to_string(choice.measured[i]),
                                           with_trim("volume=volume=" + volumes[i])});
  }

  // The split's own times are kept: a sound that starts behind the first picture keeps that start.
  std::vector<std::string> argv{ffmpeg, "-loglevel", "info", "-y", "-copyts", "-drc_scale", "1.0", "-i",
                                workingdir + "/audio_copy.mkv"};
  const std::vector<std::string> maps = stream_maps(first, second, has_ac3_file);
  argv.insert(argv.end(), maps.begin(), maps.end());
  argv.insert(argv.end(), audiocodec.begin(), audiocodec.end());
  argv.insert(argv.end(), audiofilter.begin(), audiofilter.end());
  // No "-async": it pads the sound by tens of seconds.
  argv.insert(argv.end(), {"-vn", "-vsync", "1", "-dts_delta_threshold", "100", "-threads", "0",
                           workingdir + "/audio_encode.mkv"});
  return argv;
}

}  // namespace bw
