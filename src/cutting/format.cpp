#include "cutting/format.h"


#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "frame/settings.h"

#include "frame/text.h"
#include "frame/files.h"

namespace bw {

namespace {

}  // namespace

RecordingFormat get_format(const std::string& filename) {
  const NameParts name = split_extension(filename);
  // The second split finds the marker before the real extension: "film.HQ.avi" gives ".HQ" and
  // "film", so the sound file looked for is "film.HD.ac3".
  const NameParts inner = split_extension(name.root);
  const std::string& ext = name.extension;

  RecordingFormat result;
  std::optional<std::string> candidate;
  if (ext == ".avi" || ext == ".mp4" || ext == ".mkv") {
    const bool is_avi = ext == ".avi";
    result.bframe_delay = ext == ".mp4" ? 0 : 2;
    if (inner.extension == ".HQ") {
      result.format = Format::HQ;
      candidate = inner.root + ".HD.ac3";
    } else if (inner.extension == ".HD" || (is_avi && name.root.ends_with("HD.test"))) {
      result.format = Format::HD;
      candidate = name.root + ".ac3";
    } else {
      result.format = ext == ".mp4" ? Format::MP4 : Format::AVI;
      candidate = name.root + ".HD.ac3";
    }
  } else if (ext == ".ac3") {
    result.format = Format::AC3;
    candidate = name.root;
  }
  if (candidate && is_regular_file(*candidate)) result.ac3_file = candidate;
  return result;
}

bool in_avi_container(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".avi";
}

std::string generate_filename(const Config& config, const std::string& filename, int forceavi) {
  const std::size_t slash = filename.rfind('/');
  const std::string component = slash == std::string::npos ? filename : filename.substr(slash + 1);
  NameParts name = split_extension(component);
  if (forceavi == 1) name.extension = ".avi";
  const std::string newname = name.root + "-cut" + name.extension;
  const std::string folder = config.get_text("general", "folder_cut_avis");
  if (folder.empty() || folder.back() == '/') return folder + newname;
  return folder + "/" + newname;
}

namespace {

// Rounds toward minus infinity, where C++ division rounds toward zero: -1 over 60 gives -1, not 0,
// which keeps the minute of a negative time within 0 to 59.
long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string format_timecode(long long hour, long long minute, const std::string& seconds) {
  char head[64];
  std::snprintf(head, sizeof head, "%02lld:%02lld:", hour, minute);
  return head + seconds;
}

}  // namespace

std::string get_timecode(double time) {
  // Whole microseconds first: 59.9999999 s must not become "00:00:60.000000",
  // which ffmpeg and mkvmerge refuse.
  const double micro = std::round(time * 1e6);
  // The cast below is undefined for NaN, infinity and values outside long long, so such times go
  // out unsplit, as seconds.
  if (!std::isfinite(micro) || std::fabs(micro) > 9.0e18) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", time);
    return format_timecode(0, 0, text);
  }
  const long long total_us = static_cast<long long>(micro);
  const long long whole = total_us / 1000000;  // toward zero
  const long long minutes = floor_div(whole, 60);
  const long long hour = floor_div(minutes, 60);
  const long long minute = minutes - hour * 60;
  // For 3725.5 s, whole is 3725, minutes 62, hour 1 and minute 2, which leaves 5500000 here:
  // "01:02:5.500000".
  const long long second_us = total_us - (minute * 60 + hour * 3600) * 1000000;
  // The sign is printed apart because -0.5 s has 0 whole seconds, which would lose the minus.
  const unsigned long long magnitude = second_us < 0 ? -static_cast<unsigned long long>(second_us) : second_us;
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%s%llu.%06llu", second_us < 0 ? "-" : "", magnitude / 1000000,
                magnitude % 1000000);
  return format_timecode(hour, minute, seconds);
}

std::string companion_ac3(const std::string& moviefile) {
  // An HQ or HD recording, or its Matroska conversion, is cut with the AC3 sound beside it.
  for (const std::string container : {".avi", ".mkv"}) {
    if (moviefile.ends_with(".HQ" + container))
      return moviefile.substr(0, moviefile.size() - container.size() - 3) + ".HD.ac3";
    if (moviefile.ends_with(".HD" + container)) return moviefile.substr(0, moviefile.size() - container.size()) + ".ac3";
  }
  return {};
}

}  // namespace bw
