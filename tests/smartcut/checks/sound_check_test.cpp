#include "smartcut/checks/sound_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bw {
namespace {

// Loudness by milliseconds: quiet, with loud stretches [from, to).
std::vector<double> loudness(std::size_t length, const std::vector<std::pair<std::size_t, std::size_t>>& loud) {
  std::vector<double> values(length, 2.0);
  for (const auto& [from, to] : loud)
    for (std::size_t i = from; i < to && i < length; ++i) values[i] = 3000.0;
  return values;
}

TEST(SoundCheck, AStretchIsFoundWhereItFitsAndNowhereWhereItCouldLieAnywhere) {
  // A beep and a second one: the cut's stretch begins 37 ms into the recording's.
  const std::vector<double> within = loudness(1200, {{137, 237}, {837, 937}});
  const std::vector<double> stretch = loudness(800, {{100, 200}, {800, 800}});
  const auto found = fit_of(stretch, within);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset_ms, 37);
  EXPECT_GT(found->fit, 0.99);
  // Silence, and a sound as loud all along, tell no place.
  EXPECT_FALSE(fit_of(std::vector<double>(800, 0.0), within));
  EXPECT_FALSE(fit_of(std::vector<double>(800, 2500.0), within));
  // A sound that repeats itself every 20 ms fits as well a frame further on.
  std::vector<std::pair<std::size_t, std::size_t>> clicks;
  for (std::size_t at = 0; at < 1200; at += 20) clicks.emplace_back(at, at + 5);
  EXPECT_FALSE(fit_of(loudness(800, clicks), loudness(1200, clicks)));
  // Sound here, none in the recording's stretch: found nowhere.
  const auto nowhere = fit_of(stretch, std::vector<double>(1200, 0.0));
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->fit, 0.0);
}

TEST(SoundCheck, LoudnessHoldsATonesLevelAndFollowsItsEdges) {
  // A 1 kHz tone from 20 ms to 70 ms of 100 ms, at 8000 samples a second.
  std::string samples(800 * 2, '\0');
  for (int i = 160; i < 560; ++i) {
    const auto value = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
    samples[2 * i] = static_cast<char>(value & 0xff);
    samples[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
  }
  const std::vector<double> loud = loudness_by_ms(samples);
  ASSERT_EQ(loud.size(), 91u);  // a value a millisecond, each over the ten from it on
  EXPECT_EQ(loud[0], 0.0);
  EXPECT_NEAR(loud[30], 10000 / std::sqrt(2.0), 50);
  EXPECT_NEAR(loud[45], loud[30], 1.0);
  EXPECT_EQ(loud[80], 0.0);
}

}  // namespace
}  // namespace bw
