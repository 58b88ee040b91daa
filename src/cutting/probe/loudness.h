#pragma once
// Loudness of one audio stream after EBU R 128, measured with ffprobe, as the
// gain that brings it to -23 LUFS.
#include <string>

namespace bw {

class Config;

struct NormVolume {
  std::string norm_vol;  // "-4.5dB"; "1.0" (no change) when the measurement failed
  std::string error;     // empty on success
};

// `stream` is the audio stream number as text ("0", "1").
NormVolume get_norm_volume(const Config& config, const std::string& filename, const std::string& stream);

// The gain from ffprobe's output: one integrated loudness per line, the last one counts.
NormVolume norm_volume_from_output(const std::string& output);

// `filename` as the file argument of the amovie source inside a filter graph.
std::string filtergraph_filename(const std::string& filename);

}  // namespace bw
