// The cut check after cutting: its windows and player choice as tables, then
// whole checks against stand-in players on a fast clock, the real cut run
// through the binary, and one real cvlc that ends by itself.
#include "playback/postview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "frame/state.h"
#include "playback/playback.h"
#include "support/cutlists.h"
#include "support/player_stand_ins.h"
#include "support/players.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::list_dir;
using test::read_file;
using test::ScratchDir;
using test::write_file;
using Names = std::vector<std::string>;

// Tables for the window arithmetic, in microseconds. The first window runs from 0 for half the
// delay, each joint gets a window from one delay before it to half a delay after it, and the last
// starts one delay before the total length. An end of 0 stands for the end of the file.
TEST(CheckWindows, FirstHalfWindowEachJointAndTheEnd) {
  struct Case {
    std::int64_t delay;
    std::vector<double> durations;
    std::vector<ViewingWindow> windows;
  };
  // Worked through for the second case, delay 15: the joint lies at 600.5 s, so its window is
  // 600.5 - 15 = 585.5 s to 600.5 + 7.5 = 608 s. The parts add up to 1800.75 s, so the last window
  // starts at 1785.75 s. Windows may overlap, as in the last case, where the final one starts
  // before the joint's has ended.
  const Case cases[] = {
      {8, {12.5}, {{0, 4'000'000}, {4'500'000, 0}}},
      {15, {600.5, 1200.25}, {{0, 7'500'000}, {585'500'000, 608'000'000}, {1'785'750'000, 0}}},
      // A joint less than one window into the file keeps its negative start.
      {15, {10, 300, 20}, {{0, 7'500'000}, {-5'000'000, 17'500'000}, {295'000'000, 317'500'000}, {315'000'000, 0}}},
      {20, {10, 300, 20}, {{0, 10'000'000}, {-10'000'000, 20'000'000}, {290'000'000, 320'000'000}, {310'000'000, 0}}},
      // Beyond 32 bits of microseconds (a film of more than 35 minutes).
      {30, {3000.0, 1.5}, {{0, 15'000'000}, {2'970'000'000, 3'015'000'000}, {2'971'500'000, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_windows(c.durations, c.delay), c.windows) << c.delay;
}

// The setting holds one or two player words. With markers the first word counts; without them an
// HQ, HD or mp4 recording takes the second word, if there is one. Each player has its own option
// for the marker file, and the cut file comes last.
TEST(CheckPlayer, SettingRecordingNameAndMarkersChooseTheCommandLine) {
  const std::string cut = "/otr/cut/Film.mkv", srt = "/otr/cut/Film.mkv.srt";
  const Names omx{"omxplayer", "--win", "0,0,1023,575", "--aspect-mode", "Letterbox", cut};
  const Names omx_srt{"omxplayer", "--win", "0,0,1023,575", "--aspect-mode", "Letterbox", "--subtitles", srt, cut};
  // --play-and-exit makes VLC end with the film; without it VLC would stay open after the last
  // window, whose end is the end of the file.
  const Names vlc{"cvlc", "-f", "--dbus", "--play-and-exit", cut};
  const Names vlc_srt{"cvlc", "-f", "--dbus", "--play-and-exit", "--sub-file", srt, cut};
  const Names mplayer_srt{"mplayer", "-slave", "-xy", "1024", "-geometry", "0%:0%", "-nolirc", "-really-quiet",
                          "-osdlevel", "3", "-msglevel", "global=4", "-sub", srt, cut};
  const Names mplayer{"mplayer", "-slave", "-xy", "1024", "-geometry", "0%:0%", "-nolirc", "-really-quiet",
                      "-osdlevel", "3", "-msglevel", "global=4", cut};
  struct Case {
    std::string setting, recording;
    bool srt;
    Names argv;
  };
  // An empty second word is still a second word: "vlc," with an HQ recording gives omxplayer and
  // not vlc. The tag counts anywhere in the name, as "Film.HQ.mp4.avi" shows, not just before the
  // extension.
  const Case cases[] = {
      {"mplayer,omxplayer", "Film.mpg.mp4", false, omx},        // one part: the second word
      {"mplayer,omxplayer", "Film.mpg.mp4", true, mplayer_srt},  // markers keep the first
      {"vlc,omxplayer", "Film.mpg.avi", false, vlc},
      {"vlc,omxplayer", "Film.mpg.avi", true, vlc_srt},
      {"vlc,omxplayer", "Film.mpg.HQ.avi", false, omx},
      {"vlc,omxplayer", "Film.mpg.HD.avi", false, omx},
      {"vlc,omxplayer", "Film.mpg.HD.avi", true, vlc_srt},
      {"vlc,omxplayer", "Film.HQ.mp4.avi", false, omx},
      {"mplayer", "Film.mpg.HQ.avi", false, mplayer},             // one word: no second
      {"omxplayer", "Film.mpg.avi", true, omx_srt},
      {"mpv", "Film.mpg.avi", false, omx},                        // an unknown word means omxplayer
      {"mplayer,mpv", "Film.mpg.HQ.avi", false, omx},
      {"vlc,", "Film.mpg.HQ.avi", false, omx},
  };
  for (const Case& c : cases) {
    const PlayerKind kind = check_player(c.setting, c.recording, c.srt);
    // Choice and command line are checked in one go; nullopt must leave out the subtitle option
    // together with its argument.
    EXPECT_EQ(check_command_line(kind, c.srt ? std::optional(srt) : std::nullopt, cut), c.argv)
        << c.setting << " " << c.recording << " " << c.srt;
  }
}

// The working folders of a check: the state a successful cut run leaves.
struct CheckFolders {
  ScratchDir dir;
  Config config;

  CheckFolders() {
    for (const char* folder : {"decoded", "cut", "trash", "converted"}) test::make_dirs(dir / folder);
    // The settings must name the same folders as the path helpers below, or the check would look
    // for its files elsewhere than the tests put them.
    config.setvalue("general", "folder_uncut_avis", dir / "decoded");
    config.setvalue("general", "folder_cut_avis", dir / "cut");
    config.setvalue("general", "folder_trash_avis", dir / "trash");
    config.setvalue("general", "folder_converted_avis", dir / "converted");
  }
  // Without a name the helpers give the folder itself, which is how the tests list or remove it.
  std::string uncut(const std::string& name = "") const { return dir / ("decoded/" + name); }
  std::string cut(const std::string& name = "") const { return dir / ("cut/" + name); }
  std::string trash(const std::string& name = "") const { return dir / ("trash/" + name); }
  std::string converted(const std::string& name = "") const { return dir / ("converted/" + name); }

  // The cut file of a recording: its name up to the first dot, with ".mkv".
  std::string cut_of(const std::string& recording) const { return cut(recording.substr(0, recording.find('.')) + ".mkv"); }

  // A cut of `recording` with parts of `durations` seconds.
  void cut_done(const std::string& recording, const std::vector<double>& durations, bool real_clip = false) {
    // After a cut the recording and its cutlist lie in the trash, from where a rejection fetches
    // the recording back.
    write_file(trash(recording), "recording");
    std::vector<std::pair<double, double>> parts;
    // Each part gets the same first value, 1.0; the seek positions expected below follow from the
    // durations alone. No durations give a cutlist without parts, which the check reports as
    // defective.
    for (double duration : durations) parts.emplace_back(1.0, duration);
    write_file(trash(recording + ".cutlist"), test::cutlist_text(recording, parts));
    if (real_clip)
      test::make_tv_recording(cut_of(recording), "aac", "mp4", 6);
    else
      write_file(cut_of(recording), "cut file");
    // The check takes its work from this global list, so several calls before one check() queue
    // several videos in that order.
    cutvideos.push_back({cut_of(recording), recording, recording + ".cutlist"});
  }

  // Runs the check of every cut video with `input` as standard input; its output.
  std::string check(const std::string& input) {
    // Must live until playvideos has returned, as the answers are read from it while the check
    // runs.
    const test::FedInput fed(input);
    testing::internal::CaptureStdout();
    playvideos(config);
    std::cout.flush();
    // The list is global: left filled, it would hand these videos to the next check as well. A
    // test that wants a second run has to save a copy first.
    cutvideos.clear();
    return testing::internal::GetCapturedStdout();
  }
};

// A check in the stand-in players, on a fast viewer clock to match theirs.
struct StandInCheck : CheckFolders {
  test::StandInPlayers players;
  test::ScopedEnv path{"PATH", players.path_with_bin().c_str()};
  test::ScopedEnv fast_pauses{"BRAMWELDER_CLOCK_SPEED", std::to_string(test::StandInPlayers::STAND_IN_SPEED).c_str()};

  StandInCheck(double file_seconds, const char* cut_player) : players(dir / "players", file_seconds) {
    config.setvalue("general", "cut_player", cut_player);
  }
};

// Ends without a line break, since the answer is typed behind it. Fed input is not echoed, so
// repeated questions follow each other directly in the captured output.
const std::string QUESTION =
    "Sind die Schnitte OK (j,n)?\nSollen die Schnitte erneut angezeigt werden (w)?\n"
    "Anzeige wiederholen mit neuem Zeitfenster (8,10,12,15,20,25,30)?\n\nEingabe: ";

TEST(Postviewer, ReplaysWithANewWindowLengthAndAcceptanceDeletesTheConvertedCopy) {
  StandInCheck f(330, "omxplayer");
  f.cut_done("Film.mpg.avi", {10, 300, 20});
  write_file(f.converted("Film.mpg.mkv"), "converted copy");

  // Six answers, six questions, but three showings. "x", "J" and " j" are no valid answers and
  // only bring the question again: case and leading blanks count. "20" replays with the new
  // length, "w" replays with the length last chosen, "j" accepts.
  const std::string out = f.check("x\nJ\n j\n20\nw\nj\n");

  EXPECT_EQ(out, "Schnitte anzeigen: " + f.cut("Film.mkv") + "\n" + QUESTION + QUESTION + QUESTION + QUESTION +
                     QUESTION + QUESTION + "\n");
  const std::string start = "omxplayer --win 0,0,1023,575 --aspect-mode Letterbox --subtitles " +
                            f.cut("Film.mkv.srt") + " " + f.cut("Film.mkv") + "\n";
  // With 20 s the joints at 10 s and 310 s and the end at 330 s give starts of -10, 290 and 310 s.
  // The first window starts at 0, where the player already is, so four windows make three seeks.
  const std::string window_20 = "setposition -10000000\nsetposition 290000000\nsetposition 310000000\n";
  EXPECT_EQ(f.players.log(), start + "setposition -5000000\nsetposition 295000000\nsetposition 315000000\n" + start +
                               window_20 + start + window_20);
  // Acceptance removes the converted copy and the marker file beside the cut, while the recording
  // and cutlist stay in the trash.
  EXPECT_EQ(list_dir(f.converted()), Names{});
  EXPECT_EQ(list_dir(f.cut()), Names{"Film.mkv"});
  EXPECT_EQ(list_dir(f.trash()), (Names{"Film.mpg.avi", "Film.mpg.avi.cutlist"}));
  // The length typed at the question holds for this check only; the setting keeps its value.
  EXPECT_EQ(f.config.get_int("general", "preview_delay"), 15);
}

TEST(Postviewer, RejectionBringsTheHdRecordingAndItsCompanionBack) {
  // Three parts mean markers, so the first word, mplayer, is taken although the recording is HD.
  StandInCheck f(330, "mplayer,omxplayer");
  const std::string rec = "Film.mpg.HD.avi";
  f.cut_done(rec, {10, 300, 20});
  write_file(f.trash("Film.mpg.HD.ac3"), "ac3");
  write_file(f.converted("Film.mpg.HD.mkv"), "converted copy");

  const std::string out = f.check("n\n");

  EXPECT_EQ(out, "Schnitte anzeigen: " + f.cut("Film.mkv") + "\n" + QUESTION + "Cutlist: " + rec +
                     ".cutlist\nSchnitte wurden nicht akzeptiert. Geschnittene Datei wird gelöscht.\n\n");
  EXPECT_EQ(f.players.log(), "mplayer -slave -xy 1024 -geometry 0%:0% -nolirc -really-quiet -osdlevel 3 -msglevel "
                           "global=4 -sub " + f.cut("Film.mkv.srt") + " " + f.cut("Film.mkv") +
                               "\nseek -5 2\nseek 295 2\nseek 315 2\n");
  // The sound file returns along with its recording. The cutlist stays in the trash, and the
  // converted copy, which acceptance would have deleted, is kept.
  EXPECT_EQ(list_dir(f.uncut()), (Names{"Film.mpg.HD.ac3", rec}));
  EXPECT_EQ(list_dir(f.cut()), Names{});
  EXPECT_EQ(list_dir(f.trash()), Names{rec + ".cutlist"});
  EXPECT_EQ(list_dir(f.converted()), Names{"Film.mpg.HD.mkv"});
}

TEST(Postviewer, FailedReturnOfTheRecordingKeepsTheCutFile) {
  StandInCheck f(12.5, "omxplayer");
  f.config.setvalue("general", "preview_delay", 8);
  f.cut_done("Film.mpg.avi", {12.5});
  // Without its target folder the move out of the trash must fail.
  std::filesystem::remove(f.uncut());

  const std::string out = f.check("n\n");

  EXPECT_NE(out.find("Fehler beim Verschieben von " + f.trash("Film.mpg.avi")), std::string::npos) << out;
  EXPECT_NE(out.find("Die geschnittene Datei bleibt erhalten: " + f.cut("Film.mkv") + "\n\n"), std::string::npos)
      << out;
  // A single part has no joint, hence no --subtitles, and its only seek goes to 12.5 - 8 = 4.5 s.
  EXPECT_EQ(f.players.log(), "omxplayer --win 0,0,1023,575 --aspect-mode Letterbox " + f.cut("Film.mkv") +
                               "\nsetposition 4500000\n");
  // The cut file may be deleted only once the recording is back; otherwise a failed move would
  // cost the user the result of the cut.
  EXPECT_EQ(list_dir(f.cut()), Names{"Film.mkv"});
  EXPECT_EQ(list_dir(f.trash()), (Names{"Film.mpg.avi", "Film.mpg.avi.cutlist"}));
}

TEST(Postviewer, GoneFilesDefectCutlistAndTheSettingSkipWithoutAPlayer) {
  StandInCheck f(10, "omxplayer");
  f.cut_done("Gone.mpg.avi", {5, 5});
  std::filesystem::remove(f.cut("Gone.mkv"));
  f.cut_done("Moved.mpg.avi", {5, 5});
  std::filesystem::remove(f.trash("Moved.mpg.avi"));
  f.cut_done("Defect.mpg.avi", {});
  // check() empties the list, so the second run below needs this copy.
  const std::vector<CutVideo> videos = cutvideos;

  // One line of input is enough because no question is asked: each of the three videos is dropped
  // before a player starts, and one that is skipped does not stop those after it.
  EXPECT_EQ(f.check("j\n"), "Geschnittene Datei nicht mehr vorhanden, übersprungen: " + f.cut("Gone.mkv") + "\n" +
                                "Filmdatei nicht mehr im Trash-Verzeichnis, übersprungen: " +
                                f.trash("Moved.mpg.avi") + "\n" + "Schnitte anzeigen: " + f.cut("Defect.mkv") +
                                "\nCutlist scheint defekt zu sein\n");
  EXPECT_TRUE(f.players.starts().empty());
  EXPECT_EQ(list_dir(f.cut()), (Names{"Defect.mkv", "Moved.mkv"}));

  cutvideos = videos;
  f.config.setvalue("general", "play_cut_videos", false);
  // With the setting off nothing is printed, not even the messages about gone files.
  EXPECT_EQ(f.check("n\n"), "");
}

TEST(Postviewer, PlayerThatCannotStartIsReportedAndTheQuestionStillComes) {
  StandInCheck f(10, "vlc");
  test::ScopedEnv only_stand_ins("PATH", f.players.bin().c_str());
  f.cut_done("Film.mpg.avi", {5, 5});

  const std::string out = f.check("j\n");

  // Compares only the beginning of the output, as the reason after the colon is left open.
  EXPECT_EQ(out.rfind("Schnitte anzeigen: " + f.cut("Film.mkv") + "\nFehler: cvlc kann nicht gestartet werden: ", 0), 0u)
      << out;
  EXPECT_TRUE(out.ends_with("\n" + QUESTION + "\n")) << out;
  EXPECT_EQ(list_dir(f.cut()), Names{"Film.mkv"});
}

// The check never waits for ever: not for a helper script that never
// returns, nor for a player whose position stands still after the walk,
// where it would otherwise wait for the end of the file. Each is reported,
// the player is ended and the question comes.
TEST(Postviewer, APlayerThatStallsIsEndedAndTheQuestionComes) {
  const struct {
    const char* what;
    std::string helper;  // the script in place of dbuscontrolm.sh
    std::vector<double> durations;
    // Tells the two waits apart: the first message belongs to a stall during the walk through the
    // windows, the second to one after it, while waiting for the film to end.
    std::string message;
  } cases[] = {
      {"a helper that never returns", "exec sleep 1000", {10, 300, 20}, "Der Player hat nicht abgespielt."},
      // Windows (0, 4 s) and (4.5 s, 0): the walk goes through, the film stands at 6 s.
      {"a film that stands still", "[ \"$2\" = position ] && echo 6000000", {12.5}, "Der Player spielt nicht weiter."},
  };
  for (const auto& c : cases) {
    StandInCheck f(330, "omxplayer");
    f.config.setvalue("general", "preview_delay", 8);
    test::write_program(f.players.bin() + "/dbuscontrolm.sh", "#!/bin/sh\n" + c.helper + "\n");
    f.cut_done("Film.mpg.avi", c.durations);
    // Set up before the check, then asked afterwards whether the player or its helper is still
    // running.
    test::LeftBehind left_behind;

    const std::string out = f.check("j\n");

    EXPECT_EQ(out, "Schnitte anzeigen: " + f.cut("Film.mkv") + "\n" + c.message + "\n" + QUESTION + "\n") << c.what;
    EXPECT_EQ(list_dir(f.cut()), Names{"Film.mkv"}) << c.what;
    EXPECT_EQ(left_behind.running(), Names{}) << c.what;
  }
}

// The whole command: the real cut run, then the check in the stand-in
// omxplayer, switched on by "-a" although the settings have it off.
TEST(PostviewerCommand, CutThenCheckAndRejectionUndoesTheCut) {
  const std::string rec = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  test::TestHome home;
  home.set("general", "cut_player", "omxplayer");
  home.set("general", "preview_delay", 8);
  test::make_tv_recording(home.uncut(rec), "aac", "mp4");
  write_file(home.uncut(rec + ".cutlist"), test::cutlist_with_frames(rec));
  test::StandInPlayers players(home.path() + "/players", 6);

  const auto result = home.run({"-a", "cut"}, "n\n", players.env());

  EXPECT_EQ(result.status, 0) << result.err;
  const std::string cut = home.cut("Film_24.01.01_20-15_ard_90.mkv");
  EXPECT_NE(result.out.find("Erfolgreich geschnittene Datei: Film_24.01.01_20-15_ard_90.mkv\n\n\nSchnitte anzeigen: " +
                            cut + "\n" + QUESTION + "Cutlist: " + rec +
                            ".cutlist\nSchnitte wurden nicht akzeptiert. Geschnittene Datei wird gelöscht.\n\n"),
            std::string::npos)
      << result.out;
  // With a delay of 8 a seek to -5 s means a joint at 3 s, whose window ends at 3 + 4 = 7 s. The
  // film is over at 6 s, so the player ends first and the seek for the last window is never sent.
  EXPECT_EQ(players.log(), "omxplayer --win 0,0,1023,575 --aspect-mode Letterbox --subtitles " + cut + ".srt " + cut +
                               "\nsetposition -5000000\n");  // its window reaches past the end
  EXPECT_EQ(list_dir(home.uncut()), Names{rec});
  EXPECT_EQ(list_dir(home.cut()), Names{});
  EXPECT_EQ(list_dir(home.trash()), Names{rec + ".cutlist"});
}

// A real cvlc with its messages on plays to the end of the file, ends by
// itself, and the check returns to its question.
TEST(PostviewerRealVlc, PlaysToTheEndAndEndsByItself) {
  CheckFolders f;
  test::open_to_all(f.dir.path());
  test::HeadlessVlc vlc(f.dir / "vlc");
  if (!vlc.skip_reason().empty()) GTEST_SKIP() << vlc.skip_reason();
  if (test::find_program("qdbus").empty()) GTEST_SKIP() << "qdbus is not installed (package qdbus-qt5)";
  test::PrivateSessionBus bus(f.dir / "bus");
  if (!bus.skip_reason().empty()) GTEST_SKIP() << bus.skip_reason();
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  test::ScopedEnv search_path("PATH", (vlc.bin() + ":" + path).c_str());
  for (const char* folder : {"decoded", "cut", "trash", "converted"}) test::open_to_all(f.dir / folder);
  f.config.setvalue("general", "cut_player", "vlc");
  f.config.setvalue("general", "preview_delay", 8);
  // Two parts of 3 s match the 6-second clip. The joint's window would end at 7 s, so here too it
  // is the player's own end that finishes the walk.
  f.cut_done("Film.mpg.avi", {3, 3}, true);

  const std::string out = f.check("j\n");

  // The exact comparison also shows that none of VLC's messages get into the check's output.
  EXPECT_EQ(out, "Schnitte anzeigen: " + f.cut("Film.mkv") + "\n" + QUESTION + "\n");
  EXPECT_EQ(list_dir(f.cut()), Names{"Film.mkv"});
  // The check may have put the name of this VLC instance into the global; later tests must start
  // from the default.
  vlcservice = VLC_DEFAULT_SERVICE;
}

}  // namespace
}  // namespace bw
