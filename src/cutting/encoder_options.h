#pragma once
// x264 command-line words completed from the report of mediainfo on a
// recording (colour description, profile, level, frame rate), together with
// the x264 core version that encoded the recording's video.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/process.h"
#include "frame/result.h"

namespace bw {

class Config;

// (option words, x264 core version)
using X264Options = std::pair<std::vector<std::string>, int>;

// Only recordings of this core version are cut.
inline constexpr int CUTTABLE_X264_CORE = 125;

// The given words plus the report's words; the stitching words when the
// core is not 125. A success always carries the core 125.
Result<X264Options> complete_x264_opts(const Config& config, std::vector<std::string> x264_opts,
                                       const std::string& filename);

// Starts from x264_newhd_string (core 0, the new HD format "Main@L3.2") or
// from x264_hd_string (the core found, -1 when none).
Result<X264Options> complete_x264_hdopts(const Config& config, const std::string& filename);

// mediainfo's report on a recording: its standard output and its error output.
struct MediainfoReport {
  std::string out;
  std::string err;
};
// Runs mediainfo on the recording; a start failure carries mediainfo_start_failure's text.
Result<MediainfoReport> read_mediainfo(const Config& config, const std::string& filename);
// complete_x264_opts and complete_x264_hdopts on a report read before.
X264Options complete_x264_opts_from(std::vector<std::string> x264_opts, const std::string& report);
Result<X264Options> complete_x264_hdopts_from(const Config& config, const MediainfoReport& report);

// Profile and level of a report line such as "Format profile : High@L3.2"
// as ("high", "3.2"); nothing when either half cannot be read.
std::optional<std::pair<std::string, std::string>> read_profile_level(const std::string& line);

// Cuts at every single blank; two blanks in a row give an empty word, which stays.
std::vector<std::string> split_words(const std::string& text);

// The failure text of a mediainfo run that could not be started, from the
// system's error number.
std::string mediainfo_start_failure(int error_number);
// Starts mediainfo on the recording (its only argument), standard output
// piped; a start failure carries mediainfo_start_failure's text.
Result<ChildProcess> start_mediainfo(const Config& config, const std::string& filename, Io err);

// The report lines that may carry something, tested in this order.
enum class ReportLine { core, colour_709, colour_470, profile_level, frame_rate, other };
ReportLine classify_report_line(const std::string& line);

}  // namespace bw
