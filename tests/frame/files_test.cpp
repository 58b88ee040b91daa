#include "frame/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

namespace fs = std::filesystem;
using bw::test::exists;
using bw::test::list_dir;
using bw::test::read_file;
using bw::test::ScratchDir;
using bw::test::write_file;

namespace {

// Messages that would go to the terminal, collected instead.
struct Collector {
  std::vector<std::string> messages;
  // The function holds a pointer to this Collector, so the Collector must stay in place and
  // outlive each call that was given the callback.
  bw::ErrorCallback callback() {
    return [this](const std::string& message) { messages.push_back(message); };
  }
};

TEST(MakeUniqueFilename, NumbersFromTheGivenName) {
  struct Case {
    std::vector<std::string> present;
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "b.mkv", "b.mkv"},
      {{"b.1.mkv", "b.2.mkv"}, "b.mkv", "b.mkv"},
      {{"b.mkv", "b.1.mkv"}, "b.mkv", "b.2.mkv"},
      {{"b.mkv", "b.2.mkv"}, "b.mkv", "b.1.mkv"},
      {{"b"}, "b", "b.1"},
      {{".hidden"}, ".hidden", ".hidden.1"},
      {{"b.tar.gz"}, "b.tar.gz", "b.tar.1.gz"},
      {{"a.d/b"}, "a.d/b", "a.d/b.1"},
      {{"..x"}, "..x", "..x.1"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, or files of an earlier case would make names count as taken.
    ScratchDir dir;
    // Needed by the a.d/b case, where the dot belongs to the folder and must not be taken for the
    // start of an ending.
    bw::test::make_dirs(dir / "a.d");
    for (const auto& name : c.present) write_file(dir / name, "x");
    EXPECT_EQ(bw::make_unique_filename(dir / c.name), dir / c.expected) << c.name;
  }
}

TEST(MakeUniqueFilename, DanglingLinkCountsAsFree) {
  ScratchDir dir;
  ASSERT_EQ(symlink("missing", (dir / "b.mkv").c_str()), 0);
  EXPECT_EQ(bw::make_unique_filename(dir / "b.mkv"), dir / "b.mkv");
}

TEST(RenameFile, SameNameIsRefusedWithoutTouchingTheFile) {
  ScratchDir dir;
  write_file(dir / "x", "data");
  // No callback is passed below, so the message goes to standard output and the capture has to
  // start before the call.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(bw::rename_file(dir / "x", dir / "x"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Umbenennen: Die beiden Dateinamen stimmen überein! (" + dir / "x" + ")\n");
  EXPECT_EQ(read_file(dir / "x"), "data");
}

TEST(RenameFile, NeverReplacesAnExistingEntry) {
  ScratchDir dir;
  write_file(dir / "old", "new data");
  write_file(dir / "taken.mkv", "keep me");
  // A dangling link is free to make_unique_filename, as the test above shows, but a rename onto it
  // would destroy the link. So rename_file has to pass over taken.1.mkv as well and end at
  // taken.2.mkv. The result is the name really used, which can differ from the one asked for.
  ASSERT_EQ(symlink("missing", (dir / "taken.1.mkv").c_str()), 0);
  Collector errors;
  EXPECT_EQ(bw::rename_file(dir / "old", dir / "taken.mkv", errors.callback()), dir / "taken.2.mkv");
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_EQ(read_file(dir / "taken.mkv"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / "taken.1.mkv"));
  EXPECT_EQ(read_file(dir / "taken.2.mkv"), "new data");
  EXPECT_FALSE(exists(dir / "old"));
}

TEST(RenameFile, DotSlashFormOfTheSameNameIsANewName) {
  ScratchDir dir;
  write_file(dir / "x", "data");
  // Another spelling of the same file is not refused as the same name. The target then exists,
  // being the source itself, and the file ends up as x.1.
  const std::string dotted = dir.path() + "/./x";
  EXPECT_EQ(bw::rename_file(dir / "x", dotted), dotted + ".1");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"x.1"});
}

TEST(RenameFile, FailureIsReportedNotThrown) {
  ScratchDir dir;
  Collector errors;
  EXPECT_FALSE(bw::rename_file(dir / "missing", dir / "new", errors.callback()));
  // An ASSERT, because the next check reads messages[0], which must exist.
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "Fehler beim Umbenennen von " + dir / "missing" + " nach " + dir / "new" +
                                    " ([Errno 2] No such file or directory).");
}

