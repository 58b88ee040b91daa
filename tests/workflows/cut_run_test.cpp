#include "workflows/cut_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/process.h"
#include "frame/settings.h"
#include "frame/state.h"
#include "support/recordings.h"
#include "support/cutlists.h"
#include "support/support.h"

namespace bw {
namespace {

using test::cutlist_text;
using test::cutlist_with_frames;
using test::exists;
using test::list_dir;
using test::read_file;
using test::run_bramwelder;
using test::ScratchDir;
using test::TestHome;
using test::write_file;

// REC, REC_HD and AC3 are names from one broadcast and differ after ".mpg."; OTHER is another
// broadcast. "Film" sorts before "Serie", which the numbered cutsel list relies on.
const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.avi";
const std::string REC_HD = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HD.avi";
const std::string AC3 = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HD.ac3";
const std::string OTHER = "Serie_24.02.02_21-00_zdf_45_TVOON_DE.mpg.mp4";

// ffmpeg that cannot be started makes the cutter fail in its first step.
const std::vector<std::pair<std::string, std::string>> BROKEN_FFMPEG{{"ffmpeg", "/nonexistent/ffmpeg"}};

// The text before TVOON_DE decides whether two names belong to one broadcast, and upper and lower
// case differ. A name without that mark still matches: "film.avi" equals what stands before the
// mark in "film.aviTVOON_DE.x", but "film.avi.x" has no mark and is another recording. An empty
// name never counts as a fit.
TEST(CutlistFit, OwnBroadcastOrOther) {
  const struct {
    std::string moviefile, apply_to_file;
    CutlistFit fit;
  } cases[] = {
      {REC, REC, CutlistFit::own},
      {REC, REC_HD, CutlistFit::same_broadcast},
      {REC, "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi", CutlistFit::same_broadcast},
      {REC, "", CutlistFit::other},
      {REC, OTHER, CutlistFit::other},
      {REC, "film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.avi", CutlistFit::other},
      {"film.avi", "film.aviTVOON_DE.x", CutlistFit::same_broadcast},
      {"film.avi", "film.avi.x", CutlistFit::other},
  };
  // The label is the cutlist's name, because most rows share the same recording.
  for (const auto& c : cases) EXPECT_EQ(cutlist_fit(c.moviefile, c.apply_to_file), c.fit) << c.apply_to_file;
}

TEST(StoreCut, ShortensWithoutReplacingAndMovesSourcesToTrash) {
  TestHome home;
  Config config = home.config();
  write_file(home.uncut(REC), "recording");
  write_file(home.uncut(REC + ".cutlist"), "cutlist");
  write_file(home.uncut(AC3), "sound");
  // This file already holds the shortened name, so the new cut has to move aside to a numbered
  // one.
  write_file(home.cut("Film_24.01.01_20-15_ard_90.mkv"), "an earlier cut");
  const std::string cut_file = home.cut("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ-cut.mkv");
  write_file(cut_file, "cut video");
  // The list is global and keeps entries from earlier tests in the same process; without this the
  // size check below would depend on which tests ran before.
  cutvideos.clear();

  testing::internal::CaptureStdout();
  const std::string name = store_cut(config, REC, REC + ".cutlist", cut_file);
  const std::string out = testing::internal::GetCapturedStdout();

  // Shortening drops everything from _TVOON_DE on, including "-cut". The result,
  // Film_24.01.01_20-15_ard_90.mkv, is taken, so ".1" goes in before the extension.
  EXPECT_EQ(name, home.cut("Film_24.01.01_20-15_ard_90.1.mkv"));
  EXPECT_EQ(out, "Erfolgreich geschnittene Datei: Film_24.01.01_20-15_ard_90.1.mkv\n");
  EXPECT_EQ(read_file(name), "cut video");
  EXPECT_EQ(read_file(home.cut("Film_24.01.01_20-15_ard_90.mkv")), "an earlier cut");
  ASSERT_EQ(cutvideos.size(), 1u);
  // The entry must carry the final path, not the "-cut" path that was passed in, which no longer
  // exists after the renaming.
  EXPECT_EQ(cutvideos[0].cut_path, name);
  EXPECT_EQ(cutvideos[0].recording, REC);
  EXPECT_EQ(cutvideos[0].cutlist, REC + ".cutlist");
  EXPECT_EQ(list_dir(home.uncut()), std::vector<std::string>{});
  // The AC3 was not passed to store_cut; it goes to the trash because its name is the companion
  // name of REC.
  EXPECT_EQ(list_dir(home.trash()), (std::vector<std::string>{AC3, REC, REC + ".cutlist"}));
  EXPECT_EQ(read_file(home.trash(REC)), "recording");
}

TEST(StoreCut, KeepsNameWhenRenamingIsOffAndLeavesForeignCompanion) {
  TestHome home;
  Config config = home.config();
  // With renaming off, the cut file keeps the path it was passed with, and that same path is
  // returned and recorded.
  config.setvalue("general", "rename_cut", false);
  const std::string rec = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi";  // plain AVI: no companion of its own
  write_file(home.uncut(rec), "recording");
  write_file(home.uncut("list.cutlist"), "cutlist");
  // Same broadcast, but this sound belongs to the HQ or HD file, so it has to stay in the uncut
  // folder when the plain AVI is stored.
  write_file(home.uncut(AC3), "sound");
  const std::string cut_file = home.cut("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg-cut.mkv");
  write_file(cut_file, "cut video");
  cutvideos.clear();

  testing::internal::CaptureStdout();
  EXPECT_EQ(store_cut(config, rec, "list.cutlist", cut_file), cut_file);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(list_dir(home.uncut()), std::vector<std::string>{AC3});
  EXPECT_EQ(list_dir(home.trash()), (std::vector<std::string>{rec, "list.cutlist"}));
  ASSERT_EQ(cutvideos.size(), 1u);
  EXPECT_EQ(cutvideos[0].cut_path, cut_file);
}

TEST(Clean, RemovesOnlyKeyFrameLists) {
  TestHome home;
  Config config = home.config();
  // Two of these names end in .kf.txt and must go. The .bak name merely contains that text, so a
  // search anywhere in the name would wrongly delete it.
  for (const auto* name : {"x.kf.txt", "x.kf.txt.bak", "a.avi.ffindex_track00.kf.txt", "a.avi"})
    write_file(home.uncut(name), "");
  // A folder with a matching ending must survive, so the name alone is not enough to delete an
  // entry.
  test::make_dirs(home.uncut("folder.kf.txt"));
  testing::internal::CaptureStdout();
  clean(config);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(list_dir(home.uncut()), (std::vector<std::string>{"a.avi", "folder.kf.txt", "x.kf.txt.bak"}));
}

// Runs that end before the cutter: every file stays where it was.
TEST(CutCommand, BranchesWithoutACutLeaveEverythingInPlace) {
  // Each pair is a start and a duration in seconds. This cutlist names REC, so the rows that use
  // it fail because of a missing or outside file, not a wrong fit.
  const std::string fit = cutlist_text(REC, {{1.0, 2.0}});
  const struct {
    std::string what;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> files;
    std::string out;
  } cases[] = {
      {"both names, cutlist missing", {"cut", REC, "missing.cutlist"}, {{REC, ""}}, "Datei nicht gefunden\n\n"},
      {"both names, recording outside", {"cut", "../" + REC, REC + ".cutlist"}, {{REC + ".cutlist", fit}},
       "Datei nicht gefunden\n\n"},
      {"recording named, missing", {"cut", REC}, {{REC_HD + ".cutlist", fit}},
       "Schneiden: Keine Filmdateien mit passenden Cutlists gefunden\n\n"},
      {"nothing to cut", {"cut"}, {{REC, ""}, {"notes.txt", ""}},
       "Schneiden: Keine Filmdateien mit passenden Cutlists gefunden\n\n"},
      {"cutlist of another recording", {"cut"}, {{REC, ""}, {REC + ".cutlist", cutlist_text(OTHER, {{1, 2}})}},
       "Fehler: Cutlist passt nicht zur Filmdatei\n\n\n"},
      {"cutlist without ApplyToFile", {"cut", REC, "x.cutlist"},
       {{REC, ""}, {"x.cutlist", cutlist_text("", {})}}, "Fehler: Cutlist passt nicht zur Filmdatei\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHome home;
    for (const auto& [name, content] : c.files) write_file(home.uncut(name), content);
    // Added in every row but left out of the expected names below: the key-frame list is removed
    // even when nothing was cut.
    write_file(home.uncut(REC + ".ffindex_track00.kf.txt"), "0\n");
    const auto result = home.run(c.words);
    // These refusals are reported in the output; the exit status stays 0.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    std::vector<std::string> expected;
    for (const auto& file : c.files) expected.push_back(file.first);
    // The rows list their files in any order, while the folder listing comes back sorted by name.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(home.uncut()), expected);
    EXPECT_EQ(list_dir(home.trash()), std::vector<std::string>{});
  }
}

TEST(CutCommand, DamagedCutlistIsReportedAndKept) {
  TestHome home;
  write_file(home.uncut(REC), "");
  // The last argument announces two cuts while one is given. Sections count from 0, so Cut0 is
  // there and Cut1 is the one the message must name.
  write_file(home.uncut(REC + ".cutlist"), cutlist_text(REC, {{1, 2}}, 2));  // Cut1 missing
  const auto result = home.run({"cut"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Fehler in Cutlist: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Cut1"), std::string::npos) << result.out;
  // The start line must be absent: the cutlist is refused before the cutter begins.
  EXPECT_EQ(result.out.find("Schneide: "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 3), "\n\n\n");
  EXPECT_EQ(list_dir(home.uncut()), (std::vector<std::string>{REC, REC + ".cutlist"}));
}

TEST(CutCommand, FailedCutLeavesRecordingAndCutlist) {
  TestHome home(BROKEN_FFMPEG);
  write_file(home.uncut(REC), "not really a video");
  write_file(home.uncut(AC3), "");
  write_file(home.uncut(REC + ".cutlist"), cutlist_text(REC, {{1, 2}}));
  const auto result = home.run({"cut", REC});
  EXPECT_EQ(result.status, 0) << result.err;
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with the start line.
  EXPECT_EQ(result.out.rfind("Schneide: " + REC + "\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("\nFehler: "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 3), "\n\n\n");
  // The companion sound must stay as well, since a later attempt needs it together with the
  // recording.
  EXPECT_EQ(list_dir(home.uncut()), (std::vector<std::string>{AC3, REC, REC + ".cutlist"}));
  EXPECT_EQ(list_dir(home.trash()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{});
}

// With no cutlist of its own, the recording is tried with both cutlists of its broadcast. The
// first is refused and the run still goes on to the second.
TEST(CutCommand, RecordingWithoutOwnCutlistIsCutOncePerBroadcastCutlist) {
  TestHome home(BROKEN_FFMPEG);
  write_file(home.uncut(REC), "");
  // Sorted by name: the HD cutlist comes before the plain one.
  write_file(home.uncut("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi.cutlist"),
             cutlist_text("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi", {{1, 2}}));
  // The file name puts this cutlist in the broadcast, but its content names OTHER. It is therefore
  // picked by name and then refused by content.
  write_file(home.uncut(REC_HD + ".cutlist"), cutlist_text(OTHER, {{1, 2}}));
  const auto result = home.run({"cut", REC});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto mismatch = result.out.find("Fehler: Cutlist passt nicht zur Filmdatei\n\n");
  const auto attempt = result.out.find("Schneide: " + REC + "\n");
  EXPECT_NE(mismatch, std::string::npos) << result.out;
  EXPECT_NE(attempt, std::string::npos) << result.out;
  // The order follows from byte-wise sorting: after the common "mpg." the "H" of HD comes before
  // the "a" of avi.
  EXPECT_LT(mismatch, attempt) << result.out;
}

TEST(CutselCommand, OnlyAnExactNumberChooses) {
  const std::string listing =
      "Wählen Sie eine Datei zum Schneiden aus:\n\n(1) " + REC + "\n(2) " + OTHER + "\n\nEingabe (Ziffer): ";
  // With two entries, just the texts "1" and "2" choose. "0" and "3" are out of range; the others
  // would pass a lenient number parser, apart from the empty answer, so the text itself has to
  // match.
  for (const std::string answer : {"0", "01", " 1", "", "3", "1 ", "+1"}) {
    SCOPED_TRACE("answer '" + answer + "'");
    TestHome home;
    write_file(home.uncut(REC), "");
    write_file(home.uncut(REC + ".cutlist"), cutlist_text(REC, {{1, 2}}));
    write_file(home.uncut(OTHER), "");
    write_file(home.uncut(OTHER + ".cutlist"), cutlist_text(OTHER, {{1, 2}}));
    const auto result = home.run({"cutsel"}, answer + "\n");
    EXPECT_EQ(result.status, 0) << result.err;
    // The message follows the prompt on the same line because piped input is not echoed.
    EXPECT_EQ(result.out, listing + "Keine Datei zum Schneiden ausgewählt.\n\n");
    EXPECT_EQ(list_dir(home.uncut()).size(), 4u);
  }
}

TEST(CutselCommand, ChosenNumberCutsThatPairOnly) {
  TestHome home(BROKEN_FFMPEG);
  write_file(home.uncut(REC), "");
  write_file(home.uncut(REC + ".cutlist"), cutlist_text(REC, {{1, 2}}));
  write_file(home.uncut(OTHER), "");
  write_file(home.uncut(OTHER + ".cutlist"), cutlist_text(OTHER, {{1, 2}}));
  const auto result = home.run({"cutsel"}, "2\n");
  EXPECT_EQ(result.status, 0) << result.err;
  // Entry 2 is OTHER. The error right after its start line comes from the broken ffmpeg and shows
  // that the cutter was really reached with this pair.
  EXPECT_NE(result.out.find("Eingabe (Ziffer): \nSchneide: " + OTHER + "\nFehler: "), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Schneide: " + REC), std::string::npos) << result.out;
}

TEST(CutselCommand, NothingToChooseAndEndOfInput) {
  TestHome home;
  // A recording without a cutlist is not offered, so the run ends without a prompt.
  write_file(home.uncut(REC), "");
  auto result = home.run({"cutsel"});
  EXPECT_EQ(result.out, "Keine ungeschnittenen Dateien mit Cutlist gefunden.\n\n");

  write_file(home.uncut(REC + ".cutlist"), cutlist_text(REC, {{1, 2}}));
  result = home.run({"cutsel"});  // the terminal input ends at the prompt
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Eingabe (Ziffer): Keine Datei zum Schneiden ausgewählt.\n\n"), std::string::npos)
      << result.out;
}


TEST(RealCut, WholeFolderShortensNameBesideAnEarlierCut) {
  TestHome home;
  const std::string rec = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  test::make_tv_recording(home.uncut(rec), "aac", "mp4");
  write_file(home.uncut(rec + ".cutlist"), cutlist_with_frames(rec));
  write_file(home.cut("Film_24.01.01_20-15_ard_90.mkv"), "an earlier cut");

  const auto result = home.run({"cut"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Schneide: " + rec + "\n", 0), 0u) << result.out;
  const std::string tail = "Erfolgreich geschnittene Datei: Film_24.01.01_20-15_ard_90.1.mkv\n\n\n";
  ASSERT_GE(result.out.size(), tail.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << result.out;

  EXPECT_EQ(list_dir(home.cut()),
            (std::vector<std::string>{"Film_24.01.01_20-15_ard_90.1.mkv", "Film_24.01.01_20-15_ard_90.mkv"}));
  EXPECT_EQ(read_file(home.cut("Film_24.01.01_20-15_ard_90.mkv")), "an earlier cut");
  // The cutlist keeps two parts with 150 frames in all, which is 6 s at 25 frames/s. The tolerance
  // allows for sound and picture not ending at exactly the same moment.
  EXPECT_NEAR(test::probe_duration(home.cut("Film_24.01.01_20-15_ard_90.1.mkv")), 6.0, 0.5);
  EXPECT_EQ(list_dir(home.uncut()), std::vector<std::string>{});  // key-frame lists gone too
  EXPECT_EQ(list_dir(home.trash()), (std::vector<std::string>{rec, rec + ".cutlist"}));
}

// An HQ recording, or its Matroska conversion, goes to the trash with the AC3 sound it was cut with.
TEST(RealCut, NamedHqRecordingTakesItsCompanionToTheTrash) {
  for (const std::string container : {"avi", "mkv"}) {
    SCOPED_TRACE(container);
    TestHome home;
    const std::string rec = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ." + container;
    // The cutlist was made for the HD file of the same broadcast: its seconds count.
    const std::string cutlist = REC_HD + ".cutlist";
    if (container == "avi") {
      test::make_tv_recording(home.uncut(rec), "libmp3lame", "avi");
    } else {  // as "bramwelder convert" makes it
      const std::string avi = home.uncut("recording.avi");
      test::make_tv_recording(avi, "libmp3lame", "avi");
      const auto remuxed = run_capture({"mkvmerge", "-q", "-o", home.uncut(rec), avi});
      ASSERT_TRUE(remuxed && remuxed->status == 0);
      std::filesystem::remove(avi);
    }
    test::make_ac3_track(home.uncut(AC3));
    write_file(home.uncut(cutlist), cutlist_with_frames(REC_HD));
    write_file(home.uncut(OTHER), "");
    write_file(home.uncut(OTHER + ".cutlist"), cutlist_text(OTHER, {{1, 2}}));

    const auto result = home.run({"cut", rec, cutlist});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Erfolgreich geschnittene Datei: Film_24.01.01_20-15_ard_90.mkv\n\n\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{"Film_24.01.01_20-15_ard_90.mkv"});
    EXPECT_NEAR(test::probe_duration(home.cut("Film_24.01.01_20-15_ard_90.mkv")), 6.0, 0.5);
    EXPECT_EQ(test::audio_stream_count(home.cut("Film_24.01.01_20-15_ard_90.mkv")), 2);
    EXPECT_EQ(list_dir(home.uncut()), (std::vector<std::string>{OTHER, OTHER + ".cutlist"}));
    EXPECT_EQ(list_dir(home.trash()), (std::vector<std::string>{AC3, cutlist, rec}));
  }
}

// A trash folder that cannot take the recording after its cut: the cut stands, the
// recording stays with its cutlist, the user learns why and what to do, and the
// run ends as after any cut (its key-frame lists gone).
TEST(RealCut, RecordingTheTrashCannotTakeStaysWithItsCutlist) {
  TestHome home;
  const std::string rec = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  test::make_tv_recording(home.uncut(rec), "aac", "mp4");
  write_file(home.uncut(rec + ".cutlist"), cutlist_with_frames(rec));
  // A folder of the recording's name in the trash: no file can be moved in its place, not even by root.
  test::make_dirs(home.trash(rec + "/kept"));

  const auto result = home.run({"cut", rec});
  const auto folder = [](std::string path) { return path.substr(0, path.find_last_not_of('/') + 1); };
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("unerwarteter Fehler"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("Erfolgreich geschnittene Datei: Film_24.01.01_20-15_ard_90.mkv\n"
                            "Fehler beim Verschieben von " + home.uncut(rec) + " nach " + home.trash(rec) + " ("),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Die Aufnahme " + rec + " bleibt mit ihrer Cutlist im Ordner " + folder(home.uncut()) +
                            ", und jeder weitere Lauf schneidet sie erneut: schaffen Sie im Papierkorb " +
                            folder(home.trash()) + " Platz oder Schreibrecht, oder verschieben Sie beide selbst.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(list_dir(home.cut()), std::vector<std::string>{"Film_24.01.01_20-15_ard_90.mkv"});
  EXPECT_EQ(list_dir(home.uncut()), (std::vector<std::string>{rec, rec + ".cutlist"}));  // no key-frame lists
  EXPECT_EQ(list_dir(home.trash()), std::vector<std::string>{rec});
}

// A join that reports success without writing the cut file must not cost the recording.
TEST(RealCut, MissingCutFileKeepsTheSources) {
  ScratchDir tools;
  const std::string mkvmerge = tools / "mkvmerge";
  TestHome home({{"mkvmerge", mkvmerge}});
  write_file(mkvmerge, "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in " + home.cut() +
                           "*) exit 1;; esac; done\nexec mkvmerge \"$@\"\n");
  // The script must be executable, or the run would fail at starting the program and never reach
  // the check for the cut file.
  std::filesystem::permissions(mkvmerge, std::filesystem::perms::owner_all);
  const std::string rec = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  test::make_tv_recording(home.uncut(rec), "aac", "mp4");
  write_file(home.uncut(rec + ".cutlist"), cutlist_with_frames(rec));

  const auto result = home.run({"cut", rec});
  EXPECT_EQ(result.status, 0) << result.err;
  // The path in the message is the working name with "-cut", because the check comes before any
  // renaming.
  EXPECT_NE(result.out.find("\nFehler: Geschnittene Datei nicht gefunden: " +
                            home.cut("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg-cut.mkv") + "\n\n\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Erfolgreich"), std::string::npos) << result.out;
  EXPECT_EQ(list_dir(home.uncut()), (std::vector<std::string>{rec, rec + ".cutlist"}));
  EXPECT_EQ(list_dir(home.trash()), std::vector<std::string>{});
}

}  // namespace
}  // namespace bw
