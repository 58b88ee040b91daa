#include "frame/filelist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

namespace fs = std::filesystem;
using bw::FilePair;
using bw::test::list_dir;
using bw::test::read_file;
using bw::test::write_file;

namespace {

// Every test gets a new object and so starts with three empty folders and settings that point to
// them.
class FolderListing : public testing::Test {
 protected:
  FolderListing() {
    for (const char* folder : {"uncut", "converted", "trash"}) bw::test::make_dirs(dir_ / folder);
    config_.setvalue("general", "folder_uncut_avis", dir_ / "uncut");
    config_.setvalue("general", "folder_converted_avis", dir_ / "converted");
    config_.setvalue("general", "folder_trash_avis", dir_ / "trash");
  }
  // Each file contains its own original name, so after moves and renames its content still tells
  // where it came from.
  void put(const std::string& folder, const std::vector<std::string>& names) {
    for (const auto& name : names) write_file(dir_ / folder + "/" + name, name);
  }
  std::vector<FilePair> list(const std::string& mode) { return bw::get_filelist(config_, mode); }

  bw::test::ScratchDir dir_;
  bw::Config config_;
};

// The prefix ends with the first marker, so a doubled marker is cut after the first. A name
// without one gets the marker appended to the whole name, extension included; that is why
// "Film.avi" and "Film.cutlist" do not belong together.
TEST(BroadcastPrefix, UpToTheFirstMarkerOrAppended) {
  EXPECT_EQ(bw::broadcast_prefix("Film_TVOON_DE.mpg.HQ.avi"), "Film_TVOON_DE");
  EXPECT_EQ(bw::broadcast_prefix("A_TVOON_DE_TVOON_DE.avi"), "A_TVOON_DE");
  EXPECT_EQ(bw::broadcast_prefix("Film.avi"), "Film.aviTVOON_DE");
  EXPECT_TRUE(bw::same_broadcast("Film_TVOON_DE.mpg.avi", "Film_TVOON_DE.mpg.HQ.avi.cutlist"));
  EXPECT_FALSE(bw::same_broadcast("Film.avi", "Film.cutlist"));
}

// A recording with its own cutpoints is listed with those and not with its cutlist, as A shows. A
// cutlist with the recording's full name shuts out the others, as D shows; without one, each
// cutlist of the same broadcast gives a pair of its own, as for C. The HQ cutlist of B serves both
// B recordings. Cut files without a recording, and the names F.AVI and F.mkv, do not appear at
// all.
TEST_F(FolderListing, PairsRecordingsByName) {
  put("uncut", {
                   "A_TVOON_DE.mpg.avi", "A_TVOON_DE.mpg.avi.cutpoints", "A_TVOON_DE.mpg.avi.cutlist",
                   "B_TVOON_DE.mpg.avi", "B_TVOON_DE.mpg.HQ.avi", "B_TVOON_DE.mpg.HQ.avi.cutlist",
                   "C_TVOON_DE.mp4", "C_TVOON_DE.x.cutlist", "C_TVOON_DE.a.cutlist", "C_TVOON_DE.Z.cutlist",
                   "D_TVOON_DE.avi", "D_TVOON_DE.avi.cutlist", "D_TVOON_DE.other.cutlist",
                   "E_TVOON_DE_TVOON_DE.avi", "E_TVOON_DE.y.cutlist",
                   "Film.avi", "Film.cutlist", "Gx.avi", "Gx.aviTVOON_DE.cutlist",
                   "F.AVI", "F.mkv", "H.avi.cutlist", "I.avi.cutpoints",
                   "a.avi", "Z.avi", "_x.avi", "1.avi", ".x.avi", "\xc3\xa9.avi",
               });
  // Names are ordered by byte value, independent of the language settings: dot, digits, capitals,
  // underscore, small letters, then bytes above 0x7f.
  const std::vector<FilePair> nocut = {{".x.avi", ""}, {"1.avi", ""},  {"Film.avi", ""},        {"Z.avi", ""},
                                       {"_x.avi", ""}, {"a.avi", ""}, {"\xc3\xa9.avi", ""}};
  const std::vector<FilePair> cutpoints = {{"A_TVOON_DE.mpg.avi", "A_TVOON_DE.mpg.avi.cutpoints"}};
  const std::vector<FilePair> cutlist = {
      {"B_TVOON_DE.mpg.HQ.avi", "B_TVOON_DE.mpg.HQ.avi.cutlist"},
      {"B_TVOON_DE.mpg.avi", "B_TVOON_DE.mpg.HQ.avi.cutlist"},
      {"C_TVOON_DE.mp4", "C_TVOON_DE.Z.cutlist"},
      {"C_TVOON_DE.mp4", "C_TVOON_DE.a.cutlist"},
      {"C_TVOON_DE.mp4", "C_TVOON_DE.x.cutlist"},
      {"D_TVOON_DE.avi", "D_TVOON_DE.avi.cutlist"},
      {"E_TVOON_DE_TVOON_DE.avi", "E_TVOON_DE.y.cutlist"},
      {"Gx.avi", "Gx.aviTVOON_DE.cutlist"},
  };
  // The mode "all" is the three groups one after another in this order, not one merged sort.
  std::vector<FilePair> all = nocut;
  all.insert(all.end(), cutpoints.begin(), cutpoints.end());
  all.insert(all.end(), cutlist.begin(), cutlist.end());

  EXPECT_EQ(list("nocut"), nocut);
  EXPECT_EQ(list("cutpoints"), cutpoints);
  EXPECT_EQ(list("cutlist"), cutlist);
  EXPECT_EQ(list("all"), all);
  // Modes are matched exactly; an unknown or empty mode gives an empty list instead of an error.
  EXPECT_EQ(list("ALL"), std::vector<FilePair>{});
  EXPECT_EQ(list(""), std::vector<FilePair>{});
}

TEST(CutlistsOf, FindsEveryCutlistOfTheBroadcastWhereverItSorts) {
  // Names around each prefix in byte order: bytes below ".", above "z", above 0x7f.
  std::vector<std::string> names = {
      "A_TVOON_DE.mpg.avi",      "A_TVOON_DE.cutlist",        "A_TVOON_DE-x.cutlist", "A_TVOON_DE\x01.cutlist",
      "A_TVOON_DE\xff.cutlist",  "A_TVOON_DE.mpg.HQ.avi.cutlist", "A_TVOON_D.cutlist",  "A_TVOON_DF.cutlist",
      "A_TVOON_DE.mpg.avi.txt",  "A_TVOON_DEX.cutlist",        "B_TVOON_DE.mpg.avi",  "A.avi",
      "A.aviTVOON_DE.cutlist",   "A.aviTVOON_DE",              "A.avi.cutlist.x",     "\xc3\xa9_TVOON_DE.avi",
      "\xc3\xa9_TVOON_DE.cutlist", "\xc3\xa9_TVOON_D.cutlist",
  };
  // Strings compare their characters as unsigned bytes, so the name with \xff comes behind those
  // with letters and the one with \x01 before them. The names of one broadcast thus lie on both
  // sides of its recording.
  std::sort(names.begin(), names.end());
  for (const std::string& recording : {"A_TVOON_DE.mpg.avi", "B_TVOON_DE.mpg.avi", "A.avi", "\xc3\xa9_TVOON_DE.avi"}) {
    SCOPED_TRACE(recording);
    // A plain pass over all names with the pairwise rule gives the expected answer, in the same
    // sorted order.
    std::vector<std::string> every_one;  // the whole listing gone through, name by name
    for (const auto& name : names)
      if (name.ends_with(".cutlist") && bw::same_broadcast(recording, name)) every_one.push_back(name);
    EXPECT_EQ(bw::cutlists_of(recording, names), every_one);
  }
  // A fixed number keeps the comparison above from passing on two equally wrong lists. The six
  // include A_TVOON_DEX.cutlist, whose name also starts with the prefix, but not those with _D or
  // _DF.
  EXPECT_EQ(bw::cutlists_of("A_TVOON_DE.mpg.avi", names).size(), 6u);
}

TEST_F(FolderListing, EmptyFolderGivesNothingForEveryMode) {
  for (const char* mode : {"nocut", "cutpoints", "cutlist", "all"}) EXPECT_TRUE(list(mode).empty()) << mode;
}

// Cutpoints made for a converted .mkv copy are renamed to fit the .avi recording as they move. A
// name without .mkv, such as L.cutpoints, moves unchanged, and the converted film itself stays.
TEST_F(FolderListing, CutpointsFromConvertedCopiesCountInTheSameCall) {
  put("uncut", {"K_TVOON_DE.mpg.HQ.avi"});
  put("converted", {"K_TVOON_DE.mpg.HQ.mkv", "K_TVOON_DE.mpg.HQ.mkv.cutpoints", "L.cutpoints"});
  EXPECT_EQ(list("nonsense"), std::vector<FilePair>{});  // moves whatever the mode
  EXPECT_EQ(list("cutpoints"),
            (std::vector<FilePair>{{"K_TVOON_DE.mpg.HQ.avi", "K_TVOON_DE.mpg.HQ.avi.cutpoints"}}));
  EXPECT_EQ(list_dir(dir_ / "converted"), std::vector<std::string>{"K_TVOON_DE.mpg.HQ.mkv"});
  EXPECT_EQ(list_dir(dir_ / "uncut"), (std::vector<std::string>{"K_TVOON_DE.mpg.HQ.avi",
                                                                "K_TVOON_DE.mpg.HQ.avi.cutpoints", "L.cutpoints"}));
  // The content is still the old name, so the file was moved and not created anew.
  EXPECT_EQ(read_file(dir_ / "uncut/K_TVOON_DE.mpg.HQ.avi.cutpoints"), "K_TVOON_DE.mpg.HQ.mkv.cutpoints");
}

// Three files compete for one name, because A.mkv.cutpoints becomes A.avi.cutpoints on the way.
// The uncut folder's own file is replaced first and takes the plain name in the trash; the first
// arrival is then replaced by the second and gets the number 1. Nothing may be lost.
TEST_F(FolderListing, ReplacedCutpointFilesGoToTheTrash) {
  write_file(dir_ / "uncut/A.avi.cutpoints", "own");
  put("converted", {"A.mkv.cutpoints", "A.avi.cutpoints"});
  // Which converted file arrives last depends on the directory order, which is not defined, so the
  // test reads that order before the call and expects its last entry to win.
  std::vector<std::string> order;  // the file system's own listing order
  for (const auto& entry : fs::directory_iterator(dir_ / "converted")) order.push_back(entry.path().filename());

  list("all");
  EXPECT_TRUE(list_dir(dir_ / "converted").empty());
  EXPECT_EQ(read_file(dir_ / "uncut/A.avi.cutpoints"), order.back());
  EXPECT_EQ(list_dir(dir_ / "trash"), (std::vector<std::string>{"A.avi.1.cutpoints", "A.avi.cutpoints"}));
  std::vector<std::string> kept = {read_file(dir_ / "uncut/A.avi.cutpoints"), read_file(dir_ / "trash/A.avi.cutpoints"),
                                   read_file(dir_ / "trash/A.avi.1.cutpoints")};
  EXPECT_EQ(kept[1], "own");
  // Sorting removes the dependence on that order, so the check is simply that all three contents
  // still exist.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"A.avi.cutpoints", "A.mkv.cutpoints", "own"}));
}

TEST_F(FolderListing, ReplacedCutpointFileReachesATrashOnAnotherFileSystem) {
  // A rename cannot cross file systems, so moving to this trash needs a copy. The array is
  // writable because mkdtemp puts the real name into it.
  char pattern[] = "/dev/shm/bw_filelist_test_XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no memory file system here";
  const std::string trash = pattern;
  struct stat on_memory, on_disk;
  // The device numbers decide whether there really are two file systems; the scratch folder may
  // itself lie in memory, and then the test would prove nothing.
  if (stat(trash.c_str(), &on_memory) != 0 || stat(dir_.path().c_str(), &on_disk) != 0 ||
      on_memory.st_dev == on_disk.st_dev) {
    fs::remove_all(trash);
    GTEST_SKIP() << "no second file system here";
  }
  config_.setvalue("general", "folder_trash_avis", trash);
  write_file(dir_ / "uncut/A.avi.cutpoints", "own");
  // An older file already has the plain name in the trash. It must stay untouched, and the new one
  // gets the number before its extension.
  write_file(trash + "/A.avi.cutpoints", "older");
  put("converted", {"A.mkv.cutpoints"});

  list("all");
  EXPECT_EQ(read_file(dir_ / "uncut/A.avi.cutpoints"), "A.mkv.cutpoints");
  EXPECT_EQ(read_file(trash + "/A.avi.cutpoints"), "older");
  EXPECT_EQ(read_file(trash + "/A.avi.1.cutpoints"), "own");
  // This folder lies outside the scratch folder, so it has to be removed by hand.
  fs::remove_all(trash);
}

TEST_F(FolderListing, CutpointsThatCannotBeKeptAsideStayWithTheirCopy) {
  // Without a trash folder the existing cutpoints cannot be kept aside, so they must not be
  // replaced. The incoming file stays in the converted folder, the user is told, and the listing
  // still works with the existing ones.
  config_.setvalue("general", "folder_trash_avis", dir_ / "missing-trash");
  write_file(dir_ / "uncut/A.avi", "recording");
  write_file(dir_ / "uncut/A.avi.cutpoints", "own");
  put("converted", {"A.mkv.cutpoints"});
  testing::internal::CaptureStdout();
  const auto listed = list("cutpoints");
  // Reading the text also ends the capture, so it comes before the remaining checks.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Schnittpunkte A.avi.cutpoints konnten nicht im Papierkorb abgelegt werden; A.mkv.cutpoints bleibt im "
            "Ordner der konvertierten Dateien.\n");
  EXPECT_EQ(listed, (std::vector<FilePair>{{"A.avi", "A.avi.cutpoints"}}));
  EXPECT_EQ(read_file(dir_ / "uncut/A.avi.cutpoints"), "own");
  EXPECT_EQ(read_file(dir_ / "converted/A.mkv.cutpoints"), "A.mkv.cutpoints");
}

TEST_F(FolderListing, UnreadableFolderThrows) {
  // A folder that cannot be read is an error and must not look like an empty one.
  config_.setvalue("general", "folder_converted_avis", dir_ / "missing");
  EXPECT_THROW(list("all"), std::exception);
}

TEST(IsRecording, AviOrMp4NamesInTheServicesCaseOnly) {
  EXPECT_TRUE(bw::is_avi_recording("a.HQ.avi"));
  EXPECT_FALSE(bw::is_avi_recording("a.AVI"));
  EXPECT_FALSE(bw::is_avi_recording("a.mp4"));
  EXPECT_TRUE(bw::is_mp4_recording("a.mp4"));
  EXPECT_TRUE(bw::is_recording("a.avi"));
  EXPECT_TRUE(bw::is_recording("a.mp4"));
  EXPECT_FALSE(bw::is_recording("a.mkv"));
}

}  // namespace
