#include "cutting/probe/media_analysis.h"

#include <cmath>
#include <future>
#include <string_view>

#include "cutting/probe/ffprobe.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/regex.h"
#include "frame/settings.h"

namespace bw {

namespace {

// Three alternatives: the duration line, the video line (SAR, DAR, frame rate
// before "tbr") and an AC3 audio line. The hours group starts at a digit run's
// start, so a recording of ten hours or more keeps all its hour digits.
constexpr std::string_view VIDEO_INFOS_PATTERN =
    R"(.*(Duration).*(?<!\d)(\d{1,}):(\d{1,}):(\d{1,}.\d{1,}).*)"
    R"(|.*(SAR) (\d{1,}:\d{1,}) DAR (\d{1,}:\d{1,}).*\, (\d{2,}\.{0,}\d{0,}) tbr.*)"
    R"(|.*(Stream).*(\d{1,}:\d{1,}).*Audio.*ac3.*)";

constexpr const char* NOT_STARTED = "FFMPEG (static) konnte nicht ausgeführt werden!";
constexpr const char* BAD_DURATION = "Dauer des Film konnte nicht ausgelesen werden.";
constexpr const char* BAD_VIDEO = "Video Stream Informationen konnte nicht ausgelesen werden.";
constexpr const char* NO_VIDEO_INFOS = "Es konnten keine Video Infos der zu bearbeitenden Datei ausgelesen werden.";

}  // namespace

Result<MediaAnalysis> read_media_report(const std::string& report) {
  const Regex video_infos_match(VIDEO_INFOS_PATTERN);
  double seconds = 0;
  std::optional<double> fps;
  std::optional<std::string> sar, dar, ac3_stream;

  std::size_t begin = 0;
  while (begin <= report.size()) {
    std::size_t end = report.find('\n', begin);
    if (end == std::string::npos) end = report.size();
    const std::string_view line(report.data() + begin, end - begin);
    begin = end + 1;

    const auto m = video_infos_match.search(line);
    if (!m) continue;
    if (m->group_is(1, "Duration")) {
      const auto hours = parse_decimal(*m->group(2));
      const auto minutes = parse_decimal(*m->group(3));
      const auto secs = parse_decimal(*m->group(4));
      if (!hours || !minutes || !secs) return Result<MediaAnalysis>::fail(BAD_DURATION);
      seconds = *hours * 3600 + *minutes * 60 + *secs;
    } else if (m->group_is(5, "SAR")) {
      sar = m->group(6);
      dar = m->group(7);
      fps = parse_decimal(*m->group(8));
      if (!fps) return Result<MediaAnalysis>::fail(BAD_VIDEO);
    } else if (m->group_is(9, "Stream")) {
      ac3_stream = m->group(10);
    }
  }

  if (seconds == 0 || !fps || !sar || !dar) return Result<MediaAnalysis>::fail(NO_VIDEO_INFOS);
  return Result<MediaAnalysis>::ok(
      MediaAnalysis{*fps, *dar, *sar, seconds * *fps, ac3_stream, decimal_frame_rate(*fps)});
}

std::optional<FrameRate> declared_rate_from_report(const std::string& report, double fps) {
  std::optional<FrameRate> last;
  std::size_t begin = 0;
  while (begin < report.size()) {
    std::size_t end = report.find('\n', begin);
    if (end == std::string::npos) end = report.size();
    if (const auto rate = parse_frame_rate(std::string_view(report).substr(begin, end - begin))) last = rate;
    begin = end + 1;
  }
  // ffmpeg's report writes the same rate with two decimals at most.
  constexpr double ROUNDING = 0.005 + 1e-9;
  if (!last || std::fabs(last->per_second() - fps) > ROUNDING) return std::nullopt;
  return last;
}

namespace {
// Both read only the head of the recording.
const char* const EXAMINING = EXAMINING_THE_RECORDING;
}  // namespace

Result<MediaAnalysis> analyse_mediafile(const Config& config, const std::string& filename) {
  // The report rounds the rate ("29.97" for 30000/1001); frames counted at a
  // rounded rate drift away from the recording's own, a frame every few minutes.
  // The declared rate is probed beside the report.
  auto declared_beside = std::async(std::launch::async, [&config, &filename] {
    return ffprobe_report(config, {"-select_streams", "v", "-show_entries", "stream=r_frame_rate", "-of", "csv=p=0",
                                   filename});
  });
  // ffmpeg prints its report on standard error; only the report counts, not the exit status.
  auto report = run_capture({config.get_program("ffmpeg"), "-i", filename},
                            {.in = Io::null, .out = Io::pipe, .err = Io::merge, .limit = limit_for({}, EXAMINING)});
  if (!report) return Result<MediaAnalysis>::fail(NOT_STARTED);
  Result<MediaAnalysis> analysis = read_media_report(report->out);
  if (!analysis) return analysis;
  const auto declared = declared_beside.get();
  if (declared) {
    if (const auto rate = declared_rate_from_report(*declared, analysis->fps)) analysis->rate = *rate;
  }
  return analysis;
}

}  // namespace bw