TEST(RemoveFile, ReportsFailuresOnTheTerminal) {
  ScratchDir dir;
  bw::test::make_dirs(dir / "folder");
  testing::internal::CaptureStdout();
  bw::remove_file(dir / "missing");
  bw::remove_file(dir / "folder");
  // Both calls share one capture, so the order of the messages is checked too. Unlike the rename
  // message, the system text here repeats the path in quotes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Fehler beim Löschen von " + dir / "missing" + " ([Errno 2] No such file or directory: '" +
                dir / "missing" + "').\n" + "Fehler beim Löschen von " + dir / "folder" +
                " ([Errno 21] Is a directory: '" + dir / "folder" + "').\n");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(RemoveFile, DeletesALinkNotItsTarget) {
  ScratchDir dir;
  write_file(dir / "target", "data");
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  Collector errors;
  bw::remove_file(dir / "link", errors.callback());
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"target"});
}

// A scratch folder on the memory file system, when it is another file system than the disk.
class MemoryScratch {
 public:
  MemoryScratch() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array. If it
    // fails, path_ stays empty, and that is how the tests learn that there is no such folder.
    char pattern[] = "/dev/shm/bw_files_test_XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~MemoryScratch() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  // With an empty path_ this would name an entry in the root folder, so tests check path() before
  // they build names.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A path that cannot be examined also gives false, the same answer as for two different file
// systems. Callers therefore rule out an empty path first.
bool same_file_system(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Unlike rename_file, which moves on to a numbered name, move_file takes the place of an existing
// target.
TEST(MoveFile, WithinAFileSystemReplacesTheTarget) {
  ScratchDir dir;
  write_file(dir / "source", "new");
  write_file(dir / "target", "old");
  EXPECT_TRUE(bw::move_file(dir / "source", dir / "target"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(dir / "target"), "new");
}

TEST(MoveFile, AcrossFileSystemsCopiesThenDeletesTheSource) {
  MemoryScratch memory;
  ScratchDir disk;
  if (memory.path().empty() || same_file_system(memory.path(), disk.path()))
    GTEST_SKIP() << "no second file system here";
  const std::string content(3 << 20, 'r');  // more than one copy buffer
  write_file(memory / "film.avi", content);
  // Rights that a newly made file would not get by default: with a umask of 022 that would be
  // 0644. The check for 0640 at the end thus shows that they came from the source.
  chmod((memory / "film.avi").c_str(), 0640);
  write_file(disk / "film.avi", "older file of the same name");

  const bw::Status moved = bw::move_file(memory / "film.avi", disk / "film.avi");
  ASSERT_TRUE(moved) << moved.error;
  EXPECT_FALSE(exists(memory / "film.avi"));
  // The full listing also shows that no temporary file stayed behind.
  EXPECT_EQ(list_dir(disk.path()), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(read_file(disk / "film.avi"), content);
  struct stat st;
  ASSERT_EQ(stat((disk / "film.avi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(MoveFile, FailedMoveLeavesTheSourceAndNoPartialTarget) {
  MemoryScratch memory;
  ScratchDir disk;
  if (memory.path().empty() || same_file_system(memory.path(), disk.path()))
    GTEST_SKIP() << "no second file system here";
  write_file(memory / "film.avi", "recording");
  // The copy succeeds but cannot take the place of a folder.
  bw::test::make_dirs(disk / "film.avi");
  write_file(disk / "film.avi/inside", "x");

  const bw::Status moved = bw::move_file(memory / "film.avi", disk / "film.avi");
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.error, "Fehler beim Verschieben von " + memory / "film.avi" + " nach " + disk / "film.avi" +
                             " (Ist ein Ordner).");
  EXPECT_EQ(read_file(memory / "film.avi"), "recording");
  EXPECT_EQ(list_dir(disk.path()), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(list_dir(disk / "film.avi"), std::vector<std::string>{"inside"});
}

TEST(MoveFile, MissingTargetFolderFailsAndKeepsTheSource) {
  MemoryScratch memory;
  ScratchDir disk;
  ASSERT_FALSE(memory.path().empty());
  write_file(memory / "film.avi", "recording");
  for (const std::string& target : {disk / "nowhere/film.avi", memory / "nowhere/film.avi"}) {
    const bw::Status moved = bw::move_file(memory / "film.avi", target);
    EXPECT_FALSE(moved) << target;
    EXPECT_NE(moved.error.find("Datei oder Ordner nicht vorhanden"), std::string::npos) << moved.error;
    EXPECT_EQ(read_file(memory / "film.avi"), "recording");
  }
}

// The mask drops the file type bits, so 0100644 becomes 0644. A path that cannot be examined gives
// 0, which matches none of the rights expected below.
mode_t rights_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WholeFiles, WriteAndCopyReplaceWholeOrLeaveEverythingAsItWas) {
  ScratchDir dir;
  write_file(dir / "list", "old");
  ASSERT_TRUE(bw::write_text_file(dir / "list", "new\n"));
  EXPECT_EQ(read_file(dir / "list"), "new\n");
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(rights_of(dir / "list"), 0666 & ~mask);
  ASSERT_TRUE(bw::write_text_file(dir / "secret", "x", bw::FileRights::owner_only));
  EXPECT_EQ(rights_of(dir / "secret"), 0600u);

  write_file(dir / "copy", "older copy");
  ASSERT_TRUE(bw::copy_file_to(dir / "list", dir / "copy"));
  EXPECT_EQ(read_file(dir / "copy"), "new\n");
  EXPECT_EQ(read_file(dir / "list"), "new\n");

  bw::test::make_dirs(dir / "folder");
  const bw::Status written = bw::write_text_file(dir / "folder", "x");
  EXPECT_EQ(written.error, "Fehler beim Schreiben von " + dir / "folder" + " (Ist ein Ordner).");
  const bw::Status copied = bw::copy_file_to(dir / "list", dir / "nowhere/copy");
  EXPECT_EQ(copied.error, "Fehler beim Kopieren von " + dir / "list" + " nach " + dir / "nowhere/copy" +
                              " (Datei oder Ordner nicht vorhanden).");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"copy", "folder", "list", "secret"}));
  EXPECT_TRUE(list_dir(dir / "folder").empty());
}

TEST(WholeFiles, ReadGivesTheContentOrAMessage) {
  ScratchDir dir;
  write_file(dir / "text", std::string("a\0b\n", 4));
  EXPECT_EQ(*bw::read_text_file(dir / "text"), std::string("a\0b\n", 4));
  EXPECT_EQ(bw::read_text_file(dir / "missing").error,
            "Fehler beim Lesen von " + dir / "missing" + " (Datei oder Ordner nicht vorhanden).");
  EXPECT_EQ(bw::read_text_file(dir.path()).error, "Fehler beim Lesen von " + dir.path() + " (Ist ein Ordner).");
}

}  // namespace

namespace {

TEST(WriteTextFile, MakesOrReplacesTheFileAndReportsWhatStopsIt) {
  ScratchDir dir;
  EXPECT_TRUE(bw::make_folder(dir / "web"));
  EXPECT_TRUE(bw::make_folder(dir / "web"));  // already there
  EXPECT_TRUE(bw::write_text_file(dir / "web/page.html", "old, longer text"));
  EXPECT_TRUE(bw::write_text_file(dir / "web/page.html", "neu ß"));
  EXPECT_EQ(read_file(dir / "web/page.html"), "neu ß");

  // Only the last folder is made.
  EXPECT_EQ(bw::make_folder(dir / "a/b").error,
            "Fehler beim Anlegen des Ordners " + dir / "a/b" + " (Datei oder Ordner nicht vorhanden).");
  write_file(dir / "file", "");
  EXPECT_EQ(bw::make_folder(dir / "file").error,
            "Fehler beim Anlegen des Ordners " + dir / "file" + " (Datei oder Ordner besteht bereits).");
  EXPECT_EQ(bw::write_text_file(dir / "web", "x").error,
            "Fehler beim Schreiben von " + dir / "web" + " (Ist ein Ordner).");
}

TEST(MakeFolders, MakesTheMissingFoldersAboveTooAndStopsAtAFile) {
  ScratchDir dir;
  EXPECT_TRUE(bw::make_folders(dir / ".local/share/applications/"));
  EXPECT_TRUE(bw::is_folder(dir / ".local/share/applications"));
  EXPECT_TRUE(bw::make_folders(dir / ".local/share/applications"));  // already there
  write_file(dir / "file", "");
  EXPECT_EQ(bw::make_folders(dir / "file/a/b").error,
            "Fehler beim Anlegen des Ordners " + dir / "file/a" + " (Ist kein Ordner).");
}

TEST(RemoveIfFile, RemovesFilesAndLinksToThemOnlyAndSaysWhenRefused) {
  ScratchDir dir;
  write_file(dir / "file", "data");
  write_file(dir / "target", "data");
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  bw::test::make_dirs(dir / "folder");
  EXPECT_TRUE(bw::remove_if_file(dir / "file"));
  EXPECT_TRUE(bw::remove_if_file(dir / "link"));
  EXPECT_TRUE(bw::remove_if_file(dir / "folder"));
  EXPECT_TRUE(bw::remove_if_file(dir / "missing"));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"folder", "target"}));
  // A file the system keeps, for root too.
  EXPECT_FALSE(bw::remove_if_file("/proc/self/status"));
}

}  // namespace
