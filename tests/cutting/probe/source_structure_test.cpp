// Readings of ffprobe's reports about a recording's structure.
#include "cutting/probe/source_structure.h"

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

// Pictures in display order: key frame, position in the file.
TEST(PictureOrder, TellsBFramesAndLeadingPictures) {
  const auto order = [](const std::string& report) {
    const PictureOrder found = picture_order_in_report(report);
    return std::make_pair(found.reordered, found.leading);
  };
  // No B-frames: stored as shown.
  EXPECT_EQ(order("1,0\n0,100\n0,200\n1,300\n0,400\n"), std::make_pair(false, false));
  // Closed GOPs: B-frames stored behind the P-frame they precede, none behind a key frame.
  EXPECT_EQ(order("1,0\n0,200\n0,300\n0,100\n1,400\n0,600\n0,500\n"), std::make_pair(true, false));
  // Open GOP: the pictures shown 2 and 3 stored behind the key frame shown 4.
  EXPECT_EQ(order("1,0\n0,100\n0,500\n0,600\n1,400\n0,700\n"), std::make_pair(true, true));
  EXPECT_EQ(order(""), std::make_pair(false, false));
}

TEST(KeyframeLayout, FromDisplayTimesInStoredOrder) {
  // Stored: I0 P3 B1 B2 I4(clean) P7 B5 B6 | I10 B8 B9 (leading) P13 B11 B12
  const std::string packets =
      "0,K_\n120,__\n40,__\n80,__\n160,K_\n280,__\n200,__\n240,__\n400,K_\n320,__\n360,__\n520,__\n440,__\n480,__\n";
  const KeyPicture idr{true, std::nullopt};
  const PictureOrderStart at_36{36, 64};
  const KeyPicture recovery_point{false, at_36};
  const KeyPicture other{false, std::nullopt};
  const KeyframeLayout layout = keyframes_from_packets(packets, {idr, idr, idr});
  EXPECT_EQ(layout.keyframes, (std::vector<CopyStart>{{0, 0}, {4, 0}, {10, 2}}));
  EXPECT_EQ(layout.pictures, 14);
  // A key frame that is no IDR picture starts a copy only with a recovery point whose order is known.
  EXPECT_EQ(keyframes_from_packets(packets, {idr, other, idr}).keyframes, (std::vector<CopyStart>{{0, 0}, {10, 2}}));
  EXPECT_EQ(keyframes_from_packets(packets, {idr, idr, recovery_point}).keyframes,
            (std::vector<CopyStart>{{0, 0}, {4, 0}, {10, 2, at_36}}));
  // One stored before it and shown after it: no start either.
  EXPECT_EQ(keyframes_from_packets("0,K_\n200,__\n160,K_\n40,__\n", {idr, idr}).keyframes,
            (std::vector<CopyStart>{{0, 0}}));
  // Recovery points of an intra refresh: no starts, told apart by their pictures in shown order.
  const KeyPicture refresh{false, std::nullopt, true};
  const KeyframeLayout refreshed = keyframes_from_packets(packets, {idr, refresh, refresh});
  EXPECT_EQ(refreshed.keyframes, (std::vector<CopyStart>{{0, 0}}));
  EXPECT_EQ(refreshed.refresh_points, (std::vector<long>{4, 10}));
  EXPECT_EQ(layout.refresh_points, std::vector<long>{});
}

TEST(KeyframeLayout, FromPicturesInDisplayOrder) {
  // Display 0..6; the key frame at 4 is stored behind 2 and 3 (its leading pictures), the one at 0 is clean.
  EXPECT_EQ(keyframes_from_pictures("1,0\n0,100\n0,500\n0,600\n1,400\n0,700\n0,800\n").keyframes,
            (std::vector<CopyStart>{{0, 0}, {4, 2}}));
  const KeyframeLayout closed = keyframes_from_pictures("1,0\n0,200\n0,100\n1,300\n0,500\n0,400\n");
  EXPECT_EQ(closed.keyframes, (std::vector<CopyStart>{{0, 0}, {3, 0}}));
  EXPECT_EQ(closed.pictures, 6);
  // Shown after the key frame at 2 but stored before it: no start there.
  EXPECT_EQ(keyframes_from_pictures("1,0\n0,100\n1,300\n0,200\n").keyframes, (std::vector<CopyStart>{{0, 0}}));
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
