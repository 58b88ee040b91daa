#include "cutting/media/frame_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace bw {
namespace {

constexpr FrameRate PAL{25, 1};
constexpr FrameRate NTSC{30000, 1001};
constexpr FrameRate FILM{24000, 1001};

// A time as players and cut editors write it: six decimals.
double six_decimals(double seconds) { return std::round(seconds * 1e6) / 1e6; }

TEST(FrameRate, SecondsBecomeTheFrameTheyFallIn) {
  struct Row {
    double seconds;
    FrameRate rate;
    std::int64_t frames;
  };
  const std::vector<Row> table{
      {1.16, PAL, 29},  // 28.999999999999996 in binary
      {4.6, PAL, 115},
      {0.28, PAL, 7},
      {1.159, PAL, 28},
      {0.0, PAL, 0},
      // As real cutlists hold them: 0.02 of a frame before frame 26752 is still frame 26751.
      {1070.0792084, PAL, 26751},
      {1070.07995, PAL, 26751},   // more than a thousandth of a frame before
      {1070.079965, PAL, 26752},  // less than that
      {12.34, NTSC, 369},          // 369.83: the frame it falls in, not the nearest
      {5.5, NTSC, 164},
      {six_decimals(100 * 1.001 / 30), NTSC, 100},  // 3.336667
      {six_decimals(200 * 1.001 / 30), NTSC, 200},  // 6.673333, below frame 200's start
      {six_decimals(43157 * 1.001 / 24), FILM, 43157},
      {six_decimals(43157 * 1.001 / 24) - 0.0001, FILM, 43156},
      {-3.44, PAL, -86},  // a negative length loses no frame to rounding either
      {-0.02, PAL, 0},
  };
  for (const Row& row : table)
    EXPECT_EQ(frames_from_seconds(row.seconds, row.rate), row.frames) << row.seconds << " at " << row.rate.num;
}

TEST(FrameRate, FramesBecomeTheirExactTimes) {
  EXPECT_DOUBLE_EQ(seconds_from_frames(26752, PAL), 1070.08);
  EXPECT_DOUBLE_EQ(seconds_from_frames(30000, NTSC), 1001.0);
  EXPECT_DOUBLE_EQ(seconds_from_frames(24000, FILM), 1001.0);
  EXPECT_DOUBLE_EQ(seconds_from_frames(-50, PAL), -2.0);
  // There and back: every frame of four hours at each rate keeps its number.
  for (const FrameRate rate : {PAL, NTSC, FILM, FrameRate{50, 1}, FrameRate{60000, 1001}}) {
    const std::int64_t last = 4 * 3600 * rate.num / rate.den;
    for (std::int64_t frame = 0; frame <= last; frame += 997) {
      ASSERT_EQ(frames_from_seconds(seconds_from_frames(frame, rate), rate), frame) << rate.num;
      ASSERT_EQ(frames_from_seconds(six_decimals(seconds_from_frames(frame, rate)), rate), frame) << rate.num;
    }
  }
}

TEST(FrameRate, ReadsTheStreamsRationalRate) {
  struct Row {
    std::string text;
    std::optional<FrameRate> rate;
  };
  const std::vector<Row> table{
      {"30000/1001", NTSC}, {"25/1", PAL}, {"50/2", PAL}, {"24000/1001\n", FILM}, {" 25/1 ", PAL},
      {"0/0", {}},          {"25/0", {}},  {"-25/1", {}}, {"25", {}},            {"", {}},
      {"abc/1", {}},        {"1/abc", {}},
  };
  for (const Row& row : table) EXPECT_EQ(parse_frame_rate(row.text), row.rate) << row.text;
}

TEST(FrameRate, TakesADecimalRateAsItStands) {
  EXPECT_EQ(decimal_frame_rate(25.0), PAL);
  EXPECT_EQ(decimal_frame_rate(50.0), (FrameRate{50, 1}));
  EXPECT_EQ(decimal_frame_rate(29.97), (FrameRate{2997, 100}));
  EXPECT_EQ(decimal_frame_rate(23.98), (FrameRate{1199, 50}));
  EXPECT_DOUBLE_EQ(decimal_frame_rate(29.97).per_second(), 29.97);
}

// Times no recording reaches (a broken index, a list read wrong) give counts held
// in range rather than whatever the conversion of a number beyond 64 bits makes.
TEST(FrameRate, TimesBeyondEveryRecordingGiveCountsHeldInRange) {
  const auto most = static_cast<std::int64_t>(MOST_FRAMES);
  EXPECT_EQ(frames_from_seconds(1e300, PAL), most);
  EXPECT_EQ(frames_from_seconds(-1e300, PAL), -most);
  EXPECT_EQ(frames_from_seconds(std::numeric_limits<double>::infinity(), NTSC), most);
  EXPECT_EQ(frames_from_seconds(std::numeric_limits<double>::quiet_NaN(), PAL), 0);
  EXPECT_EQ(frames_from_seconds(100.0 * 3600, FrameRate{120, 1}), 43'200'000);  // the longest a cutlist gives
}

}  // namespace
}  // namespace bw
