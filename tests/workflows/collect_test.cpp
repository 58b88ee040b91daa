// The command `get`: downloaded cutlists and decoded recordings move into the
// uncut folder; everything else stays in the download folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace bw {
namespace {

using test::list_dir;
using test::read_file;
using test::write_file;

using Names = std::vector<std::string>;

// Fills the download folder of a scratch home, runs the real binary with `get`, and checks the
// printed counts, both folder listings and the contents that arrived. A table drives the sorting
// rules, and a second test covers a name already taken in the uncut folder. The home has to be
// filled before the run, since the listings are compared only afterwards.
TEST(GetCommand, MovesCutlistsAndDecodedRecordingsOnly) {
  const struct {
    std::string what;
    Names downloads;
    std::string out;
    Names stay, moved;
  } cases[] = {
      {"mixed download folder",
       {"X_TVOON_DE.mpg.HQ.avi", "X_TVOON_DE.mpg.HQ.avi.otrkey", "X_TVOON_DE.mpg.HQ.avi.cutlist", "holiday.avi",
        "Y_TVOON_DE.mkv", "Z_TVOON_DE.AVI", "TVOON_DE.avi", "W_TVOON_DE.mpg.mp4"},
       "1 Cutlists kopiert\n2 dekodierte Aufnahmen kopiert\n",
       {"TVOON_DE.avi", "X_TVOON_DE.mpg.HQ.avi.otrkey", "Y_TVOON_DE.mkv", "Z_TVOON_DE.AVI", "holiday.avi"},
       {"W_TVOON_DE.mpg.mp4", "X_TVOON_DE.mpg.HQ.avi", "X_TVOON_DE.mpg.HQ.avi.cutlist"}},
      {"cutlists of any name only", {"a.cutlist", "belongs to nothing.cutlist", "notes.txt"},
       "2 Cutlists kopiert\n", {"notes.txt"}, {"a.cutlist", "belongs to nothing.cutlist"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new home for each case keeps one case's files out of the next one's listings.
    test::TestHome home;
    // The content carries the file's own name, so a mix-up between two moved files shows in the
    // last check.
    for (const auto& name : c.downloads) write_file(home.downloads(name), "content of " + name);
    const auto result = home.run({"get"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(list_dir(home.downloads()), c.stay);
    EXPECT_EQ(list_dir(home.uncut()), c.moved);
    for (const auto& name : c.moved) EXPECT_EQ(read_file(home.uncut(name)), "content of " + name);
  }
}

TEST(GetCommand, ReplacesAFileOfTheSameNameInTheUncutFolder) {
  test::TestHome home;
  write_file(home.uncut("a.cutlist"), "old");
  write_file(home.downloads("a.cutlist"), "new");
  // Only the cutlist line is expected: a kind with nothing moved prints no line, not a zero.
  EXPECT_EQ(home.run({"get"}).out, "1 Cutlists kopiert\n");
  EXPECT_EQ(read_file(home.uncut("a.cutlist")), "new");
  EXPECT_EQ(list_dir(home.downloads()), Names{});
}

}  // namespace
}  // namespace bw
