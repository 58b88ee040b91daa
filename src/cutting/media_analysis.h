#pragma once
// Frame rate, aspect ratios, frame count and AC3 stream of a recording, read
// from the report that ffmpeg prints about its input.
#include <optional>
#include <string>

#include "frame/result.h"

namespace bw {

class Config;

struct MediaAnalysis {
  double fps = 0.0;
  std::string dar;  // "16:9"
  std::string sar;  // "64:45"
  double max_frames = 0.0;               // duration in seconds times fps, unrounded
  std::optional<std::string> ac3_stream;  // "0:1" of the last AC3 stream
};

// Runs `ffmpeg -i filename` (programs/ffmpeg) and reads its report.
Result<MediaAnalysis> analyse_mediafile(const Config& config, const std::string& filename);

// The reading of one report; the report's exit status never matters.
Result<MediaAnalysis> read_media_report(const std::string& report);

}  // namespace bw
