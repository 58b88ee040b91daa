#pragma once
// The two text files that carry a recording's cuts: the part sections of a
// written cutlist, and the lines of a cut-point file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cutting/media/frame_rate.h"
#include "frame/result.h"

namespace bw {

// What a recording can hold: a hundred hours (four days; the longest
// broadcasts run a few hours), at no more than 120 frames a second (TV has
// 60 at most). Beyond that a time is a broken file's, and would overflow the
// frame arithmetic of the cut.
constexpr double MAX_RECORDING_SECONDS = 100.0 * 3600.0;
constexpr std::int64_t MAX_RECORDING_FRAMES = static_cast<std::int64_t>(MAX_RECORDING_SECONDS) * 120;

// One part to keep, as a written cutlist gives it.
struct CutPart {
  double start = 0;  // seconds
  std::int64_t startframe = 0;
  double duration = 0;  // seconds
  std::int64_t durationframes = 0;
};

// "[Cut<k>]", "Start=", "StartFrame=", "Duration=", "DurationFrames=" and an
// empty line per part, k from 0, without the very last line feed.
std::string cut_sections_text(const std::vector<CutPart>& parts);

// The lines of a cut-point file that count: those beginning with "cut:" or
// "c+1:" (exact case, at the first character), in file order; a byte-order
// mark before the first line does not count.
std::vector<std::string> cutpoint_lines(const std::string& text);

// The time of the cut a counted line marks, at the recording's `rate`; a
// "c+1:" line lies one frame after its cut. Nothing when its time is no number.
std::optional<double> cutpoint_time(const std::string& line, FrameRate rate);

// The parts to keep that a cut-point file gives at the recording's `rate`:
// the counted lines in pairs of start and end, in file order, whole frames
// first and the seconds their exact times. "Cutpoint-Datei nicht verwertbar."
// when a counted line is left without a partner or holds no number; a message
// naming the line when its time lies before the recording's start or beyond
// what a recording can hold.
Result<std::vector<CutPart>> cutpoint_parts(const std::string& text, FrameRate rate);

}  // namespace bw
