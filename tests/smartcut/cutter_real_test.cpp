// The whole cut, steps A to L, with the real tools on a recording made by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>

#include "cutting/cutlist.h"
#include "frame/settings.h"
#include "smartcut/cutter.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(CutterWholeCut, CutsFrameAccuratelyAndLeavesNoWorkFiles) {
  ScratchDir scratch;
  for (const char* folder : {"uncut", "cut", "tmp", "converted"}) test::make_dirs(scratch / folder);
  // The missing folder parts of the result name come from here: cutting keeps ".mpg" and drops
  // just the last extension, so the output is Film_TVOON_DE.mpg-cut.mkv.
  const std::string recording = scratch / "uncut/Film_TVOON_DE.mpg.mp4";
  test::make_tv_recording(recording, "ac3");

  Config config;
  config.setvalue("general", "folder_uncut_avis", scratch / "uncut");
  config.setvalue("general", "folder_cut_avis", scratch / "cut");
  config.setvalue("general", "folder_converted_avis", scratch / "converted");
  config.setvalue("rezovedazuriz", "workingdir", scratch / "tmp/");
  for (const bool single : {true, false}) {
    config.setvalue("rezovedazuriz", "single_threaded", single);
    // Built anew for both thread modes, because the cut writes fps and cuts_frames into it.
    Cutlist cutlist(scratch / "uncut/Film_TVOON_DE.mpg.mp4.cutlist");
    // Pairs are start and length. 1.3 s * 25 = 32.5 is cut down to frame 32, and 4.0 s make 100
    // frames.
    cutlist.cuts_seconds = {{1.3, 4.0}, {7.0, 3.0}};  // frames 32 to 131 and 175 to 249
    Result<std::string> cut_file = Result<std::string>::fail("not run");
    {
      // The cutter has a block of its own so that its destructor has cleared the work files before
      // tmp is listed below.
      CutRezovEdazuriz cutter(config);
      cut_file = cutter.cut_file_by_cutlist(recording, cutlist);
      ASSERT_TRUE(cut_file) << cut_file.error;
      EXPECT_EQ(cutter.workingdir, scratch / "tmp");
    }
    EXPECT_EQ(cutlist.fps, 25.0);
    EXPECT_EQ(cutlist.cuts_frames, (std::vector<std::pair<std::int64_t, std::int64_t>>{{32, 100}, {175, 75}}));
    EXPECT_EQ(*cut_file, scratch / "cut/Film_TVOON_DE.mpg-cut.mkv");
    // 100 + 75 frames, the sum of both cut lengths.
    EXPECT_EQ(test::count_video_frames(*cut_file), 175);
    EXPECT_TRUE(test::list_dir(scratch / "tmp").empty());
    // Removed so that the second mode cannot pass on the first one's file.
    fs::remove(*cut_file);
  }
}

TEST(CutterWholeCut, UnreadableRecordingFailsInTheAnalysis) {
  ScratchDir scratch;
  Config config;
  config.setvalue("rezovedazuriz", "workingdir", scratch.path());
  Cutlist cutlist("x.cutlist");
  cutlist.cuts_seconds = {{1.0, 2.0}};
  CutRezovEdazuriz cutter(config);
  const auto result = cutter.cut_file_by_cutlist(scratch / "missing.mpg.mp4", cutlist);
  // rfind with position 0 tests the prefix, leaving the detail after it open.
  EXPECT_EQ(result.error.rfind("Konnte FPS nicht bestimmen: ", 0), 0u) << result.error;
  EXPECT_TRUE(cutlist.cuts_frames.empty());
  // Still the default, since the analysis fails before the configured folder is taken.
  EXPECT_EQ(cutter.workingdir, "/tmp");
}

}  // namespace
}  // namespace bw
