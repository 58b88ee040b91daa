#include "cutting/encoder_options.h"

#include <cctype>
#include <limits>

#include "cutting/cut.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/text.h"

namespace bw {

namespace {

const std::vector<std::string> BT709_GROUP = {"--videoformat", "pal",   "--colorprim",   "bt709",
                                              "--transfer",    "bt709", "--colormatrix", "bt709"};
const std::vector<std::string> BT470_GROUP = {"--videoformat", "pal",     "--colorprim",   "bt470bg",
                                              "--transfer",    "bt470bg", "--colormatrix", "bt470bg"};
// --stitchable keeps x264 from tuning the stream headers to the content, so that separately
// encoded segments can be joined; --sps-id sets the id number of the parameter sets.
const std::vector<std::string> STITCHING_GROUP = {"--sps-id", "1", "--stitchable"};

// A fixed set, because std::isspace depends on the locale and is undefined for negative char
// values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string strip(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Empty fields are kept, so n separators give n + 1 fields: "a  b" split at a blank gives "a", ""
// and "b". The fixed field number in read_core counts on this, since the padding of the report
// adds fields of its own.
std::vector<std::string> split_at(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void append(std::vector<std::string>& words, const std::vector<std::string>& group) {
  words.insert(words.end(), group.begin(), group.end());
}

// Field 30 of the padded "Writing library" line is the number after "x264 core".
std::optional<int> read_core(const std::string& line) {
  // Stripping comes first so that blanks at the start of the line cannot shift the field numbers.
  const auto fields = split_words(strip(line));
  if (fields.size() < 31) return std::nullopt;
  const auto core = parse_whole(fields[30]);
  // The range is checked before the cast, so a number too large for int reads as no core instead
  // of a changed value.
  if (!core || *core < std::numeric_limits<int>::min() || *core > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*core);
}

// The rate is the second-to-last field ("25.000 FPS"); other frame-rate lines
// have no number there.
std::optional<std::string> read_frame_rate(const std::string& line) {
  const auto fields = split_words(strip(line));
  if (fields.size() < 2) return std::nullopt;
  const auto rate = parse_decimal(fields[fields.size() - 2]);
  if (!rate) return std::nullopt;
  return number_text(*rate);
}

// The rules after the core rule, in their order.
ReportLine classify_after_core_rule(const std::string& line) {
  if (contains(line, "Color primaries") && contains(line, "709")) return ReportLine::colour_709;
  // mediainfo 23 names BT.470 BG primaries "BT.601 PAL".
  if (contains(line, "Color primaries") && (contains(line, "470") || contains(line, "BT.601 PAL")))
    return ReportLine::colour_470;
  if (contains(line, "Format profile") && contains(line, "@L")) return ReportLine::profile_level;
  if (contains(line, "Frame rate")) return ReportLine::frame_rate;
  return ReportLine::other;
}

// Collects the result over a whole report. The last readable core number wins, while colour,
// profile and frame rate lines append their words each time they occur.
struct Completion {
  std::vector<std::string> words;
  std::optional<int> core;
  bool core_rule = true;  // the new HD format takes no core from the report

  void take(const std::string& line) {
    ReportLine kind = classify_report_line(line);
    // With the core rule off, a line naming the core still goes through the remaining rules
    // instead of being dropped.
    if (kind == ReportLine::core && !core_rule) kind = classify_after_core_rule(line);
    switch (kind) {
      case ReportLine::core:
        // An unreadable line leaves a core found earlier in place.
        if (const auto found = read_core(line)) core = found;
        break;
      case ReportLine::colour_709:
        append(words, BT709_GROUP);
        break;
      case ReportLine::colour_470:
        append(words, BT470_GROUP);
        break;
      case ReportLine::profile_level:
        if (const auto pair = read_profile_level(line))
          append(words, {"--profile", pair->first, "--level", pair->second});
        break;
      case ReportLine::frame_rate:
        if (const auto rate = read_frame_rate(line)) append(words, {"--fps", *rate});
        break;
      case ReportLine::other:
        break;
    }
  }
};

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

// The start of mediainfo with the recording as its only argument.
Result<ChildProcess> start_mediainfo(const Config& config, const std::string& filename, Io err) {
  const std::vector<std::string> argv = {config.get_program("mediainfo"), filename};
  for (const auto& arg : argv)
    if (has_nul(arg)) return Result<ChildProcess>::fail("Falscher Wert: embedded null byte");
  SpawnOptions options;
  options.in = Io::null;
  options.out = Io::pipe;
  options.err = err;
  // It may read the whole recording.
  options.limit = limit_for({.bytes = file_bytes(filename)}, "beim Untersuchen der Aufnahme");
  int start_errno = 0;
  auto child = ChildProcess::spawn(argv, options, &start_errno);
  if (!child) return Result<ChildProcess>::fail(mediainfo_start_failure(start_errno));
  return child;
}

ReportLine classify_report_line(const std::string& line) {
  if (contains(line, "x264 core")) return ReportLine::core;
  return classify_after_core_rule(line);
}

std::vector<std::string> split_words(const std::string& text) { return split_at(text, ' '); }

std::optional<std::pair<std::string, std::string>> read_profile_level(const std::string& line) {
  const std::string stripped = strip(line);
  const auto level_fields = split_at(stripped, 'L');
  if (level_fields.size() < 2) return std::nullopt;
  const auto level = parse_decimal(level_fields[1]);
  if (!level) return std::nullopt;

  const auto profile_fields = split_at(stripped.substr(0, stripped.find("@L")), ':');
  if (profile_fields.size() < 2) return std::nullopt;
  std::string profile = profile_fields[1];
  // std::tolower is undefined for negative values, hence the detour through unsigned char.
  for (char& c : profile) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t first = 0;
  while (first < profile.size() && is_space(profile[first])) ++first;
  return std::make_pair(profile.substr(first), number_text(*level));
}

std::string mediainfo_start_failure(int error_number) {
  return "Fehler: " + std::to_string(error_number) + " Filename: None Error: " + error_text(error_number);
}

Result<MediainfoReport> read_mediainfo(const Config& config, const std::string& filename) {
  auto child = start_mediainfo(config, filename, Io::pipe);
  if (!child) return Result<MediainfoReport>::fail(child.error);
  auto [out, err] = child->read_all();
  child->wait();
  return Result<MediainfoReport>::ok({std::move(out), std::move(err)});
}

X264Options complete_x264_opts_from(std::vector<std::string> x264_opts, const std::string& report) {
  Completion completion{std::move(x264_opts), std::nullopt, true};
  for (const auto& line : split_at(report, '\n'))
    if (!line.empty()) completion.take(line);
  if (completion.core != CUTTABLE_X264_CORE) append(completion.words, STITCHING_GROUP);
  return {std::move(completion.words), CUTTABLE_X264_CORE};
}

Result<X264Options> complete_x264_hdopts_from(const Config& config, const MediainfoReport& report) {
  if (!report.err.empty()) return Result<X264Options>::fail("Fehler: " + report.err);
  const bool new_hd = contains(report.out, "Main@L3.2");
  const std::string start = config.get_text("rezovedazuriz", new_hd ? "x264_newhd_string" : "x264_hd_string");
  Completion completion{split_words(start), std::nullopt, !new_hd};
  for (const auto& line : split_at(report.out, '\n'))
    if (!line.empty()) completion.take(line);

  const int core = new_hd ? 0 : completion.core.value_or(-1);
  return Result<X264Options>::ok({std::move(completion.words), core});
}

Result<X264Options> complete_x264_opts(const Config& config, std::vector<std::string> x264_opts,
                                       const std::string& filename) {
  // Its error output is read, never shown: no message of mediainfo's decides here.
  const auto report = read_mediainfo(config, filename);
  if (!report) return Result<X264Options>::fail(report.error);
  return Result<X264Options>::ok(complete_x264_opts_from(std::move(x264_opts), report->out));
}

Result<X264Options> complete_x264_hdopts(const Config& config, const std::string& filename) {
  const auto report = read_mediainfo(config, filename);
  if (!report) return Result<X264Options>::fail(report.error);
  return complete_x264_hdopts_from(config, *report);
}

// The words arrive by value and are moved on, so a list that the caller passes by name stays
// unchanged.
Result<X264Options> Cut::complete_x264_opts(std::vector<std::string> x264_opts, const std::string& filename) const {
  return bw::complete_x264_opts(config, std::move(x264_opts), filename);
}

Result<X264Options> Cut::complete_x264_hdopts(const std::string& filename) const {
  return bw::complete_x264_hdopts(config, filename);
}

}  // namespace bw
