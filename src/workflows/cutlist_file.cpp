#include "workflows/cutlist_file.h"

#include "frame/number_text.h"
#include "frame/text.h"

namespace bw {

namespace {

const std::string CUT_PREFIX = "cut:";
const std::string NEXT_FRAME_PREFIX = "c+1:";

std::string without_every(std::string text, const std::string& word) {
  for (std::size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos)) text.erase(pos, word.size());
  return text;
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
  if (!text.empty()) text.pop_back();
  return text;
}

std::vector<std::string> cutpoint_lines(const std::string& file_text) {
  const std::string_view text = without_byte_order_mark(file_text);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    if (line.starts_with(CUT_PREFIX) || line.starts_with(NEXT_FRAME_PREFIX)) lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

std::optional<double> cutpoint_time(const std::string& line, FrameRate rate) {
  if (line.starts_with(NEXT_FRAME_PREFIX)) {
    std::optional<double> seconds = parse_decimal(without_every(line, NEXT_FRAME_PREFIX));
    if (!seconds) return std::nullopt;
    return *seconds - seconds_from_frames(1, rate);
  }
  return parse_decimal(without_every(line, CUT_PREFIX));
}

std::optional<std::vector<CutPart>> cutpoint_parts(const std::string& text, FrameRate rate) {
  const std::vector<std::string> lines = cutpoint_lines(text);
  if (lines.size() % 2 != 0) return std::nullopt;
  std::vector<CutPart> parts;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::optional<double> start = cutpoint_time(lines[i], rate);
    const std::optional<double> end = cutpoint_time(lines[i + 1], rate);
    if (!start || !end) return std::nullopt;
    // Frames by the cutter's own rule, so the cutlist names the frames the cut will
    // keep; the seconds are those frames' exact times, by which the sound is cut.
    CutPart part;
    part.startframe = frames_from_seconds(*start, rate);
    part.durationframes = frames_from_seconds(*end - *start, rate);
    part.start = seconds_from_frames(part.startframe, rate);
    part.duration = seconds_from_frames(part.durationframes, rate);
    parts.push_back(part);
  }
  return parts;
}

}  // namespace bw
