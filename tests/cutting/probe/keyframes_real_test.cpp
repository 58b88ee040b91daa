// Key frames listed by the real ffmsindex for recordings made by ffmpeg.
#include <gtest/gtest.h>

#include "cutting/cut.h"
#include "cutting/probe/keyframes.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::ScratchDir;

TEST(KeyframesFromFile, RealIndexer) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> codec;
    std::vector<long> want;
  } cases[] = {
      {"Film.mpg.HQ.mkv", {"-c:v", "libx264", "-bf", "3", "-x264-params", "keyint=50:min-keyint=50:scenecut=0",
                           "-c:a", "ac3"}, {0, 50, 100}},
      {"Film.mpg.HD.mp4", {"-c:v", "libx264", "-bf", "3", "-x264-params", "keyint=40:min-keyint=40:scenecut=0",
                           "-c:a", "ac3"}, {0, 40, 80, 120}},
      {"Film.mpg.avi", {"-c:v", "mpeg4", "-g", "50", "-bf", "0", "-c:a", "libmp3lame"}, {0, 50, 100}},
  };
  Config config;
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=720x576:rate=25:duration=6", "-f", "lavfi", "-i",
                                     "sine=duration=6", "-vf", "setsar=64/45", "-pix_fmt", "yuv420p"};
    argv.insert(argv.end(), c.codec.begin(), c.codec.end());
    argv.push_back("-shortest");
    argv.push_back(dir / c.name);
    auto made = run_capture(argv, {.out = Io::pipe, .err = Io::merge});
    ASSERT_TRUE(made && made->status == 0) << c.name << (made ? made->out : made.error);

    const std::string recording = dir / c.name;
    auto got = Cut(config).get_keyframes_from_file(recording);
    ASSERT_TRUE(got) << c.name << ": " << got.error;
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_TRUE(exists(recording + ".ffindex_track00.kf.txt")) << c.name;
    EXPECT_FALSE(exists(recording + ".ffindex")) << c.name;

    // Cached: a second call runs no tool, even one that no longer exists.
    Config no_tool;
    no_tool.setvalue("programs", "ffmsindex", dir / "missing-ffmsindex");
    auto again = get_keyframes_from_file(no_tool, recording);
    ASSERT_TRUE(again) << again.error;
    EXPECT_EQ(*again, c.want);
  }
}

}  // namespace
}  // namespace bw
