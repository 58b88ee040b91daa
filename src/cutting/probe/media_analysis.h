#pragma once
// Frame rate, aspect ratios, frame count and AC3 stream of a recording, read
// from the report that ffmpeg prints about its input.
#include <optional>
#include <string>

#include "cutting/media/frame_rate.h"
#include "frame/result.h"

namespace bw {

class Config;

struct MediaAnalysis {
  double fps = 0.0;  // as ffmpeg's report rounds it ("29.97")
  std::string dar;  // "16:9"
  std::string sar;  // "64:45"
  double max_frames = 0.0;               // duration in seconds times fps, unrounded
  std::optional<std::string> ac3_stream;  // "0:1" of the last AC3 stream
  // The rate the video stream declares (30000/1001), by which times become
  // frames; fps itself where the stream's own cannot be read or disagrees.
  FrameRate rate;
};

// Runs `ffmpeg -i filename` (programs/ffmpeg) and reads its report, then the
// video stream's declared rate with ffprobe (programs/ffprobe).
Result<MediaAnalysis> analyse_mediafile(const Config& config, const std::string& filename);

// The reading of one report; the report's exit status never matters. Its rate is fps.
Result<MediaAnalysis> read_media_report(const std::string& report);

// The rate of ffprobe's "r_frame_rate" lines of the video streams (the last
// one, as the report's last video line counts), when it is what the report's
// rounded `fps` stands for.
std::optional<FrameRate> declared_rate_from_report(const std::string& report, double fps);

}  // namespace bw
