/*
 * Turns the text of a cut-point file into the parts to keep, and parts into the sections of a
 * cutlist. The counted lines are picked out with their numbers, each gives a time, and each two
 * times in file order become a start and a length in whole frames. A part's seconds are worked out
 * back from those frames, so both name the same stretch. Failures come back as a text for the
 * user.
 */
#include "workflows/cutlist_file.h"

#include <cmath>

#include "frame/number_text.h"
#include "frame/text.h"

namespace bw {

namespace {

const std::string CUT_PREFIX = "cut:";
const std::string NEXT_FRAME_PREFIX = "c+1:";
const char* const CUTPOINTS_UNUSABLE = "Cutpoint-Datei nicht verwertbar.";

// A counted line with its number in the file, counted from 1.
struct CountedLine {
  std::size_t number = 0;
  std::string text;
};

// Each removal shortens the text and the search goes on from the same place, so the loop ends;
// `word` must not be empty.
std::string without_every(std::string text, const std::string& word) {
  for (std::size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos)) text.erase(pos, word.size());
  return text;
}

// The numbers count skipped lines too, so a message names the line an editor shows. A carriage
// return before the line feed stays in the text.
std::vector<CountedLine> counted_lines(const std::string& file_text) {
  const std::string_view text = without_byte_order_mark(file_text);
  std::vector<CountedLine> lines;
  std::size_t number = 0;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string line(text.substr(pos, end - pos));
    if (line.starts_with(CUT_PREFIX) || line.starts_with(NEXT_FRAME_PREFIX)) lines.push_back({number, std::move(line)});
    pos = end + 1;
  }
  return lines;
}

// Checked before any frame arithmetic, which such a time would overflow; a
// time a hair before the start still falls into the first frame.
bool within_a_recording(double seconds, FrameRate rate) {
  // Written as a negated <= so that a NaN, which fails every such comparison, is refused too.
  if (!(std::fabs(seconds) <= MAX_RECORDING_SECONDS)) return false;
  // At 50 frames a second the longest time makes 18,000,000 frames, under the limit of 43,200,000;
  // this test matters only above 120 frames a second.
  if (std::fabs(seconds) * rate.per_second() > static_cast<double>(MAX_RECORDING_FRAMES)) return false;
  return frames_from_seconds(seconds, rate) >= 0;
}

std::string beyond_a_recording(const CountedLine& line) {
  std::string shown = line.text;
  if (shown.ends_with('\r')) shown.pop_back();
  return "Cutpoint-Datei nicht verwertbar: Zeile " + std::to_string(line.number) + " (" + shown +
         ") liegt außerhalb dessen, was eine Aufnahme fassen kann.";
}

}  // namespace

std::string cut_sections_text(const std::vector<CutPart>& parts) {
  std::string text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const CutPart& part = parts[k];
    text += "[Cut" + std::to_string(k) + "]\n";
    text += "Start=" + number_text(part.start) + "\n";
    text += "StartFrame=" + std::to_string(part.startframe) + "\n";
    text += "Duration=" + number_text(part.duration) + "\n";
    text += "DurationFrames=" + std::to_string(part.durationframes) + "\n";
    text += "\n";
  }
  // A part ends in two line feeds and only the very last one goes. Without parts the text is
  // empty, and pop_back must not be called on it.
  if (!text.empty()) text.pop_back();
  return text;
}

std::vector<std::string> cutpoint_lines(const std::string& file_text) {
  std::vector<std::string> lines;
  for (CountedLine& line : counted_lines(file_text)) lines.push_back(std::move(line.text));
  return lines;
}

std::optional<double> cutpoint_time(const std::string& line, FrameRate rate) {
  if (line.starts_with(NEXT_FRAME_PREFIX)) {
    std::optional<double> seconds = parse_decimal(without_every(line, NEXT_FRAME_PREFIX));
    if (!seconds) return std::nullopt;
    // At 25 frames a second "c+1:10.04" gives 10.04 - 0.04, a cut at 10 seconds.
    return *seconds - seconds_from_frames(1, rate);
  }
  return parse_decimal(without_every(line, CUT_PREFIX));
}

Result<std::vector<CutPart>> cutpoint_parts(const std::string& text, FrameRate rate) {
  using Parts = Result<std::vector<CutPart>>;
  const std::vector<CountedLine> lines = counted_lines(text);
  // Zero counted lines pass this test, so such a text gives an empty list of parts and no failure.
  if (lines.size() % 2 != 0) return Parts::fail(CUTPOINTS_UNUSABLE);
  std::vector<double> times;
  for (const CountedLine& line : lines) {
    const std::optional<double> time = cutpoint_time(line.text, rate);
    if (!time) return Parts::fail(CUTPOINTS_UNUSABLE);
    if (!within_a_recording(*time, rate)) return Parts::fail(beyond_a_recording(line));
    times.push_back(*time);
  }

  std::vector<CutPart> parts;
  for (std::size_t i = 0; i < times.size(); i += 2) {
    const double start = times[i];
    const double end = times[i + 1];
    // Frames by the cutter's own rule, so the cutlist names the frames the cut will
    // keep; the seconds are those frames' exact times, by which the sound is cut.
    CutPart part;
    // At 25 frames a second the times 10 and 14 give start frame 250 and 100 frames, hence a start
    // of 10 and a duration of 4 seconds.
    part.startframe = frames_from_seconds(start, rate);
    part.durationframes = frames_from_seconds(end - start, rate);
    part.start = seconds_from_frames(part.startframe, rate);
    part.duration = seconds_from_frames(part.durationframes, rate);
    parts.push_back(part);
  }
  return Parts::ok(std::move(parts));
}

}  // namespace bw
