// Feeds arbitrary bytes, as an Annex B stream of H.264 key frames, to the
// readers that classify its key pictures, the limits of its sequence parameter
// sets and the shapes of its pictures.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cutting/media/h264_key_pictures.h"
#include "cutting/media/h264_piece_order.h"
#include "cutting/media/h264_shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const auto keys = bw::key_pictures_of_stream(stream);
  for (const bw::KeyPicture& key : keys) {
    if (!key.order) continue;
    (void)bw::reencoded_piece_fits(static_cast<long>(size % 300), *key.order);
    (void)bw::pattern_bframes(*key.order);
  }
  (void)bw::sequence_limits_of_stream(stream);
  const bw::StreamShapes shapes = bw::picture_shapes_of_stream(stream);
  for (const auto& shape : shapes.pictures)
    if (shape && (bw::shape_text(*shape).empty() || bw::sar_of(*shape).empty())) std::abort();
  return 0;
}
