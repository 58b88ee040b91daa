#include "cutting/probe/loudness.h"

#include <optional>
#include <vector>

#include "cutting/probe/ffprobe.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/text.h"

namespace bw {

namespace {

constexpr double TARGET_LOUDNESS = -23.0;
// ebur128 reports -70 LUFS when it measured nothing (silence, no audio decoded).
constexpr double NOTHING_MEASURED = -70.0;

const char* const NOT_MEASURED = "Volume konnte nicht bestimmt werden.";

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> output_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::string filtergraph_filename(const std::string& filename) {
  // A relative name like "Tatort: Folge.ac3" would be taken for a protocol.
  const std::string path = !filename.empty() && filename[0] == '/' ? filename : "./" + filename;
  // First the option value: quoted, so ':' and blanks stay part of it.
  const std::string quoted = shell_quote(path);
  // Then the filter graph, where these characters separate filters and links.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

NormVolume norm_volume_from_output(const std::string& output) {
  std::optional<double> loudness;
  for (std::string line : output_lines(output)) {
    while (!line.empty() && is_trailing_blank(line.back())) line.pop_back();
    if (line.empty()) continue;
    // ffprobe prints nothing else in this format; anything else is no measurement.
    if (const auto value = parse_decimal(line)) loudness = value;
  }
  if (!loudness || *loudness <= NOTHING_MEASURED) return {"1.0", NOT_MEASURED};
  const double gain = TARGET_LOUDNESS - *loudness;
  if (gain == 0.0) return {"1.0", NOT_MEASURED};
  return {number_text(gain) + "dB", ""};
}

NormVolume get_norm_volume(const Config& config, const std::string& filename, const std::string& stream) {
  const std::vector<std::string> arguments = {
      "-of",
      "compact=p=0:nk=1",
      "-drc_scale",
      "1.0",
      "-show_entries",
      "frame_tags=lavfi.r128.I",
      "-f",
      "lavfi",
      "amovie=" + filtergraph_filename(filename) + ":si=" + stream + ",ebur128=metadata=1",
  };
  const auto captured = run_ffprobe(config, arguments,
                                    {.work = {.bytes = file_bytes(filename)},
                                     .doing = "beim Messen der Lautstärke",
                                     .errors = ProbeErrors::on_terminal});
  if (!captured) return {"1.0", "FFMPEG wurde nicht gefunden!"};
  return norm_volume_from_output(captured->out);
}

}  // namespace bw
