/*
 * Turns the cut times of a cutlist into SubRip marker subtitles and keeps them on disk for one
 * viewing. The times are read as plain seconds and go to one of two builders, which format them as
 * numbered cues two seconds long. The text then belongs to an object that writes it at once, holds
 * on to it in case a copy under another name is needed, and deletes its files when it is
 * destroyed.
 */
#include "playback/cut_markers.h"

#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/text.h"

namespace bw {

namespace {

// Floor division as the cut times need it: the quotient is rounded toward
// minus infinity, the remainder is never negative.
void floor_divmod(double value, double divisor, double& quotient, double& remainder) {
  // fmod takes the sign of the value, so a negative time needs the correction below. For -7 by 60
  // it gives -7 with quotient 0, corrected to 53 and -1; splitting that -1 by 60 again gives 59
  // and -1.
  remainder = std::fmod(value, divisor);  // exact
  quotient = std::round((value - remainder) / divisor);
  if (remainder < 0) {
    remainder += divisor;
    quotient -= 1.0;
  }
  if (remainder == 0) remainder = 0;  // no "-0" minutes
  if (quotient == 0) quotient = 0;    // no "-0" hours
}

// Thousandths nearest to the exact binary value of `seconds` (0 <= seconds
// < 2^53), halves away from zero. Integer arithmetic only: seconds is
// m * 2^e with a 53-bit whole m, so seconds * 1000 is m * 1000 * 2^e, and
// m * 1000 < 2^63 fits 64 bits on every platform.
std::uint64_t round_to_thousandths(double seconds) {
  int exponent = 0;
  const double fraction = std::frexp(seconds, &exponent);  // seconds = fraction * 2^exponent
  // For a nonzero value the fraction is at least 0.5 and below 1, so scaling by 2^53 gives a whole
  // number and the cast loses nothing. For 0.0625 the shift below becomes 56, whole is 62 and rest
  // equals half, so the result is 63.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  const std::uint64_t scaled = mantissa * 1000u;
  if (exponent >= 0) return scaled << exponent;  // whole seconds below 2^53 never overflow here
  const int shift = -exponent;
  // Must come before the shifts, because shifting a 64-bit value by 64 or more is undefined.
  if (shift >= 64) return 0;  // below half a thousandth
  const std::uint64_t whole = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return rest >= half ? whole + 1 : whole;
}

std::string whole_text(double whole) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
  return std::string(buffer, ec == std::errc{} ? end : buffer);
}

std::string two_digits(std::string text) { return text.size() < 2 ? "0" + text : text; }

std::string cue(std::size_t number, double start, const std::string& text) {
  return std::to_string(number) + "\n" + sec2hms(start) + " --> " + sec2hms(start + 2.0) + "\n" + text + "\n\n";
}

// The value of a "Start=" or "Duration=" line: every occurrence of the prefix
// removed, then read as a decimal number (white space around it allowed).
std::optional<double> line_value(const std::string& line, std::string_view prefix) {
  return parse_decimal(replace_every(line, prefix, ""));
}

}  // namespace

std::string sec2hms(double sec, bool roundit) {
  if (!std::isfinite(sec)) return general_number_text(sec);
  double minutes_total = 0, seconds = 0, hours = 0, minutes = 0;
  floor_divmod(sec, 60.0, minutes_total, seconds);
  floor_divmod(minutes_total, 60.0, hours, minutes);
  // The floor split keeps seconds from being negative, as round_to_thousandths requires. Rounding
  // 59.9996 gives 60000, shown as 60 seconds because the minutes are already split off.
  const std::uint64_t thousandths = round_to_thousandths(seconds);
  std::string text = two_digits(whole_text(hours)) + ":" + two_digits(whole_text(minutes)) + ":" +
                     two_digits(std::to_string(thousandths / 1000));
  if (roundit) return text;
  const std::string millis = std::to_string(thousandths % 1000);
  return text + "," + std::string(3 - millis.size(), '0') + millis;
}

Result<CutTimes> readcutlist(const std::string& cutlistpath, CutTimeKeys keys) {
  std::ifstream file(cutlistpath, std::ios::binary);
  if (!file) return Result<CutTimes>::fail("Cutlist kann nicht gelesen werden: " + cutlistpath);
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return Result<CutTimes>::fail("Cutlist kann nicht gelesen werden: " + cutlistpath);

  CutTimes times;
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line, '\n');) {
    if (keys == CutTimeKeys::starts_and_durations && line.starts_with("Start=")) {
      if (auto value = line_value(line, "Start=")) times.starts.push_back(*value);
    } else if (line.starts_with("Duration=")) {
      if (auto value = line_value(line, "Duration=")) times.durations.push_back(*value);
    }
  }
  return Result<CutTimes>::ok(std::move(times));
}

std::string preview_markers(const std::vector<double>& starts, const std::vector<double>& durations) {
  std::string text;
  // Each part takes two cue numbers: 1 and 2 for part 0, 3 and 4 for part 1. A part with start 100
  // and duration 50 is marked at 100 and at 150.
  for (std::size_t i = 0; i < durations.size() && i < starts.size(); ++i) {
    const std::string index = std::to_string(i);
    text += cue(2 * i + 1, starts[i], "Start Cut" + index);
    text += cue(2 * i + 2, starts[i] + durations[i], "Ende Cut" + index);
  }
  return text;
}

std::optional<std::string> check_markers(const std::vector<double>& durations) {
  if (durations.size() < 2) return std::nullopt;
  std::string text;
  double joint = 0;
  // Stops before the last part, whose end is the end of the film and no joint: durations 10, 20
  // and 5 give cues at 10 and 30.
  for (std::size_t j = 0; j + 1 < durations.size(); ++j) {
    joint += durations[j];
    text += cue(j + 1, joint, "Innerer Schnitt " + std::to_string(j + 1));
  }
  return text;
}

Status createsrt(const std::string& srtpath, const std::string& markers) {
  std::ofstream file(srtpath, std::ios::binary | std::ios::trunc);
  if (file) file.write(markers.data(), static_cast<std::streamsize>(markers.size()));
  // Closing flushes the buffer, so a write that fails only at that point is still seen by the test
  // below.
  if (file) file.close();
  if (!file) return Status::fail("Untertiteldatei kann nicht geschrieben werden: " + srtpath);
  return Status::ok();
}

// Members are initialised in the order the class declares them, so path_ and markers_ must stay
// declared before written_, whose initialiser reads them.
MarkerFile::MarkerFile(std::string path, std::string markers, std::string spare_folder)
    : path_(std::move(path)),
      markers_(std::move(markers)),
      spare_folder_(std::move(spare_folder)),
      written_(createsrt(path_, markers_)) {}

MarkerFile::~MarkerFile() {
  if (written_) remove_file(path_);
  if (!copy_.empty()) remove_file(copy_);
}

const std::string& MarkerFile::mplayer_path() {
  if (!written_ || !contains(path_, ",")) return path_;
  for (const std::string& folder : {spare_folder_, std::string("/tmp")}) {
    if (!copy_.empty()) break;
    if (contains(folder, ",")) continue;
    std::string name = join_path(folder, "bramwelder-XXXXXX.srt");
    const int fd = ::mkstemps(name.data(), 4);  // a name no other viewing holds
    if (fd < 0) continue;
    ::close(fd);
    // copy_ is set only once the text is written, since the destructor removes whatever it names.
    // After a failed attempt the reserved name is unlinked and the next folder is tried.
    if (write_text_file(name, markers_))
      copy_ = name;
    else
      ::unlink(name.c_str());
  }
  return copy_.empty() ? path_ : copy_;
}

}  // namespace bw
