// What the real ffmpeg reports of recordings it made.
#include <gtest/gtest.h>

#include "cutting/cut.h"
#include "cutting/probe/media_analysis.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

// Small recordings made with the real ffmpeg.
void make_recording(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto made = run_capture(argv, {.out = Io::pipe, .err = Io::merge});
  ASSERT_TRUE(made) << made.error;
  ASSERT_EQ(made->status, 0) << made->out;
}

TEST(AnalyseMediafile, RealRecordings) {
  ScratchDir dir;
  const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=4"};
  auto with = [&](std::vector<std::string> video, std::vector<std::string> rest) {
    video.insert(video.end(), sound.begin(), sound.end());
    video.insert(video.end(), rest.begin(), rest.end());
    return video;
  };
  make_recording(with({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=4"},
                      {"-vf", "setsar=64/45", "-c:v", "mpeg4", "-g", "50", "-c:a", "libmp3lame", "-shortest",
                       dir / "Film.mpg.avi"}));
  make_recording(with({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=50:duration=4"},
                      {"-c:v", "libx264", "-bf", "3", "-g", "100", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-shortest",
                       dir / "Film.mpg.HD.mp4"}));
  make_recording(with({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=4"},
                      {"-f", "lavfi", "-i", "sine=frequency=880:duration=4", "-map", "0", "-map", "1", "-map", "2",
                       "-vf", "setsar=64/45", "-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p", "-c:a:0", "mp2",
                       "-c:a:1", "ac3", "-shortest", dir / "Film.mpg.HQ.mkv"}));
  // Rates that ffmpeg's report rounds: NTSC video and film transferred to it.
  make_recording(with({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001:duration=4"},
                      {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", dir / "Ntsc.mpg.mp4"}));
  make_recording(with({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=24000/1001:duration=4"},
                      {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest", dir / "Film24.mpg.avi"}));
  Config config;
  struct Case {
    std::string name;
    double fps;
    std::string dar, sar;
    std::optional<std::string> ac3;
    FrameRate rate;
  } cases[] = {
      {"Film.mpg.avi", 25, "16:9", "64:45", std::nullopt, {25, 1}},
      {"Film.mpg.HD.mp4", 50, "16:9", "1:1", "0:1", {50, 1}},
      {"Film.mpg.HQ.mkv", 25, "16:9", "64:45", "0:2", {25, 1}},
      {"Ntsc.mpg.mp4", 29.97, "3:2", "1:1", std::nullopt, {30000, 1001}},
      {"Film24.mpg.avi", 23.98, "3:2", "1:1", std::nullopt, {24000, 1001}},
  };
  for (const auto& c : cases) {
    auto got = Cut(config).analyse_mediafile(dir / c.name);
    ASSERT_TRUE(got) << c.name << ": " << got.error;
    EXPECT_DOUBLE_EQ(got->fps, c.fps) << c.name;
    EXPECT_EQ(got->dar, c.dar) << c.name;
    EXPECT_EQ(got->sar, c.sar) << c.name;
    EXPECT_EQ(got->ac3_stream, c.ac3) << c.name;
    EXPECT_EQ(got->rate, c.rate) << c.name;
    // Four seconds, give or take the container's rounding of the last frame.
    EXPECT_NEAR(got->max_frames, 4 * c.fps, c.fps * 0.1) << c.name;
  }
  EXPECT_EQ(analyse_mediafile(config, dir / "missing.avi").error,
            "Es konnten keine Video Infos der zu bearbeitenden Datei ausgelesen werden.");
}

}  // namespace
}  // namespace bw
