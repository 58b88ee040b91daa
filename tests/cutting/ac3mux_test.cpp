#include "cutting/ac3mux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "cutting/cutlist.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using Parts = std::vector<std::pair<double, double>>;

// The ASSERT leaves only this helper, not the test that called it: a failed ffmpeg run is recorded
// as a failure, yet the caller carries on without the file.
void generate(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto made = run_capture(argv);
  ASSERT_TRUE(made && made->status == 0);
}

// Seconds of sound in the file's first audio track (AC3 frames of 1536 samples at 48 kHz).
double sound_seconds(const std::string& path) {
  // Counting packets makes ffprobe read the track itself, so the length does not rest on a
  // duration the container claims.
  const auto probe = run_capture({"ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets",
                                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
  // -1 lies far from every expected length, so a file without sound fails the comparison instead
  // of making stod throw.
  if (!probe || probe->out.empty()) return -1;
  // One packet is 0.032 s; 94 packets, for example, give 94 * 1536 / 48000 = 3.008 s.
  return std::stod(probe->out) * 1536 / 48000;
}

// A recording folder and a separate folder with its 20-second AC3 soundtrack.
struct Ac3Fixture {
  test::ScratchDir dir;
  Config config;
  std::string recording, ac3_file, cut_video;

  explicit Ac3Fixture(const std::string& cut_name = "Film-cut.avi", const std::string& recording_name = "Film.HD.avi") {
    test::make_dirs(dir / "uncut");
    test::make_dirs(dir / "sound");
    test::make_dirs(dir / "cut");
    test::make_dirs(dir / "work");
    config.setvalue("rezovedazuriz", "workingdir", dir / "work");
    // Only the path is set and no recording is written, which is why the tests expect "uncut" to
    // be empty afterwards.
    recording = dir / ("uncut/" + recording_name);
    ac3_file = dir / "sound/Film.HD.ac3";
    cut_video = dir / ("cut/" + cut_name);
    // 20 seconds reach past the last kept part of any case, which ends at 12 + 4 = 16.
    generate({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "20", "-c:a", "ac3", "-b:a",
              "96k", ac3_file});
    generate({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "3", "-vf", "setsar=64/45", "-c:v",
              "mpeg4", cut_video});
  }

  // Each part is a start and a duration, not a start and an end: {8, 4} keeps seconds 8 to 12.
  Result<Ac3Mux> mux(const Parts& parts) {
    Cutlist cutlist(dir / "Film.cutlist");
    cutlist.cuts_seconds = parts;
    return mux_ac3(config, recording, cut_video, ac3_file, cutlist);
  }
};

TEST(MuxAc3, ResultHoldsTheSoundOfExactlyTheKeptParts) {
  struct Case {
    const char* name;
    Parts parts;
    double kept_seconds;
  };
  // kept_seconds is the sum of the durations, 3 + 4 = 7 for {2, 3} and {8, 4}. Parts that start at
  // 0 have no sound to drop before them, so they are cases of their own.
  const std::vector<Case> cases = {
      {"one part", {{2, 3}}, 3},
      {"two parts", {{2, 3}, {8, 4}}, 7},
      {"three parts", {{1, 2}, {5, 3}, {12, 4}}, 9},
      {"one part from 0", {{0, 4}}, 4},
      {"two parts, the first from 0", {{0, 3}, {8, 6}}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ac3Fixture fixture;
    const auto result = fixture.mux(c.parts);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result->result, fixture.dir / "cut/Film-cut.mkv");
    EXPECT_EQ(result->ac3_file, fixture.ac3_file);
    // The tolerance is about three AC3 frames, while a gap kept by mistake would add at least 2
    // seconds.
    EXPECT_NEAR(sound_seconds(result->result), c.kept_seconds, 0.1);
    // Only the result is left of the work; the soundtrack stays.
    EXPECT_EQ(test::list_dir(fixture.dir / "uncut"), std::vector<std::string>{});
    // Film-cut.avi is missing from the list because a successful run removes the cut video it was
    // given.
    EXPECT_EQ(test::list_dir(fixture.dir / "cut"), std::vector<std::string>{"Film-cut.mkv"});
    EXPECT_EQ(test::list_dir(fixture.dir / "sound"), std::vector<std::string>{"Film.HD.ac3"});
    EXPECT_EQ(test::list_dir(fixture.dir / "work"), std::vector<std::string>{});
  }
}

// mkvmerge reads a "%" in the split's name as its number pattern.
TEST(MuxAc3, PercentInTheRecordingsNameLeavesNoStrayFiles) {
  Ac3Fixture fixture("Film-cut.avi", "100% Film %d.HD.avi");
  const auto result = fixture.mux({{2, 3}, {8, 4}});
  ASSERT_TRUE(result) << result.error;
  EXPECT_NEAR(sound_seconds(result->result), 7, 0.1);
  EXPECT_EQ(test::list_dir(fixture.dir / "uncut"), std::vector<std::string>{});
  EXPECT_EQ(test::list_dir(fixture.dir / "work"), std::vector<std::string>{});
  EXPECT_EQ(test::list_dir(fixture.dir / "cut"), std::vector<std::string>{"Film-cut.mkv"});
}

TEST(MuxAc3, NeverReplacesAFile) {
  // A cut video that is a Matroska file already ends as the result of the same name.
  Ac3Fixture mkv_fixture("Film-cut.mkv");
  const auto same = mkv_fixture.mux({{2, 3}});
  ASSERT_TRUE(same) << same.error;
  EXPECT_EQ(same->result, mkv_fixture.cut_video);
  // The generated video has no audio track, so three seconds of sound show that the file under
  // this name is the new one.
  EXPECT_NEAR(sound_seconds(same->result), 3, 0.1);
  EXPECT_EQ(test::list_dir(mkv_fixture.dir / "cut"), std::vector<std::string>{"Film-cut.mkv"});

  // An older file in the result's or the joined sound's place stays.
  Ac3Fixture fixture;
  test::write_file(fixture.dir / "cut/Film-cut.mkv", "older cut");
  test::write_file(fixture.dir / "uncut/Film.HD.mka", "older sound");
  const auto result = fixture.mux({{2, 3}, {8, 4}});
  ASSERT_TRUE(result) << result.error;
  EXPECT_EQ(result->result, fixture.dir / "cut/Film-cut.1.mkv");
  EXPECT_NEAR(sound_seconds(result->result), 7, 0.1);
  EXPECT_EQ(test::read_file(fixture.dir / "cut/Film-cut.mkv"), "older cut");
  // The joined sound had to go under another name here, and that file must be gone too.
  EXPECT_EQ(test::list_dir(fixture.dir / "uncut"), std::vector<std::string>{"Film.HD.mka"});
  EXPECT_EQ(test::read_file(fixture.dir / "uncut/Film.HD.mka"), "older sound");
}

TEST(MuxAc3, FailuresKeepTheWork) {
  Ac3Fixture fixture;
  fixture.config.setvalue("programs", "mkvmerge", fixture.dir / "no-mkvmerge");
  const auto missing = fixture.mux({{2, 3}});
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, error_text(2) + ": " + fixture.dir / "no-mkvmerge");

  // Status 1 of the split is a warning; of the join it is a failure.
  const std::string tool = fixture.dir / "mkvmerge";
  // The script exits with 1 when its first argument is --ui-language and otherwise with
  // STANDIN_STATUS, so the loop below can steer one kind of call alone.
  test::write_file(tool, "#!/bin/sh\ncase \"$1\" in --ui-language) exit 1;; esac\nexit \"$STANDIN_STATUS\"\n");
  chmod(tool.c_str(), 0755);
  fixture.config.setvalue("programs", "mkvmerge", tool);
  for (const char* status : {"1", "2"}) {
    setenv("STANDIN_STATUS", status, 1);
    const auto result = fixture.mux({{2, 3}, {8, 4}});
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, status);
  }
  // The variable lives in the test process and would otherwise be passed on to children of later
  // tests.
  unsetenv("STANDIN_STATUS");
  EXPECT_TRUE(test::exists(fixture.cut_video));
}

}  // namespace
}  // namespace bw
