#pragma once
// What a recording's file name tells: its format, its companion AC3 file and
// the B-frame delay; the cut file's path; and time codes for the media tools.
#include <optional>
#include <string>

namespace bw {

class Config;

// Kinds of recording file, decided from the name alone; -1 is no known kind.
struct Format {
  Format() = delete;
  static constexpr int AVI = 0;  // neither HQ nor HD: an ".avi" recording or its ".mkv" copy
  static constexpr int HQ = 1;
  static constexpr int MP4 = 2;
  static constexpr int HD = 3;
  static constexpr int AC3 = 4;
};

struct RecordingFormat {
  int format = -1;
  std::optional<std::string> ac3_file;  // the companion sound file beside the recording
  int bframe_delay = 0;                  // frames added to an encoded piece's first frame before seeking

  bool operator==(const RecordingFormat&) const = default;
};

RecordingFormat get_format(const std::string& filename);

// The companion AC3 file's name of an ".HQ.avi" or ".HD.avi" recording or of its ".mkv"
// conversion, else empty.
std::string companion_ac3(const std::string& moviefile);

// Whether a file, the recording or a work file, lies in an AVI container by its
// name's extension in any case: its chunks carry no times of their own. Not the
// kind: an AVI recording converted to Matroska is still Format::AVI.
bool in_avi_container(const std::string& path);

// Path of the cut file in the cut folder: "<root>-cut<extension>", ".avi" when forceavi is 1.
std::string generate_filename(const Config& config, const std::string& filename, int forceavi = 0);

// "%02i:%02i:%f" of hours, minutes and seconds, from the time rounded to whole
// microseconds so that the seconds never read 60.
std::string get_timecode(double time);

}  // namespace bw
