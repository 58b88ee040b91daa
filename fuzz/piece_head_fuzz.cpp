// Feeds arbitrary bytes to the reader of a Matroska piece's head, and its codec
// data to the reader of AVC configuration records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cutting/media/h264_parameter_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const bw::PieceHead head = bw::read_piece_head(bytes);
  if (head.sets && !head.codec_data) std::abort();
  // Any bytes as a record, too: the head gives one only where a file holds it.
  for (const std::string& record : {head.codec_data.value_or(std::string()), bytes}) {
    const auto sets = bw::parameter_sets_of_record(record);
    if (sets && !bw::holds_all(*sets, *sets)) std::abort();
  }
  return 0;
}
