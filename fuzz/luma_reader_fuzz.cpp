// Feeds arbitrary bytes, as ffmpeg's stream of grey pictures, to the reader of
// the checks: whole, and split where the first byte says. However a pipe splits
// the stream, the reader must come to the same verdict and the same pictures.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "smartcut/checks/picture_decode.h"

namespace {

bw::LumaReader read_in_pieces(std::string_view stream, std::size_t piece) {
  bw::LumaReader reader;
  for (std::size_t at = 0; at < stream.size(); at += piece) reader.feed(stream.substr(at, piece));
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  bw::LumaReader whole = read_in_pieces(stream, stream.size() + 1);
  bw::LumaReader split = read_in_pieces(stream, size > 0 ? data[0] + 1u : 1u);
  if (whole.failed() != split.failed()) std::abort();
  if (whole.failed()) return 0;
  if (whole.pictures().size() != split.pictures().size()) std::abort();
  for (std::size_t i = 0; i < whole.pictures().size(); ++i)
    if (whole.pictures()[i].hash != split.pictures()[i].hash ||
        whole.pictures()[i].thumbnail != split.pictures()[i].thumbnail)
      std::abort();
  return 0;
}
