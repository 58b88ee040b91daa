#pragma once
// The H.264 key frames of a recording alone, each slice shortened to its
// header: which are IDR pictures and where the picture order of the others
// starts, what their parameter sets let a decoder hold, and their shapes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cutting/media/h264_key_pictures.h"
#include "cutting/media/h264_shapes.h"

namespace bw {

class Config;

// The key pictures in the stream's order, and what their parameter sets and slices tell.
struct KeyStream {
  std::vector<KeyPicture> pictures;
  std::optional<SequenceLimits> limits;
  StreamShapes shapes;
};
// Appends a NAL unit to a stream of key frames, a slice shortened to its header.
void append_key_unit(std::string& stream, std::string_view unit);
// What such a stream tells.
KeyStream key_stream_of(std::string_view shortened);

// The key frames by ffmpeg's stream copy of them, read on a thread of its own
// while `meanwhile` runs (the index, the packets' times), so that a long
// recording's key frames never stand in memory whole; nothing when ffmpeg cannot
// be started or fails.
std::optional<KeyStream> key_pictures_beside(const Config& config, const std::string& source,
                                             const std::function<void()>& meanwhile);

}  // namespace bw
