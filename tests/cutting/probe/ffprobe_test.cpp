#include "cutting/probe/ffprobe.h"

#include <gtest/gtest.h>

#include "frame/settings.h"

namespace bw {
namespace {

using Words = std::vector<std::string>;

TEST(FfprobeArgv, TheConfiguredProgramWithErrorsOnly) {
  Config config;
  config.setvalue("programs", "ffprobe", "/opt/ffprobe");
  EXPECT_EQ(ffprobe_argv(config, {"-of", "flat", "a.mkv"}),
            (Words{"/opt/ffprobe", "-v", "error", "-of", "flat", "a.mkv"}));
}

// Stand-ins that answer as a probe does, to see what the runner makes of the answer.
TEST(FfprobeReport, OnlyOfAProbeThatEndedWell) {
  Config config;
  config.setvalue("programs", "ffprobe", "echo");
  EXPECT_EQ(ffprobe_report(config, {"a.mkv"}), "-v error a.mkv\n");
  const auto run = run_ffprobe(config, {"a.mkv"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0);
  config.setvalue("programs", "ffprobe", "false");
  EXPECT_EQ(ffprobe_report(config, {"a.mkv"}), std::nullopt);
  ASSERT_TRUE(run_ffprobe(config, {"a.mkv"}));  // started: the caller judges its status
  config.setvalue("programs", "ffprobe", "/nonexistent/ffprobe");
  EXPECT_FALSE(run_ffprobe(config, {"a.mkv"}));
}

TEST(StartFfprobe, ItsReportIsPipedToTheCaller) {
  Config config;
  config.setvalue("programs", "ffprobe", "echo");
  auto probe = start_ffprobe(config, {"b.mkv"});
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->read_all().first, "-v error b.mkv\n");
  EXPECT_EQ(probe->wait(), 0);
}

}  // namespace
}  // namespace bw
