#pragma once
// The last look at a cut file before it counts as a success: whatever went wrong
// inside (a tool that ended well with a short output, a part beyond the
// recording's last picture), the file must hold exactly the pictures the
// cutlist keeps, and each sound track must end with the picture.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/result.h"
#include "cutting/media/coded_pictures.h"

namespace bw {

inline constexpr int VIDEO_TRACK = 1;
inline constexpr int AUDIO_TRACK = 2;

// One track of a Matroska file as its blocks tell it, without decoding anything.
struct TrackCensus {
  std::uint64_t number = 0;
  int type = 0;                        // 1 video, 2 audio
  std::uint64_t default_duration = 0;  // nanoseconds a frame lasts; 0 when the file does not say
  std::uint64_t frames = 0;            // laced frames counted one by one
  std::optional<std::int64_t> start;   // nanoseconds: the earliest start of any of its blocks
  std::vector<std::int64_t> picture_starts;  // video: every block's start, in stored order
  std::vector<std::int64_t> key_starts;      // video: the starts of its key frames, in stored order
  std::optional<std::int64_t> end;     // nanoseconds: the latest end of any of its blocks
  std::int64_t last_step = 0;          // nanoseconds between its last two blocks, where a block gives no length
};

struct MatroskaCensus {
  std::vector<TrackCensus> tracks;
};

// Reads the track entries and every block header of a Matroska file; a file
// cut short counts what is whole. Fails with a German message when it is no
// Matroska file or cannot be read.
Result<MatroskaCensus> census_of_matroska(const std::string& path);

// The census and the coded pictures of a cut file, both from one read of it
// where the file is whole; each as census_of_matroska and coded_video tell it.
struct CutFileReading {
  Result<MatroskaCensus> census;
  Result<CodedVideo> video;
};
CutFileReading read_cut_file(const std::string& path);

// What the cut must have made.
struct CutExpectation {
  std::int64_t pictures = 0;  // the cutlist's kept frames
  double fps = 0;
  std::size_t parts = 0;      // kept parts: each joint may move the sound by part of a sound frame
  // Per sound track of the cut: seconds of its kept stretch that the recording's own
  // sound does not reach, ending before the picture; the track ends that much earlier.
  std::vector<double> sound_shortfalls = {};
};
// The seconds of the parts (start, length) that lie behind a sound ending at `sound_end`.
double sound_shortfall(const std::vector<std::pair<double, double>>& parts, double sound_end);

// Nothing when the census fits; otherwise a German message saying what differed.
std::optional<std::string> cut_file_mismatch(const MatroskaCensus& census, const CutExpectation& expected);

// The first of ffmpeg's error lines that tells of a fault, without the white
// space around it; nothing when none does. A copy that begins at a recovery
// point releases pictures from before it that the decoder never saw ("mmco:
// unref short failure"), as the recording does when played from there: that
// line alone tells of none.
std::optional<std::string> decode_fault(const std::string& errors);
// "Die geschnittene Datei lässt sich nicht fehlerfrei dekodieren (ffmpeg: <what>)."
std::string undecodable_message(const std::string& what);

// The last of ffmpeg's error lines, without the white space around it; nothing when it wrote none.
std::optional<std::string> last_error_line(const std::string& errors);
// How a decode that failed ended, for a message: ffmpeg's last error line,
// else its signal or exit status; nothing for one that ended well and said nothing.
std::optional<std::string> how_decode_ended(int status, const std::string& errors);
// A check decode that failed, `why` as `DecodedWindow::failure` tells it: of the
// cut, or of the recording, which leaves the cut unchecked.
std::string cut_not_decoded_message(const std::string& why);
std::string recording_not_decoded_message(const std::string& why);

}  // namespace bw
