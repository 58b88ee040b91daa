#pragma once
// The headers of MPEG-4 Part 2 video (DivX, Xvid), read from a packet's bytes
// without decoding its pictures: the clock and the quantiser of its video object
// layer header, and what its first VOP holds.
#include <array>
#include <optional>
#include <string_view>

namespace bw {

// The clock of the VOP headers' time field: vop_time_increment_resolution and
// the length of the field in bits.
struct VopClock {
  unsigned resolution = 0;
  int increment_bits = 0;
  bool operator==(const VopClock&) const = default;
};
// The clock of the first video object layer header in `data`; nothing when there
// is none, or one of the fields read lies outside the range the standard gives it.
std::optional<VopClock> vop_clock(std::string_view data);
// The quantiser of the first video object layer header in `data`: MPEG's, with
// the matrices the header loads (64 values each, in raster order; none where
// it keeps the standard's), or H.263's. Nothing where there is none, or it
// cannot be read.
struct VolQuantiser {
  bool mpeg = false;
  std::optional<std::array<int, 64>> intra;
  std::optional<std::array<int, 64>> inter;
  bool operator==(const VolQuantiser&) const = default;
};
std::optional<VolQuantiser> vol_quantiser(std::string_view data);
// What the first VOP in `data` is: 'I', 'P', 'B', 'S' (a sprite, which B-frames
// refer to as to a P-frame), 'N' for one that is not coded (a placeholder), '?'
// when there is none or its header cannot be read or is out of range.
char first_vop_kind(std::string_view data, const VopClock& clock);
// Whether `data` holds a second VOP behind its first: a packed B-frame.
bool holds_two_vops(std::string_view data);
// Whether `data` holds a VOP, and a video object layer header.
bool holds_vop(std::string_view data);
bool holds_layer_header(std::string_view data);

}  // namespace bw
