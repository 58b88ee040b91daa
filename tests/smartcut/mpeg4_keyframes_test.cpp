// Key frames of MPEG-4 AVIs with B-frames from their packets, against those
// that decoding every picture finds.
#include "smartcut/mpeg4_keyframes.h"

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

// A layer header of 25 ticks a second (five bits of time), then VOP headers.
TEST(Mpeg4Keyframes, ReadsVopHeaders) {
  // Random access 0, object type 1, no identifier, aspect ratio 1, no control
  // parameters, rectangular, marker, resolution 25, marker, no fixed rate.
  const std::string vol = "\x00\x00\x01\x20"s + from_bits("0 00000001 0 0001 0 00 1 0000000000011001 1 0");
  EXPECT_EQ(vop_time_increment_bits(vol), 5);
  EXPECT_EQ(vop_time_increment_bits("\x00\x00\x01\x21"s + from_bits("0 00000001 1 0010 011 1111 00001010 00001011 "
                                                                     "0 00 1 0111010100110000 1 0")),
            15);  // with identifier and an extended aspect ratio, 30000 ticks
  EXPECT_FALSE(vop_time_increment_bits("\x00\x00\x01\xB6\x10"s));
  // VOP: type, modulo time base, marker, time, marker, coded.
  const auto vop = [](const char* type, const char* coded) {
    return "\x00\x00\x01\xB6"s + from_bits(std::string(type) + " 10 1 00011 1 " + coded);
  };
  EXPECT_EQ(first_vop_kind(vol + vop("00", "1"), 5), 'I');
  EXPECT_EQ(first_vop_kind(vop("01", "1"), 5), 'P');
  EXPECT_EQ(first_vop_kind(vop("10", "1") + vop("01", "1"), 5), 'B');
  EXPECT_EQ(first_vop_kind(vop("11", "1"), 5), 'S');
  EXPECT_EQ(first_vop_kind(vop("01", "0"), 5), 'N');
  EXPECT_EQ(first_vop_kind("\x00\x00\x01\xB6"s + from_bits("01 0 0 00011 1 1"), 5), '?');  // no marker
  EXPECT_EQ(first_vop_kind("\x00\x00\x01\xB0\x01"s, 5), '?');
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
  const auto read = mpeg4_keyframes(config, avi);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->keyframes, decoded->keyframes);
  EXPECT_GT(read->keyframes.size(), 2u);
  EXPECT_EQ(read->pictures, decoded->pictures);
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

}  // namespace
}  // namespace bw
