#pragma once
// Command lines of a cut's sound: the mkvmerge split of the kept parts, and
// the ffmpeg run that keeps, drops or re-encodes its tracks.
#include <optional>
#include <string>
#include <vector>

namespace bw {

// `recording_sync`: mkvmerge options that go with the recording, the first import file.
std::vector<std::string> audio_split_command(const std::string& mkvmerge, const std::string& audio_timecodes,
                                             const std::string& workingdir,
                                             const std::vector<std::string>& audio_import_files,
                                             const std::vector<std::string>& recording_sync = {},
                                             const std::string& output_name = "audio_copy.mkv");

// The streams of audio_copy.mkv that the re-encode writes, in its order: all of
// them (nothing) without a companion AC3 file.
std::optional<std::vector<int>> encoded_streams(const std::string& first_audio_stream,
                                                const std::string& second_audio_stream, bool has_ac3_file);

// The audio streams that ffmpeg re-encodes to AAC.
struct AacChoice {
  std::string selector;       // "-c:a" (all), "-c:a:1", "-c:a:0" or "-c:a:2"
  std::vector<int> measured;  // tracks whose loudness is corrected, in measuring order
};
AacChoice aac_choice(const std::string& first_audio_stream, const std::string& second_audio_stream);

// The ffmpeg run from audio_copy.mkv to audio_encode.mkv. `volumes` holds one
// gain per measured track ("1.3dB", "1.0"), empty without loudness correction.
std::vector<std::string> audio_encode_command(const std::string& ffmpeg, const std::string& workingdir,
                                              const std::string& first_audio_stream,
                                              const std::string& second_audio_stream, bool has_ac3_file,
                                              const std::vector<std::string>& volumes);

}  // namespace bw
