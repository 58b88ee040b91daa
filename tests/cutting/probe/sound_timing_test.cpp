// Readings of ffprobe's reports about when a recording's sound starts and ends.
#include "cutting/probe/sound_timing.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

struct DelayCase {
  const char* name;
  std::string report;
  std::vector<std::pair<int, long>> expected;  // track, milliseconds
  long pictures_late_ms = 0;  // how far the cut's pictures are shown behind their times
};

void PrintTo(const DelayCase& row, std::ostream* out) { *out << row.name; }

class SoundDelays : public testing::TestWithParam<DelayCase> {};

TEST_P(SoundDelays, AreWhatMkvmergeWouldLose) {
  std::vector<std::pair<int, long>> found;
  for (const SoundDelay& delay : sound_delays_from_report(GetParam().report, GetParam().pictures_late_ms))
    found.emplace_back(delay.track, delay.milliseconds);
  EXPECT_EQ(found, GetParam().expected);
}

const std::string STREAMS = "stream|index=0|codec_type=video\nstream|index=1|codec_type=audio\n";

INSTANTIATE_TEST_SUITE_P(
    Reports, SoundDelays,
    testing::Values(
        DelayCase{"avi_sound_behind_the_picture",
                  "packet|stream_index=0|pts_time=N/A|dts_time=0.000000\n"
                  "packet|stream_index=1|pts_time=0.192000|dts_time=0.192000\n" +
                      STREAMS + "format|format_name=avi\n",
                  {{1, 192}}},
        DelayCase{"avi_in_step", "packet|stream_index=0|pts_time=N/A|dts_time=0.000000\n"
                                 "packet|stream_index=1|pts_time=0.000000|dts_time=0.000000\n" + STREAMS +
                                     "format|format_name=avi\n",
                  {}},
        DelayCase{"mp4_aac_priming",
                  "packet|stream_index=0|pts_time=0.080000|dts_time=-0.080000\n"
                  "packet|stream_index=0|pts_time=0.000000|dts_time=-0.040000\n"
                  "packet|stream_index=1|pts_time=-0.021333|dts_time=-0.021333|side_data|\n" +
                      STREAMS + "format|format_name=mov,mp4,m4a,3gp,3g2,mj2\n",
                  {{1, -21}}},
        DelayCase{"matroska_keeps_its_times",
                  "packet|stream_index=0|pts_time=0.000000|dts_time=0.000000\n"
                  "packet|stream_index=1|pts_time=0.192000|dts_time=0.192000\n" +
                      STREAMS + "format|format_name=matroska,webm\n",
                  {}},
        DelayCase{"no_picture", "packet|stream_index=1|pts_time=0.2|dts_time=0.2\n" + STREAMS +
                                    "format|format_name=avi\n",
                  {}},
        // Pictures the cut's players show one picture late: every sound stream goes as much later.
        DelayCase{"avi_in_step_pictures_late",
                  "packet|stream_index=0|pts_time=N/A|dts_time=0.000000\n"
                  "packet|stream_index=1|pts_time=0.000000|dts_time=0.000000\n"
                  "packet|stream_index=2|pts_time=0.000000|dts_time=0.000000\n" +
                      STREAMS + "stream|index=2|codec_type=audio\nformat|format_name=avi\n",
                  {{1, 40}, {2, 40}}, 40},
        DelayCase{"avi_sound_behind_pictures_late",
                  "packet|stream_index=0|pts_time=N/A|dts_time=0.000000\n"
                  "packet|stream_index=1|pts_time=0.192000|dts_time=0.192000\n" +
                      STREAMS + "format|format_name=avi\n",
                  {{1, 232}}, 40},
        DelayCase{"ac3_file_pictures_late", "packet|stream_index=0|pts_time=0.000000|dts_time=0.000000\n"
                                            "stream|index=0|codec_type=audio\nformat|format_name=ac3\n",
                  {{0, 40}}, 40}),
    [](const testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

TEST(SyncWords, GoOnePairPerTrack) {
  EXPECT_EQ(sync_words({{1, 192}, {2, -21}}), (std::vector<std::string>{"--sync", "1:192", "--sync", "2:-21"}));
  EXPECT_TRUE(sync_words({}).empty());
}

// Each sound stream's frames, exactly: its packets' length in ticks of its time
// base, where ffprobe's six digits of seconds would drift a frame in minutes.
TEST(SoundTimings, EachStreamsFirstFrameAndItsExactLength) {
  const std::string report =
      "format|format_name=mov,mp4,m4a,3gp,3g2,mj2|duration=30.0\n"
      "stream|index=0|codec_type=video|time_base=1/12800\n"
      "stream|index=1|codec_type=audio|time_base=1/48000\n"
      "stream|index=2|codec_type=audio|time_base=1/90000\n"
      "packet|stream_index=0|pts_time=0.080000|dts_time=0.000000|duration=512|duration_time=0.040000\n"
      "packet|stream_index=2|pts_time=0.114000|dts_time=0.114000|duration=2880|duration_time=0.032000\n"
      "packet|stream_index=1|pts_time=-0.021333|dts_time=-0.021333|duration=1024|duration_time=0.021333\n"
      "packet|stream_index=1|pts_time=0.000000|dts_time=0.000000|duration=1024|duration_time=0.021333\n";
  const std::vector<SoundTiming> timings = sound_timings_from_report(report);
  ASSERT_EQ(timings.size(), 2u);
  EXPECT_EQ(timings[0].index, 1);
  EXPECT_DOUBLE_EQ(*timings[0].frame, 1024.0 / 48000);
  EXPECT_DOUBLE_EQ(*timings[0].first, -0.021333);
  EXPECT_EQ(timings[1].index, 2);
  EXPECT_DOUBLE_EQ(*timings[1].frame, 2880.0 / 90000);
  EXPECT_DOUBLE_EQ(*timings[1].first, 0.114);
  // Without ticks or a time base, its seconds as given; an AVI's sound has no times of its own beyond its chunks.
  const auto avi = sound_timings_from_report(
      "format|format_name=avi\nstream|index=1|codec_type=audio|time_base=N/A\n"
      "packet|stream_index=1|pts_time=N/A|dts_time=0.192000|duration=N/A|duration_time=0.024000\n");
  ASSERT_EQ(avi.size(), 1u);
  EXPECT_DOUBLE_EQ(*avi[0].frame, 0.024);
  EXPECT_DOUBLE_EQ(*avi[0].first, 0.192);
  EXPECT_TRUE(sound_timings_from_report("stream|index=0|codec_type=video\n").empty());
}

}  // namespace
}  // namespace bw
