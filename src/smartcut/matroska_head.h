#pragma once
// What the head of a Matroska video piece tells about its H.264 parameter sets:
// the codec data (CodecPrivate) a decoder starts with, and whether the first
// frame carries its own sets in-band.
#include <optional>
#include <string>

namespace bw {

struct PieceHead {
  std::optional<std::string> codec_data;  // of the first track; nothing when not found
  bool sets_in_band = false;              // the first frame starts with an SPS and a PPS
};

// From the file's leading bytes, as far as they reach.
PieceHead read_piece_head(const std::string& head);
// From a file; an unreadable file tells nothing.
PieceHead read_piece_head_of_file(const std::string& path);

}  // namespace bw
