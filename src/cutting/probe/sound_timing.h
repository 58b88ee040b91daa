#pragma once
// When a recording's sound starts and ends against its pictures, read from
// ffprobe's reports: sound that starts apart from the picture where mkvmerge
// does not see it, and the length of each stream's frames. The parsing of the
// reports is separate and pure.
#include <optional>
#include <string>
#include <vector>

namespace bw {

class Config;

// One audio stream's start behind the first picture, for mkvmerge's "--sync".
struct SoundDelay {
  int track = 0;  // the stream's index, which is mkvmerge's track id in an AVI
  long milliseconds = 0;
};

// From ffprobe's compact report of format name, streams and the first packets:
// every sound stream that starts apart from the first picture, where mkvmerge's
// split without the video loses that: in an AVI (whose start fields mkvmerge
// ignores) and in an MP4 (whose AAC priming it moves to the start). Nothing for
// other containers, whose times mkvmerge keeps. `pictures_late_ms`: how far the
// cut's pictures will be shown behind their times; every sound stream goes as
// much later.
std::vector<SoundDelay> sound_delays_from_report(const std::string& report, long pictures_late_ms = 0);
// Whether the file holds a sound stream, and how many, from the same report.
bool holds_sound(const std::string& report);
int sound_streams(const std::string& report);
// When the first picture begins, from the same report; nothing for a file without pictures.
std::optional<double> first_picture_from_report(const std::string& report);
// Where a file's sound ends on the file's own clock, from the packets of its last
// seconds, found by the length in the same report; nothing when that cannot be read.
std::optional<double> sound_end(const Config& config, const std::string& file, const std::string& report);
// The same for a file of `length` seconds, known beforehand.
std::optional<double> sound_end_of(const Config& config, const std::string& file, double length);
// Of each sound stream, in order, from the same report: when its first frame
// begins on the file's clock, and how long one of its frames lasts.
struct SoundTiming {
  int index = 0;  // the stream's, which is mkvmerge's track id in an AVI and an MP4
  std::optional<double> first;
  std::optional<double> frame;
  bool frame_read = false;
};
std::vector<SoundTiming> sound_timings_from_report(const std::string& report);
// ffprobe's report of a file's format, streams and its first three seconds of packets.
std::optional<std::string> sound_report(const Config& config, const std::string& file);
// "--sync" words for mkvmerge, one pair per delay.
std::vector<std::string> sync_words(const std::vector<SoundDelay>& delays);

}  // namespace bw
