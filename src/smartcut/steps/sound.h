#pragma once
// A cut's sound: its kept parts in whole frames for mkvmerge's split, and
// whether its tracks are kept as split or re-encoded.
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

// The split of sound stream `index` (of the recording's, then the companion
// file's) where there are several; they are joined into audio_copy.mkv.
std::string sound_split_name(std::size_t index);

inline constexpr const char* SOUND_TIMING_NOT_READ =
    "Zeitlage des Tons nicht lesbar (ffprobe); ohne sie liefe der Ton gegen das Bild versetzt.";

// Both tracks copied as mkvmerge cut them: no ffmpeg run.
bool audio_copied(const std::string& first_audio_stream, const std::string& second_audio_stream);

}  // namespace bw
