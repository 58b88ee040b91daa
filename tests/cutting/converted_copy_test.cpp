// The converted copies: which recordings get a Matroska copy, the muxer's
// command line, and the lines the run prints.
#include "cutting/converted_copy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::make_dirs;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// An uncut and a converted folder, and a stand-in "mkvmerge" first on the search path
// that logs its arguments and ends with the given status.
struct ConvertFolders {
  ScratchDir dir;
  Config config;
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  explicit ConvertFolders(int muxer_status = 0, bool with_muxer = true) {
    make_dirs(dir / "decoded");
    make_dirs(dir / "converted");
    make_dirs(dir / "bin");
    config.setvalue("general", "folder_uncut_avis", dir / "decoded");
    config.setvalue("general", "folder_converted_avis", dir / "converted");
    if (with_muxer) {
      write_file(dir / "bin/mkvmerge", "#!/bin/sh\necho \"$*\" >> '" + dir / "runs" + "'\necho part > \"$3\"\nexit " +
                                           std::to_string(muxer_status) + "\n");
      ::chmod((dir / "bin/mkvmerge").c_str(), 0755);
    }
    ::setenv("PATH", (dir / "bin").c_str(), 1);
  }
  ~ConvertFolders() { ::setenv("PATH", saved_path.c_str(), 1); }

  std::string run(const std::optional<std::string>& moviefile) {
    testing::internal::CaptureStdout();
    convert_recordings(config, moviefile);
    return testing::internal::GetCapturedStdout();
  }
  std::string runs() { return exists(dir / "runs") ? read_file(dir / "runs") : ""; }
  std::string muxer_line(const std::string& name, const std::string& converted) {
    return "-q -o " + dir / "converted" + "/" + converted + ".part " + dir / "decoded" + "/" + name + "\n";
  }
};

TEST(ConvertRun, ConvertsEveryAviOfTheListingOncePerPair) {
  ConvertFolders folders;
  for (const char* name :
       {"A_TVOON_DE.mpg.avi", "B_TVOON_DE.mpg.avi", "B_TVOON_DE.mpg.avi.cutpoints", "C_TVOON_DE.mpg.HQ.avi",
        "C_TVOON_DE.mpg.avi.cutlist", "C_TVOON_DE.mpg.HD.avi.cutlist", "D_TVOON_DE.mpg.mp4"})
    write_file(folders.dir / (std::string("decoded/") + name), "x");

  for (const std::optional<std::string>& all : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ::unlink((folders.dir / "runs").c_str());
    for (const auto& copy : test::list_dir(folders.dir / "converted"))
      ::unlink((folders.dir / "converted/" + copy).c_str());
    EXPECT_EQ(folders.run(all),
              "Konvertiere: A_TVOON_DE.mpg.avi\nKonvertiere: B_TVOON_DE.mpg.avi\nKonvertiere: "
              "C_TVOON_DE.mpg.HQ.avi\nKonvertiere: C_TVOON_DE.mpg.HQ.avi\n\n");
    EXPECT_EQ(folders.runs(), folders.muxer_line("A_TVOON_DE.mpg.avi", "A_TVOON_DE.mpg.mkv") +
                                  folders.muxer_line("B_TVOON_DE.mpg.avi", "B_TVOON_DE.mpg.mkv") +
                                  folders.muxer_line("C_TVOON_DE.mpg.HQ.avi", "C_TVOON_DE.mpg.HQ.mkv") +
                                  folders.muxer_line("C_TVOON_DE.mpg.HQ.avi", "C_TVOON_DE.mpg.HQ.mkv"));
  }
}

TEST(ConvertRun, NamedRecordingOnlyWhenPresentAviAndNotYetConverted) {
  ConvertFolders folders;
  write_file(folders.dir / "decoded/X.mpg.HQ.avi", "x");
  write_file(folders.dir / "decoded/Y.mpg.HD.avi", "x");
  write_file(folders.dir / "decoded/Z.mpg.mp4", "x");
  write_file(folders.dir / "converted/X.mpg.HQ.mkv", "copy");
  const std::string nothing = "Keine Datei(en) zum Konvertieren gefunden.\n\n";
  // A name leading out of the uncut folder would put its copy beside the converted folder, over a user's file.
  write_file(folders.dir / "W.mpg.avi", "outside");
  write_file(folders.dir / "W.mpg.mkv", "the user's file");
  for (const char* name : {"X.mpg.HQ.avi", "Z.mpg.mp4", "missing.avi", "../W.mpg.avi", "../decoded/Y.mpg.HD.avi"})
    EXPECT_EQ(folders.run(name), nothing) << name;
  EXPECT_EQ(folders.runs(), "");
  EXPECT_EQ(folders.run("Y.mpg.HD.avi"), "Konvertiere: Y.mpg.HD.avi\n\n");
  EXPECT_EQ(folders.runs(), folders.muxer_line("Y.mpg.HD.avi", "Y.mpg.HD.mkv"));
  EXPECT_EQ(read_file(folders.dir / "converted/X.mpg.HQ.mkv"), "copy");
}

TEST(ConvertRun, FailedOrMissingMuxerIsReportedAndTheRunGoesOn) {
  {
    ConvertFolders folders(1);
    write_file(folders.dir / "decoded/a.avi", "x");
    write_file(folders.dir / "decoded/b.avi", "x");
    EXPECT_EQ(folders.run(std::nullopt),
              "Konvertiere: a.avi\nFehler beim Konvertieren!\nKonvertiere: b.avi\nFehler beim Konvertieren!\n\n");
    EXPECT_TRUE(test::list_dir(folders.dir / "converted").empty()) << "a partial copy left";
  }
  {
    ConvertFolders folders(0, false);
    write_file(folders.dir / "decoded/a.avi", "x");
    EXPECT_EQ(folders.run("a.avi"), "Fehler beim Konvertieren!\n\n");
  }
}

TEST(ConvertRun, ConvertedNameReplacesEveryAvi) {
  EXPECT_EQ(converted_name("a.avi.b.avi"), "a.mkv.b.mkv");
  EXPECT_EQ(converted_name("X_TVOON_DE.mpg.HQ.avi"), "X_TVOON_DE.mpg.HQ.mkv");
  EXPECT_EQ(converted_name("D.mp4"), "D.mp4");
}

TEST(ConvertRun, ConvertedCopyPathChangesOnlyTheName) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"X_TVOON_DE.mpg.HQ.avi", "/c.avi/X_TVOON_DE.mpg.HQ.mkv"},
      {"D_TVOON_DE.mpg.mp4", "/c.avi/D_TVOON_DE.mpg.mkv"},
      {"a.mp4.b.mp4", "/c.avi/a.mkv.b.mkv"},
      {"Filmavi", std::nullopt},
      {"D.mpg.mkv", std::nullopt},
  };
  for (const auto& [recording, path] : cases) EXPECT_EQ(converted_copy_path("/c.avi", recording), path) << recording;
}

TEST(ConvertedCopy, SourcePathOfTheCutterReplacesFolderAndEveryAvi) {
  EXPECT_EQ(converted_source_path("/otr/decoded/a.avi.HQ.avi", "/otr/decoded", "/otr/converted"),
            "/otr/converted/a.mkv.HQ.mkv");
  EXPECT_EQ(converted_source_path("/otr/decoded/F.mpg.HQ.mp4", "/otr/decoded", "/otr/converted"),
            "/otr/converted/F.mpg.HQ.mp4");
}

}  // namespace
}  // namespace bw
