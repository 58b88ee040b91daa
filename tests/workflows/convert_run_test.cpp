// The convert command: a real Matroska copy, and none left by a muxer cut short.
#include <gtest/gtest.h>

#include <string>

#include "frame/process.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::read_file;
using test::ScratchDir;

// A muxer that runs out of space half-way: the copy it leaves must not pass for a
// converted copy, or the next cut takes it as its source and loses frames.
TEST(ConvertRun, CopyCutShortByAFullDiskIsRemoved) {
  ScratchDir home;
  test::write_settings_with_folders(home.path(), home / "otr");
  const std::string name = "Film_TVOON_DE.mpg.HQ.avi";
  const std::string recording = home / ("otr/decoded/" + name);
  const auto made = run_capture({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x96:d=4", "-c:v",
                                 "mpeg4", "-q:v", "2", recording});
  ASSERT_TRUE(made && made->status == 0);
  // Read before the run, both to derive the limit and to compare the recording afterwards. A
  // recording of 600000 bytes gives a limit of 300000 for each file written; child processes
  // inherit it, so it reaches the muxer that bramwelder starts.
  const std::string original = read_file(recording);
  // The file size limit stands in for the full disk: mkvmerge may write half the copy.
  const auto result = test::run_bramwelder(home.path(), {"convert", name}, "", {},
                                           {"prlimit", "--fsize=" + std::to_string(original.size() / 2)});
  EXPECT_NE(result.out.find("Konvertiere: " + name + "\nFehler beim Konvertieren!\n"), std::string::npos)
      << result.out;
  // An empty folder rules out a leftover ".part" file as well as a short copy under the final
  // name.
  EXPECT_TRUE(test::list_dir(home / "otr/converted").empty());
  EXPECT_EQ(read_file(recording), original);
}

TEST(ConvertRun, CommandMakesARealMatroskaCopy) {
  ScratchDir home;
  test::write_settings_with_folders(home.path(), home / "otr");
  const std::string recording = home / "otr/decoded/Film_TVOON_DE.mpg.avi";
  const auto made = run_capture({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-c:v", "mpeg4",
                                 recording});
  ASSERT_TRUE(made && made->status == 0);
  const auto result = test::run_bramwelder(home.path(), {"convert", "Film_TVOON_DE.mpg.avi"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Konvertiere: Film_TVOON_DE.mpg.avi\n"), std::string::npos) << result.out;
  // The copy has to stand under its final name, without the ".part" that the muxer wrote to.
  EXPECT_TRUE(exists(home / "otr/converted/Film_TVOON_DE.mpg.mkv"));
  EXPECT_TRUE(exists(recording));
}

}  // namespace
}  // namespace bw
