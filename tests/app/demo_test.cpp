// The README's first command ends in scripts/demo.sh: a real cut in a scratch
// home, with the user's own home left alone.
#include <gtest/gtest.h>

#include "frame/process.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

TEST(Demo, CutsInAScratchHomeAndLeavesTheUsersHomeAlone) {
  ScratchDir scratch;
  const std::string user_home = scratch / "user";
  test::make_dirs(user_home);
  // This exact text is read back at the end, so any rewrite of the file during the demo shows up.
  test::write_file(user_home + "/.bramwelder.conf", "the user's own settings");
  test::make_dirs(scratch / "tmp");

  SpawnOptions options;
  options.in = Io::null;
  options.out = Io::pipe;
  options.err = Io::pipe;
  // HOME names the user's home while TMPDIR names a separate folder, so the checks can tell which
  // of the two the script wrote to.
  options.env_set = {{"HOME", user_home},
                     {"TMPDIR", scratch / "tmp"},
                     {"BRAMWELDER", BRAMWELDER_BINARY},
                     {"DEMO_SECONDS", "12"}};
  const auto run = run_capture({std::string(BRAMWELDER_TEST_DATA) + "/../../scripts/demo.sh"}, options);
  ASSERT_TRUE(run) << run.error;
  ASSERT_EQ(run->status, 0) << run->out << run->err;

  const std::string marker = "Geschnittene Datei: ";
  const auto at = run->out.find(marker);
  ASSERT_NE(at, std::string::npos) << run->out;
  // The path is what lies between the marker and the end of its line: with the 20-character marker
  // at 100 and the line feed at 170, the 50 characters from 120 are taken.
  const std::string cut_file = run->out.substr(at + marker.size(), run->out.find('\n', at) - at - marker.size());
  EXPECT_TRUE(cut_file.starts_with(scratch / "tmp/bramwelder-demo.")) << cut_file;
  EXPECT_TRUE(cut_file.ends_with("/otr/cut/Demo_Film_26.12.17_20-15_ard_1.mkv")) << cut_file;
  EXPECT_NEAR(test::probe_duration(cut_file), 8.0, 0.5);  // two parts of 4 s

  // The whole listing is compared, so an extra file left in the user's home fails the test too.
  EXPECT_EQ(test::list_dir(user_home), std::vector<std::string>{".bramwelder.conf"});
  EXPECT_EQ(test::read_file(user_home + "/.bramwelder.conf"), "the user's own settings");
}

}  // namespace
}  // namespace bw
