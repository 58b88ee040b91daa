// The headers of MPEG-4 Part 2 video read from their bits.
#include "cutting/media/mpeg4_video.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace bw {
namespace {

using test::from_bits;
using namespace std::string_literals;

// Layer headers: random access 0, object type 1, then each row's fields up to
// the time field's resolution and what follows it.
TEST(Mpeg4Keyframes, ReadsLayerHeadersWithinTheirRanges) {
  struct Row {
    const char* name;
    std::string fields;
    std::optional<VopClock> clock;
  };
  // No identifier, aspect ratio 1, no control parameters; then rectangular and a marker.
  const std::string plain = "0 0001 0 00 1 ";
  const std::string ticks_25 = " 0000000000011001 1 0";  // resolution, marker, no fixed rate
  // Chroma 4:2:0, low delay 0, buffer parameters: bit rate, size and occupancy in marked halves.
  const std::string buffer = "0 0001 1 01 0 1 000000000000001 1 000000000000000 1 000000000000001 1 00000000000000 1 ";
  const std::vector<Row> table{
      {"25 ticks", plain + ticks_25, VopClock{25, 5}},
      {"identifier, extended aspect ratio, 30000 ticks",
       "1 0010 011 1111 00001010 00001011 0 00 1 0111010100110000 1 0", VopClock{30000, 15}},
      {"one tick", plain + "0000000000000001 1 0", VopClock{1, 1}},
      {"65535 ticks", plain + "1111111111111111 1 0", VopClock{65535, 16}},
      {"buffer parameters", buffer + "000000000000000 1 00 1" + ticks_25, VopClock{25, 5}},
      // Out of range.
      {"no ticks", plain + "0000000000000000 1 0", std::nullopt},
      {"forbidden aspect ratio", "0 0000 0 00 1" + ticks_25, std::nullopt},
      {"extended aspect ratio of width 0", "0 1111 00000000 00001011 0 00 1" + ticks_25, std::nullopt},
      {"chroma format not 4:2:0", "0 0001 1 10 0 0 00 1" + ticks_25, std::nullopt},
      {"buffer parameters without a marker", buffer + "000000000000000 0 00 1" + ticks_25, std::nullopt},
      {"not rectangular", "0 0001 0 01 1" + ticks_25, std::nullopt},
      {"no marker before the resolution", "0 0001 0 00 0" + ticks_25, std::nullopt},
      {"no marker behind it", plain + "0000000000011001 0 0", std::nullopt},
  };
  for (const Row& row : table)
    EXPECT_EQ(vop_clock("\x00\x00\x01\x20"s + from_bits("0 00000001 " + row.fields)), row.clock) << row.name;
  EXPECT_EQ(vop_clock("\x00\x00\x01\x20"s + from_bits("0 00000001 " + plain + ticks_25))->increment_bits, 5);
  EXPECT_FALSE(vop_clock("\x00\x00\x01\xB6\x10"s));
  EXPECT_FALSE(vop_clock("\x00\x00\x01\x20\x00"s));
}

// VOPs behind a layer header of 25 ticks a second (five bits of time).
TEST(Mpeg4Keyframes, ReadsVopHeaders) {
  const VopClock clock{25, 5};
  // VOP: type, modulo time base, marker, time, marker, coded.
  const auto vop = [](const char* type, const char* coded, const char* time = "00011") {
    return "\x00\x00\x01\xB6"s + from_bits(std::string(type) + " 10 1 " + time + " 1 " + coded);
  };
  EXPECT_EQ(first_vop_kind(vop("00", "1"), clock), 'I');
  EXPECT_EQ(first_vop_kind(vop("01", "1"), clock), 'P');
  EXPECT_EQ(first_vop_kind(vop("10", "1") + vop("01", "1"), clock), 'B');
  EXPECT_EQ(first_vop_kind(vop("11", "1"), clock), 'S');
  EXPECT_EQ(first_vop_kind(vop("01", "0"), clock), 'N');
  EXPECT_EQ(first_vop_kind(vop("01", "1", "11000"), clock), 'P');  // 24: the last tick of a second
  EXPECT_EQ(first_vop_kind(vop("01", "1", "11001"), clock), '?');  // 25 ticks of 25
  EXPECT_EQ(first_vop_kind("\x00\x00\x01\xB6"s + from_bits("01 0 0 00011 1 1"), clock), '?');  // no marker
  EXPECT_EQ(first_vop_kind("\x00\x00\x01\xB0\x01"s, clock), '?');
  EXPECT_TRUE(holds_two_vops(vop("01", "1") + "\x12\x34"s + vop("10", "1")));
  EXPECT_FALSE(holds_two_vops(vop("01", "1") + "\x12\x34"s));
}

// A packet of a key frame: the layer header in front of its VOP.
TEST(Mpeg4Keyframes, SeesLayerHeadersAndVops) {
  const std::string layer = "\x00\x00\x01\x20\x08"s;
  const std::string vop = "\x00\x00\x01\xB6\x10"s;
  EXPECT_TRUE(holds_layer_header(layer + vop));
  EXPECT_TRUE(holds_vop(layer + vop));
  EXPECT_FALSE(holds_layer_header(vop));
  EXPECT_FALSE(holds_vop(layer));
  EXPECT_FALSE(holds_vop("\x00\x00\x01"s));
}

}  // namespace
}  // namespace bw
