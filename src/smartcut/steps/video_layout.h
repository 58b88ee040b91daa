#pragma once
// The video's layout as the cut reads it, and the times of the first pictures
// of its video source.
#include <optional>
#include <string>
#include <vector>

namespace bw {

class Config;

inline constexpr const char* NO_KEYFRAMES = "Keyframes konnten nicht ausgelesen werden.";
inline constexpr const char* TIMES_NOT_FOLLOWED =
    "Die Zeitstempel der Bilder in der Aufnahme laufen nicht vorwärts; Bild und Ton lassen sich nicht synchron "
    "halten.";
// Matroska work copy of an AVI's video whose display order the cut needs.
inline constexpr const char* REMUXED_SOURCE = "video_source.mkv";
// Work copy of an AVI's H.264 with an access unit delimiter in front of every
// picture, for mkvmerge to read (see delimited_pictures_command).
inline constexpr const char* DELIMITED_SOURCE = "video_source.avi";
inline constexpr const char* NO_FRAME_DELAY =
    "Versatz des ersten Bildes nicht messbar (ffprobe); ohne ihn träfe ffmpeg die Schnittpunkte nicht genau.";

// The probed time of `frame`, if it was probed and has one.
std::optional<double> picture_time(const std::vector<std::optional<double>>& times, long frame);

// ffprobe's "flat" report of the times of the first pictures of `source` and
// the format's start; nothing when ffprobe fails.
std::optional<std::string> first_frames_report(const Config& config, const std::string& source);
// Frames by which the first video frame lies behind the file's start, as most
// of the reported pictures agree; nothing when it cannot tell.
std::optional<int> first_frame_delay_from_report(const std::string& report, double fps);
// The reported pictures' own times from the file's start, which ffmpeg's seek
// then finds exactly (the first pictures may be stamped apart from the rest);
// a picture without a time has none.
std::vector<std::optional<double>> first_picture_times_from_report(const std::string& report);

}  // namespace bw
