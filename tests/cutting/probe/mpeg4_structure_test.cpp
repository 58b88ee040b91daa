// Key frames of MPEG-4 AVIs with B-frames from their packets, against those
// that decoding every picture finds.
#include "cutting/probe/mpeg4_structure.h"

#include <gtest/gtest.h>

#include "frame/settings.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::from_bits;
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
