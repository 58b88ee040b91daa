// Key frames of MPEG-4 AVIs with B-frames from their packets, against those
// that decoding every picture finds.
#include "cutting/media/mpeg4_video.h"

#include <gtest/gtest.h>

#include "frame/settings.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

void PrintTo(const CopyStart& key, std::ostream* out) { *out << key.picture << "/" << key.leading; }
using namespace std::string_literals;

// Kinds of the packets' first VOPs in stored order.
TEST(Mpeg4Keyframes, FromTheKindsOfVops) {
  struct Row {
    const char* name;
    std::string kinds;
    bool packed;
    std::vector<CopyStart> keyframes;
  };
  const std::vector<Row> table{
      // I P B B P B B | I B B P: the second key frame shows after the two B-frames stored behind it.
      {"open", "IPBBPBBIBBP", false, {{0, 0}, {9, 2}}},
      // Closed: the P-frame before the key frame shows last of its GOP.
      {"closed", "IPBBPIPBB", false, {{0, 0}, {5, 0}}},
      // Packed: IB B N(I) PB N(P): the key frame's placeholder is its place.
      {"packed", "IPNPBNIBNPN", true, {{0, 0}, {8, 2}}},
      {"packed_one_leading", "IPNIN", true, {{0, 0}, {4, 1}}},
      {"packed_clean", "IPNIPN", true, {{0, 0}, {3, 0}}},
  };
  for (const Row& row : table) {
    const auto layout = keyframes_from_vop_kinds(row.kinds, row.packed);
    ASSERT_TRUE(layout) << row.name;
    EXPECT_EQ(layout->keyframes, row.keyframes) << row.name;
    EXPECT_EQ(layout->pictures, static_cast<long>(row.kinds.size())) << row.name;
  }
  // A packet without a VOP, or one not coded where nothing is packed: not described.
  EXPECT_FALSE(keyframes_from_vop_kinds("IP?B", false));
  EXPECT_FALSE(keyframes_from_vop_kinds("IPNB", false));
}

// Bytes from a text of bits (blanks for reading), padded with ones.
std::string from_bits(std::string bits) {
  std::erase(bits, ' ');
  while (bits.size() % 8) bits.push_back('1');
  std::string bytes;
  for (std::size_t at = 0; at < bits.size(); at += 8)
    bytes.push_back(static_cast<char>(std::stoi(bits.substr(at, 8), nullptr, 2)));
  return bytes;
}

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

// Real recordings as DivX and Xvid write them.
struct RecordingRow {
  const char* name;
  std::vector<std::string> codec;
};

class Mpeg4Recording : public testing::TestWithParam<RecordingRow> {};

TEST_P(Mpeg4Recording, GivesTheKeyFramesThatDecodingFinds) {
  ScratchDir dir;
  const std::string avi = dir / "Film_TVOON_DE.mpg.avi";
  test::make_numbered_recording(avi, "64/45", GetParam().codec, 8);
  const Config config;
  const auto decoded = keyframes_by_decoding(config, avi);
  const auto read = mpeg4_structure(config, avi);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->layout.keyframes, decoded->keyframes);
  EXPECT_GT(read->layout.keyframes.size(), 2u);
  EXPECT_EQ(read->layout.pictures, decoded->pictures);
  EXPECT_TRUE(read->bframes);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, Mpeg4Recording,
    testing::Values(
        RecordingRow{"open", {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "2", "-g", "40", "-sc_threshold", "1000000000"}},
        RecordingRow{"closed",
                     {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "2", "-flags", "+cgop", "-g", "40", "-sc_threshold",
                      "1000000000"}},
        RecordingRow{"one_bframe", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "1", "-g", "30"}},
        RecordingRow{"packed", {"-c:v", "libxvid", "-vtag", "XVID", "-bf", "2", "-g", "50"}},
        RecordingRow{"packed_closed", {"-c:v", "libxvid", "-vtag", "XVID", "-bf", "2", "-flags", "+cgop", "-g", "25"}}),
    [](const testing::TestParamInfo<RecordingRow>& info) { return std::string(info.param.name); });

// ffmpeg repeats the layer header in front of every key frame; where a repeated
// one is out of range, the VOPs behind it cannot be read, and no key frame is.
TEST(Mpeg4Keyframes, NothingWhereARepeatedLayerHeaderIsOutOfRange) {
  ScratchDir dir;
  const std::string avi = dir / "Film_TVOON_DE.mpg.avi";
  test::make_numbered_recording(avi, "64/45", {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "2", "-g", "40"}, 4);
  const Config config;
  ASSERT_TRUE(mpeg4_structure(config, avi));
  std::string bytes = test::read_file(avi);
  const std::string layer = "\x00\x00\x01\x20"s;
  const std::size_t second = bytes.find(layer, bytes.find(layer) + 4);
  ASSERT_NE(second, std::string::npos);
  // Its resolution of 25 between two markers becomes 0.
  std::string bits;
  for (std::size_t i = second + 4; i < second + 16; ++i)
    for (int b = 7; b >= 0; --b) bits.push_back((static_cast<unsigned char>(bytes[i]) >> b) & 1 ? '1' : '0');
  const std::size_t resolution = bits.find("1" "0000000000011001" "1");
  ASSERT_NE(resolution, std::string::npos);
  bits.replace(resolution + 1, 16, 16, '0');
  bytes.replace(second + 4, 12, from_bits(bits));
  test::write_file(avi, bytes);
  EXPECT_FALSE(mpeg4_structure(config, avi));
}

}  // namespace
}  // namespace bw
