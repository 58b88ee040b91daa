/*
 * Covers emptying the trash folder and the question about deleting converted copies. The fixture
 * points two folder settings into a scratch directory and runs emptytrash in-process with chosen
 * input and captured output, while the last test runs the program itself with clean. Trash comes
 * first and its result is printed; the question follows when the converted folder holds files,
 * even if the trash folder is missing.
 */
#include "frame/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::list_dir;
using test::make_dirs;
using test::run_bramwelder;
using test::ScratchDir;
using test::write_file;

// Ends right behind the prompt without a line feed, so after a yes the deletion count follows on
// the same line in the expected output.
const std::string QUESTION =
    "Sollen alle ins MKV-Format konvertierten Dateien gelöscht werden?\n\nEingabe (j,n): ";

class Trash : public ::testing::Test {
 protected:
  void SetUp() override { use_folders(dir.path()); }
  // Sets the two paths without creating the folders, which lets a case leave one missing.
  void use_folders(const std::string& base) {
    trash = base + "/trash";
    converted = base + "/converted";
    config.setvalue("general", "folder_trash_avis", trash);
    config.setvalue("general", "folder_converted_avis", converted);
  }
  // Empties the trash in this process with `input` as standard input; returns the output.
  std::string empty(const std::string& input = "") {
    const test::FedInput fed(input);
    testing::internal::CaptureStdout();
    emptytrash(config);
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  ScratchDir dir;
  std::string trash, converted;
  Config config;
};

TEST_F(Trash, CountsAndQuestionFollowTheFolders) {
  // A single j or J deletes; ja, y, n, an empty first line and the end of input keep the files,
  // and a j on the second line comes too late. Hidden files count like others.
  struct Case {
    std::vector<std::string> trash_files;
    bool trash_made;
    std::vector<std::string> converted_files;
    bool converted_made;
    std::string input;
    std::string out;
    bool converted_kept;
  } cases[] = {
      {{}, true, {}, true, "", "0 Dateien gelöscht.\n\n", true},
      {{"a.avi"}, true, {}, false, "", "1 Dateien gelöscht.\n\n", true},
      {{"a.avi", ".hidden", "b.cutlist"}, true, {}, true, "", "3 Dateien gelöscht.\n\n", true},
      {{}, false, {}, false, "", "Verzeichnis nicht gefunden\n\n", true},
      {{}, false, {"a.mkv", "b.txt"}, true, "J\n", "Verzeichnis nicht gefunden\n\n" + QUESTION + "2 Dateien gelöscht.\n", false},
      {{"x"}, true, {"a.mkv"}, true, "j\n", "1 Dateien gelöscht.\n\n" + QUESTION + "1 Dateien gelöscht.\n", false},
      {{}, true, {"a.mkv"}, true, "n\n", "0 Dateien gelöscht.\n\n" + QUESTION, true},
      {{}, true, {"a.mkv"}, true, "y\n", "0 Dateien gelöscht.\n\n" + QUESTION, true},
      {{}, true, {"a.mkv"}, true, "ja\n", "0 Dateien gelöscht.\n\n" + QUESTION, true},
      {{}, true, {"a.mkv"}, true, "\nj\n", "0 Dateien gelöscht.\n\n" + QUESTION, true},
      {{}, true, {"a.mkv"}, true, "", "0 Dateien gelöscht.\n\n" + QUESTION, true},  // end of input: no
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new base folder for each case keeps leftovers of the one before from changing the counts
    // or making a missing folder exist.
    use_folders(dir / std::to_string(++n));
    if (c.trash_made) make_dirs(trash);
    if (c.converted_made) make_dirs(converted);
    for (const auto& f : c.trash_files) write_file(trash + "/" + f, "x");
    for (const auto& f : c.converted_files) write_file(converted + "/" + f, "x");
    EXPECT_EQ(empty(c.input), c.out) << c.input;
    if (c.trash_made) {
      EXPECT_TRUE(list_dir(trash).empty());
    }
    if (c.converted_made) {
      EXPECT_EQ(list_dir(converted).size(), c.converted_kept ? c.converted_files.size() : 0u);
    }
  }
}

TEST_F(Trash, PathsThatAreFilesCountAsMissing) {
  write_file(trash, "x");
  write_file(converted, "x");
  // Even with j waiting as input no question appears, and the file in place of the converted
  // folder survives.
  EXPECT_EQ(empty("j\n"), "Verzeichnis nicht gefunden\n\n");
  EXPECT_TRUE(exists(trash));
  EXPECT_TRUE(exists(converted));
}

TEST_F(Trash, UndeletableEntriesAreReportedAndTheRestStillGo) {
  // The trash gets four entries: a folder that is not empty, two files and a link. The folder
  // stays with its content, the other three go, and the message counts 3.
  make_dirs(trash + "/folder/inner");
  write_file(trash + "/folder/keep", "x");
  write_file(trash + "/a", "x");
  write_file(trash + "/z", "x");
  make_dirs(dir / "outside");
  write_file(dir / "outside/target", "x");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (trash + "/link").c_str()), 0);

  const std::string out = empty();
  EXPECT_NE(out.find("Fehler beim Löschen von " + trash + "/folder ("), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("3 Dateien gelöscht.\n\n")) << out;  // only what really went
  EXPECT_EQ(list_dir(trash), std::vector<std::string>{"folder"});
  EXPECT_EQ(list_dir(trash + "/folder"), (std::vector<std::string>{"inner", "keep"}));
  EXPECT_TRUE(exists(dir / "outside/target"));  // the link went, not what it points to
}

TEST_F(Trash, LinkedFoldersAreFolders) {
  make_dirs(dir / "real_trash");
  write_file(dir / "real_trash/a", "x");
  // Here the trash path itself is a link, and the files in the folder behind it are deleted,
  // whereas a link lying inside the trash is removed without touching its target.
  ASSERT_EQ(symlink((dir / "real_trash").c_str(), trash.c_str()), 0);
  EXPECT_EQ(empty(), "1 Dateien gelöscht.\n\n");
  EXPECT_TRUE(list_dir(dir / "real_trash").empty());
}

TEST(TrashBinary, CleanEmptiesTheTrashAndAsksAboutConvertedCopies) {
  ScratchDir home;
  test::write_settings_with_folders(home.path(), home / "otr");
  const std::string trash = home / "otr/trash";
  const std::string converted = home / "otr/converted";

  write_file(trash + "/a.avi", "x");
  write_file(trash + "/.hidden", "x");
  auto r = run_bramwelder(home.path(), {"clean"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "2 Dateien gelöscht.\n\n");
  EXPECT_TRUE(list_dir(trash).empty());

  write_file(converted + "/a.mkv", "x");
  // The first run emptied the trash, so this one and the next report 0 before asking.
  r = run_bramwelder(home.path(), {"clean"}, "n\n");
  EXPECT_EQ(r.out, "0 Dateien gelöscht.\n\n" + QUESTION);
  EXPECT_EQ(list_dir(converted).size(), 1u);

  r = run_bramwelder(home.path(), {"clean"}, "J\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 Dateien gelöscht.\n\n" + QUESTION + "1 Dateien gelöscht.\n");
  EXPECT_TRUE(list_dir(converted).empty());
}

}  // namespace
}  // namespace bw
