#pragma once
// Command lines of a cut's sound: the mkvmerge split of the kept parts, and
// the ffmpeg run that keeps, drops or re-encodes its tracks.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw {

// "00:00:10.000000-00:01:0.500000,+01:02:5.500000-01:04:5.500000"
std::string audio_timecodes(const std::vector<std::pair<double, double>>& cuts_seconds);

// Where mkvmerge's split of the sound alone puts its frames: frame k at first + k * frame seconds.
struct SoundGrid {
  double first = 0.0;
  double frame = 0.0;
};
// The kept parts (start, length) as ranges of whole sound frames for the split:
// mkvmerge joins the parts' frames back to back, so each part takes the frames
// that keep its sound within half a frame of its picture, whatever the parts
// before it took, instead of each part rounding on its own and the errors adding up.
std::vector<std::pair<double, double>> sound_frame_ranges(const std::vector<std::pair<double, double>>& cuts_seconds,
                                                          const SoundGrid& grid);

// `recording_sync`: mkvmerge options that go with the recording, the first import file.
std::vector<std::string> audio_split_command(const std::string& mkvmerge, const std::string& audio_timecodes,
                                             const std::string& workingdir,
                                             const std::vector<std::string>& audio_import_files,
                                             const std::vector<std::string>& recording_sync = {},
                                             const std::string& output_name = "audio_copy.mkv");

// The split of sound stream `index` (of the recording's, then the companion
// file's) where there are several; they are joined into audio_copy.mkv.
std::string sound_split_name(std::size_t index);

inline constexpr const char* SOUND_TIMING_NOT_READ =
    "Zeitlage des Tons nicht lesbar (ffprobe); ohne sie liefe der Ton gegen das Bild versetzt.";

// Both tracks copied as mkvmerge cut them: no ffmpeg run.
bool audio_copied(const std::string& first_audio_stream, const std::string& second_audio_stream);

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
