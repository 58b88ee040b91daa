// The cut preview before cutting: its windows and command lines, and the
// commands preview, previewsel and cut driving stand-ins for omxplayer and its
// D-Bus helper on a fast clock, and the real mplayer and cvlc.
#include "playback/preview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/text.h"
#include "support/player_stand_ins.h"
#include "support/players.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::list_dir;
using test::write_file;
using Names = std::vector<std::string>;

const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.avi";
const std::string OWN_CUTLIST = REC + ".cutlist";

// The kept parts (start 100.0, duration 50.0) and (start 300.0, duration 60.5).
const std::string CUTLIST =
    "[General]\nApplication=bramwelder\nNoOfCuts=2\nApplyToFile=" + REC +
    "\n\n[Cut0]\nStart=100.0\nDuration=50.0\n\n[Cut1]\nStart=300.0\nDuration=60.5\n\n"
    "[Info]\nAuthor=\nRatingByAuthor=0\nActualContent=\nUserComment=\nSuggestedMovieName=\n";

const std::string QUESTION =
    "Sind die Schnitte OK (j,n)?\n"
    "Soll die Vorschau erneut angezeigt werden (w)?\n"
    "Vorschau wiederholen mit neuem Zeitfenster (8,10,12,15,20,25,30)?\n"
    "\n"
    "Eingabe: ";

TEST(PreviewWindows, AroundStartAndEndOfEveryPart) {
  const struct {
    CutTimes times;
    int delay;
    std::vector<ViewingWindow> windows;
  } cases[] = {
      {{{100.0, 300.0}, {50.0, 60.5}},
       15,
       {{0, 107'500'000}, {135'000'000, 157'500'000}, {285'000'000, 307'500'000}, {345'500'000, 368'000'000}}},
      {{{100.0, 300.0}, {50.0, 60.5}},
       8,
       {{0, 104'000'000}, {142'000'000, 154'000'000}, {292'000'000, 304'000'000}, {352'500'000, 364'500'000}}},
      // A first part at 0 plays from the start; a later part less than a
      // window into the recording is not sought; an end window keeps its
      // negative start.
      {{{0.0, 3.0}, {2.0, 1.0}}, 12, {{0, 6'000'000}, {-10'000'000, 8'000'000}, {0, 9'000'000}, {-8'000'000, 10'000'000}}},
      {{{0.1}, {0.2}}, 10, {{0, 5'100'000}, {-9'700'000, 5'300'000}}},
      {{}, 15, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_windows(c.times, c.delay), c.windows) << c.delay;
}

TEST(PreviewCommandLine, EachPlayerWithAndWithoutStartPosition) {
  const CutTimes times{{100.0, 300.0}, {50.0, 60.5}};
  EXPECT_EQ(preview_command_line(PlayerKind::vlc, times, 15, "f.srt", "f.avi"),
            (Names{"cvlc", "-f", "--dbus", "--start-time", "85.0", "--sub-file", "f.srt", "f.avi"}));
  EXPECT_EQ(preview_command_line(PlayerKind::mplayer, times, 15, "f.srt", "f.avi"),
            (Names{"mplayer", "-slave", "-xy", "1024", "-geometry", "0%:0%", "-nolirc", "-really-quiet", "-osdlevel",
                   "3", "-msglevel", "global=4", "-ss", "85.0", "-sub", "f.srt", "f.avi"}));
  EXPECT_EQ(preview_command_line(PlayerKind::omxplayer, times, 15, "f.srt", "f.avi"),
            (Names{"omxplayer", "--win", "0,0,1023,575", "--pos", "00:01:25", "--aspect-mode", "Letterbox",
                   "--subtitles", "f.srt", "f.avi"}));
  EXPECT_EQ(preview_command_line(PlayerKind::vlc, {{92.25}, {1.0}}, 8, "f.srt", "f.avi")[4], "84.25");
  // From the beginning: no start option at 0, the beginning itself when the
  // first part lies less than a window into the recording.
  EXPECT_EQ(preview_command_line(PlayerKind::mplayer, {{0.0}, {5.0}}, 15, "f.srt", "f.avi")[12], "-sub");
  EXPECT_EQ(preview_command_line(PlayerKind::omxplayer, {{4.0}, {5.0}}, 15, "f.srt", "f.avi")[4], "00:00:00");
  EXPECT_EQ(preview_command_line(PlayerKind::vlc, {{4.0}, {5.0}}, 15, "f.srt", "f.avi")[4], "0.0");
}

// A home whose preview plays in the omxplayer stand-ins, on a film longer than every window.
struct OmxplayerHome {
  test::TestHome home;
  test::ScratchDir players;
  test::StandInPlayers omxplayer{players / "stand-ins", 600};

  OmxplayerHome() {
    home.set("general", "cut_player", "omxplayer");
    write_file(home.uncut(REC), "recording");
    write_file(home.uncut(OWN_CUTLIST), CUTLIST);
  }
  test::RunResult run(const std::vector<std::string>& words, const std::string& input) const {
    return home.run(words, input, omxplayer.env());
  }
  Names start_positions() const {
    Names positions;
    for (const auto& start : omxplayer.starts()) positions.push_back(start.size() > 4 ? start[4] : "");
    return positions;
  }
};

// What a run prints before the first preview: nothing collected, nothing to convert.
std::string after_title(const std::string& out) {
  const auto at = out.find("Schnittvorschau: ");
  return at == std::string::npos ? out : out.substr(at);
}

TEST(PreviewCommand, PlaysTheWindowsAsksAgainReplaysWithEightAndRejects) {
  OmxplayerHome h;
  const auto result = h.run({"preview"}, "J\n j\n\n8\nn\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + REC + "\n" + QUESTION + QUESTION + QUESTION + QUESTION +
                                         QUESTION + "Cutlist: " + OWN_CUTLIST +
                                         "\nwurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben.\n");

  const auto starts = h.omxplayer.starts();
  ASSERT_EQ(starts.size(), 2u) << "only the first playback and the one with 8 seconds";
  EXPECT_EQ(starts[0], (Names{"omxplayer", "--win", "0,0,1023,575", "--pos", "00:01:25", "--aspect-mode", "Letterbox",
                              "--subtitles", h.home.uncut(REC + ".srt"), h.home.uncut(REC)}));
  EXPECT_EQ(h.start_positions(), (Names{"00:01:25", "00:01:32"}));
  EXPECT_EQ(h.omxplayer.commands(),
            (Names{"setposition 135000000", "setposition 285000000", "setposition 345500000", "stop",
                   "setposition 142000000", "setposition 292000000", "setposition 352500000", "stop"}));

  EXPECT_EQ(list_dir(h.home.uncut()), Names{REC});
  EXPECT_EQ(list_dir(h.home.trash()), Names{OWN_CUTLIST});
}

TEST(PreviewCommand, AcceptKeepsTheCutlistAndRemovesTheMarkersAndTheConvertedCopyPlays) {
  OmxplayerHome h;
  const std::string converted = h.home.path() + "/otr/converted/Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mkv";
  write_file(converted, "converted copy");
  const auto result = h.run({"preview", REC}, "w\nj\n");
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + REC + "\n" + QUESTION + QUESTION);
  EXPECT_EQ(h.start_positions(), (Names{"00:01:25", "00:01:25"}));
  for (const auto& start : h.omxplayer.starts()) {
    EXPECT_EQ(start.back(), converted);
    EXPECT_EQ(start[start.size() - 2], h.home.uncut(REC + ".srt"));
  }
  EXPECT_EQ(list_dir(h.home.uncut()), (Names{REC, OWN_CUTLIST}));
  EXPECT_EQ(list_dir(h.home.trash()), Names{});

  // The end of input decides nothing: the cutlist stays, the markers go.
  const auto ended = h.run({"preview", REC}, "");
  EXPECT_EQ(after_title(ended.out), "Schnittvorschau: " + REC + "\n" + QUESTION);
  EXPECT_EQ(list_dir(h.home.uncut()), (Names{REC, OWN_CUTLIST}));
}

TEST(PreviewCommand, AWindowPastTheEndOfTheFilmReturnsToTheQuestion) {
  test::TestHome home;
  test::ScratchDir players;
  // The film ends at 200 seconds: the player ends in the window of the second part.
  test::StandInPlayers omxplayer(players / "stand-ins", 200);
  home.set("general", "cut_player", "omxplayer,vlc");  // the preview plays with the first word
  write_file(home.uncut(REC), "recording");
  write_file(home.uncut(OWN_CUTLIST), CUTLIST);
  const auto result = home.run({"preview", REC, OWN_CUTLIST}, "n\n", omxplayer.env());
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + REC + "\n" + QUESTION + "Cutlist: " + OWN_CUTLIST +
                                         "\nwurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben.\n");
  EXPECT_EQ(omxplayer.commands(), (Names{"setposition 135000000", "setposition 285000000"}))
      << "no stop for a player that has ended";
}

// omxplayer's helper script that never returns: each call is ended after a
// bound, the walk ends by itself and says so, the question comes, and
// nothing bramwelder started runs on.
TEST(PreviewCommand, AHelperThatNeverReturnsEndsTheWalk) {
  OmxplayerHome h;
  test::write_program(h.omxplayer.bin() + "/dbuscontrolm.sh", "#!/bin/sh\nexec sleep 1000\n");
  test::LeftBehind left_behind;
  const auto result = h.run({"preview"}, "j\n");
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + REC + "\nDer Player hat nicht abgespielt.\n" + QUESTION);
  EXPECT_EQ(list_dir(h.home.uncut()), (Names{REC, OWN_CUTLIST}));
  EXPECT_EQ(left_behind.running(), Names{});
}

// `yes x | bramwelder preview | head -c10` typed into a shell: the question
// after the playback cannot be shown, so the run ends with a failure; the
// markers are gone, the cutlist stays, and the player has been ended.
TEST(PreviewCommand, AQuestionNobodyCanReadEndsThePreview) {
  OmxplayerHome h;
  test::LeftBehind left_behind;
  const auto r = test::run_shell_in_terminal(
      h.home.path(),
      {{test::SHELL_PROMPT, "yes x | " + test::bramwelder_shell_words({"preview"}) +
                                " | head -c10; echo \"STA\"\"TUS ${PIPESTATUS[1]}\"\n"},
       {"STATUS ", "exit\n"}},
      h.omxplayer.env());
  EXPECT_NE(r.screen.find("STATUS 1\r\n"), std::string::npos) << r.screen;
  EXPECT_EQ(h.omxplayer.starts().size(), 1u);
  EXPECT_EQ(list_dir(h.home.uncut()), (Names{REC, OWN_CUTLIST}));
  EXPECT_EQ(left_behind.running(), Names{});
}

TEST(PreviewCommand, AMissingPlayerIsReportedAndTheQuestionStillComes) {
  test::TestHome home;
  home.set("general", "cut_player", "omxplayer");
  write_file(home.uncut(REC), "recording");
  write_file(home.uncut(OWN_CUTLIST), CUTLIST);
  const auto result = home.run({"preview"}, "j\n", {"PATH=/nonexistent"});
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + REC +
                                         "\nFehler: omxplayer kann nicht gestartet werden: No such file or directory\n" +
                                         QUESTION);
  EXPECT_EQ(list_dir(home.uncut()), (Names{REC, OWN_CUTLIST}));
}

TEST(PreviewCommand, DefectiveCutlistPlaysNothing) {
  const std::string cases[] = {
      "[Cut0]\nDuration=5\n",                                                 // no start at all
      "[Cut0]\nStart=1\nDuration=5\n[Cut1]\nStart=9\nDuration=2\nStart=20\n",  // three starts, two durations
  };
  for (const auto& cutlist : cases) {
    OmxplayerHome h;
    write_file(h.home.uncut(OWN_CUTLIST), cutlist);
    const auto result = h.run({"preview"}, "j\n");
    EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + REC + "\nCutlist scheint defekt zu sein\n");
    EXPECT_TRUE(h.omxplayer.starts().empty());
    EXPECT_EQ(list_dir(h.home.uncut()), (Names{REC, OWN_CUTLIST})) << "no marker file, the cutlist stays";
  }
}

TEST(PreviewCommand, WhichPairsByName) {
  OmxplayerHome h;
  const std::string other = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.avi.cutlist";
  write_file(h.home.uncut(other), CUTLIST);
  const struct {
    Names words;
    std::string out;
  } cases[] = {
      {{"preview", "Missing.avi", OWN_CUTLIST}, "Datei nicht gefunden\n\n"},
      {{"preview", REC, "missing.cutlist"}, "Datei nicht gefunden\n\n"},
      {{"preview", "Missing.avi"}, "Vorschau: Keine Filmdateien mit passenden Cutlists gefunden\n\n"},
      {{"preview", "../decoded/" + REC, OWN_CUTLIST}, "Datei nicht gefunden\n\n"},
  };
  for (const auto& c : cases) {
    const auto result = h.run(c.words, "");
    EXPECT_TRUE(result.out.ends_with(c.out)) << result.out;
  }
  EXPECT_TRUE(h.omxplayer.starts().empty());

  // Its own cutlist alone, else every cutlist of its broadcast in name order.
  auto result = h.run({"preview", REC}, "n\n");
  EXPECT_EQ(h.omxplayer.starts().size(), 1u);
  EXPECT_NE(result.out.find("Cutlist: " + OWN_CUTLIST + "\n"), std::string::npos);
  write_file(h.home.uncut("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4.cutlist"), CUTLIST);
  result = h.run({"preview", REC}, "n\nn\n");
  EXPECT_EQ(h.omxplayer.starts().size(), 3u);
  EXPECT_NE(result.out.find("Cutlist: " + other + "\nwurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben.\n"
                            "Schnittvorschau: " + REC + "\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(list_dir(h.home.uncut()), Names{REC});
}

TEST(PreviewSel, NumberedListChoosesTheSecondCutlistOfARecording) {
  OmxplayerHome h;
  const std::string first = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.avi.cutlist";
  const std::string second = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4.cutlist";
  ::unlink(h.home.uncut(OWN_CUTLIST).c_str());
  write_file(h.home.uncut(first), CUTLIST);
  write_file(h.home.uncut(second), CUTLIST);
  const std::string list =
      "Wählen Sie eine Datei für die Schnittvorschau aus:\n\n(1) " + REC + "\n(2) " + REC + "\n\nEingabe (Ziffer): ";

  for (const char* answer : {"01", " 1", "0", "3", ""}) {
    const auto result = h.run({"previewsel"}, std::string(answer) + "\n");
    EXPECT_TRUE(result.out.ends_with(list + "Keine Datei für die Schnittvorschau ausgewählt.\n\n")) << result.out;
  }
  EXPECT_TRUE(h.omxplayer.starts().empty());

  const auto result = h.run({"previewsel"}, "2\nn\n");
  EXPECT_TRUE(result.out.ends_with(list + "\nSchnittvorschau: " + REC + "\n" + QUESTION + "Cutlist: " + second +
                                   "\nwurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben.\n"))
      << result.out;
  EXPECT_EQ(list_dir(h.home.trash()), Names{second});
}

TEST(PreviewSel, NoPairs) {
  test::TestHome home;
  write_file(home.uncut(REC), "recording");
  const auto result = home.run({"previewsel"});
  EXPECT_TRUE(result.out.ends_with("Keine ungeschnittenen Dateien mit Cutlist gefunden.\n\n")) << result.out;
}

// The cut fails at once (no ffmpeg), so these runs show only what comes before it.
TEST(CutWithPreview, ARejectedCutlistIsNotCutAndOffMeansNoPreview) {
  OmxplayerHome h;
  h.home.set("programs", "ffmpeg", "/nonexistent/ffmpeg");

  h.home.set("general", "preview_cuts", false);
  auto result = h.run({"cut", REC}, "");
  EXPECT_TRUE(h.omxplayer.starts().empty());
  EXPECT_EQ(result.out.find("Schnittvorschau"), std::string::npos);
  EXPECT_NE(result.out.find("Schneide: " + REC + "\n"), std::string::npos) << result.out;

  h.home.set("general", "preview_cuts", true);
  result = h.run({"cut", REC}, "n\n");
  EXPECT_EQ(h.omxplayer.starts().size(), 1u);
  EXPECT_EQ(result.out.find("Schneide: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("verschoben.\nSchneiden: Keine Filmdateien mit passenden Cutlists gefunden\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(list_dir(h.home.uncut()), Names{REC});
  EXPECT_EQ(list_dir(h.home.trash()), Names{OWN_CUTLIST});

  // The choice of one recording previews it whatever the setting, and cuts nothing once it is rejected.
  write_file(h.home.uncut(OWN_CUTLIST), CUTLIST);
  h.home.set("general", "preview_cuts", true);
  result = h.run({"cutsel"}, "1\nn\n");
  EXPECT_EQ(h.omxplayer.starts().size(), 2u);
  EXPECT_TRUE(result.out.ends_with("(1) " + REC + "\n\nEingabe (Ziffer): \nSchnittvorschau: " + REC + "\n" + QUESTION +
                                   "Cutlist: " + OWN_CUTLIST +
                                   "\nwurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben.\n"))
      << result.out;

  // The whole chain previews too, before it cuts.
  h.home.set("general", "email", "me@example.org");
  h.home.set("general", "password", "geheim");
  write_file(h.home.uncut(OWN_CUTLIST), CUTLIST);
  result = h.run({}, "j\n");
  EXPECT_EQ(h.omxplayer.starts().size(), 3u);
  EXPECT_NE(result.out.find(QUESTION + "Schneide: " + REC + "\n"), std::string::npos) << result.out;
}

// The real mplayer, headless, started through a wrapper script of the test's
// (`run_mplayer` below, in bash, with "$real" for the real program).
struct RealMplayer {
  test::TestHome home;
  test::ScratchDir dir;
  test::MplayerHome mplayer_home;
  std::string recording = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";

  explicit RealMplayer(double speed) : mplayer_home(dir / "mplayer", speed) {}

  bool usable() const { return mplayer_home.skip_reason().empty(); }

  void prepare(const std::string& run_mplayer) {
    test::make_dirs(dir / "bin");
    test::write_program(dir / "bin/mplayer", "#!/bin/bash\nreal=" + test::shell_quoted(test::find_program("mplayer")) +
                                                 "\ncd " + test::shell_quoted(dir.path()) + "\n" + run_mplayer + "\n");
    home.set("general", "cut_player", "mplayer,omxplayer");
    home.set("general", "preview_delay", 8);
    test::make_tv_recording(home.uncut(recording), "aac", "", 12);
    // Windows (0, 6 s), (-3 s, 9 s), (0, 11 s) and (2 s, 14 s): the last one reaches past the end.
    write_file(home.uncut(recording + ".cutlist"),
               "[General]\nApplyToFile=" + recording + "\n[Cut0]\nStart=2.0\nDuration=3.0\n[Cut1]\nStart=7.0\nDuration=3.0\n");
  }
  // The wrapper logs what the preview writes; with `kill_after` seconds it
  // kills the player then, as a user closing it would.
  void prepare_logged(const std::string& kill_after) {
    std::string script;
    if (!kill_after.empty())
      script += "( sleep " + kill_after + "; kill -9 \"$(cat pid)\" ) </dev/null >/dev/null 2>&1 &\n";
    prepare(script + "tee -a commands | sh -c 'echo $$ > pid; exec \"$@\"' sh \"$real\" \"$@\"");
  }

  test::RunResult run(const std::string& input) const {
    const char* path = std::getenv("PATH");
    return home.run({"preview"}, input,
                    {"PATH=" + (dir / "bin") + ":" + (path ? path : ""), mplayer_home.env(), "BRAMWELDER_CLOCK_SPEED=10"});
  }

  Names seeks() const {
    Names seeks;
    for (const auto& line : test::read_lines(dir / "commands"))
      if (line.starts_with("seek")) seeks.push_back(line);
    return seeks;
  }
};

TEST(PreviewWithMplayer, WalksTheWindowsOfARecordingToItsEnd) {
  RealMplayer mplayer(8.0);
  if (!mplayer.usable()) GTEST_SKIP() << mplayer.mplayer_home.skip_reason();
  mplayer.prepare_logged("");
  const auto result = mplayer.run("j\n");
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + mplayer.recording + "\n" + QUESTION);
  EXPECT_EQ(mplayer.seeks(), (Names{"seek -3 2", "seek 2 2"}));
  EXPECT_EQ(list_dir(mplayer.home.uncut()), (Names{mplayer.recording, mplayer.recording + ".cutlist"}));
}

TEST(PreviewWithMplayer, APlayerKilledInTheMiddleOfAWindowBringsTheQuestionBack) {
  RealMplayer mplayer(1.0);
  if (!mplayer.usable()) GTEST_SKIP() << mplayer.mplayer_home.skip_reason();
  mplayer.prepare_logged("1.5");
  const auto result = mplayer.run("n\n");
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + mplayer.recording + "\n" + QUESTION + "Cutlist: " +
                                         mplayer.recording + ".cutlist\n"
                                         "wurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben.\n");
  EXPECT_EQ(mplayer.seeks(), Names{}) << "killed in the first window, which plays from the start";
  EXPECT_EQ(list_dir(mplayer.home.uncut()), Names{mplayer.recording});
}

// An mplayer that no longer reads its commands (its command channel stays
// open, unread) answers nothing: the walk ends by itself, says so, the
// question comes, and the player is ended.
TEST(PreviewWithMplayer, AnMplayerThatNoLongerReadsItsCommandsEndsTheWalk) {
  RealMplayer mplayer(1.0);
  if (!mplayer.usable()) GTEST_SKIP() << mplayer.mplayer_home.skip_reason();
  ASSERT_EQ(::mkfifo((mplayer.dir / "nothing").c_str(), 0600), 0);
  mplayer.prepare("exec \"$real\" \"$@\" 3<&0 0<>nothing");
  test::LeftBehind left_behind;
  const auto result = mplayer.run("j\n");
  EXPECT_EQ(after_title(result.out),
            "Schnittvorschau: " + mplayer.recording + "\nDer Player hat nicht abgespielt.\n" + QUESTION);
  EXPECT_EQ(list_dir(mplayer.home.uncut()), (Names{mplayer.recording, mplayer.recording + ".cutlist"}));
  EXPECT_EQ(left_behind.running(), Names{});
}

// mplayer reads "-sub" as a list separated by commas: a recording whose name
// holds a comma gets its markers through a copy without one in the working
// folder, which goes with the markers. mplayer itself says it has loaded them.
TEST(PreviewWithMplayer, MarkersOfARecordingWhoseNameHoldsAComma) {
  RealMplayer mplayer(8.0);
  if (!mplayer.usable()) GTEST_SKIP() << mplayer.mplayer_home.skip_reason();
  mplayer.prepare(
      "args=(\"$@\"); for i in \"${!args[@]}\"; do\n"
      "  [ \"${args[i]}\" = -sub ] && printf '%s\\n' \"${args[i+1]}\" > sub && cp \"${args[i+1]}\" sub.srt\n"
      "done\n"
      "{ echo get_property sub_file; exec cat; } | \"$real\" \"$@\" | tee -a answers");
  const std::string comma = "Film, Teil 2_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  for (const std::string& name : {mplayer.recording, mplayer.recording + ".cutlist"})
    std::filesystem::rename(mplayer.home.uncut(name), mplayer.home.uncut(replace_every(name, mplayer.recording, comma)));
  mplayer.recording = comma;

  test::LeftBehind left_behind;
  const auto result = mplayer.run("j\n");

  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + comma + "\n" + QUESTION);
  EXPECT_NE(test::read_file(mplayer.dir / "answers").find("ANS_sub_file=0"), std::string::npos)
      << test::read_file(mplayer.dir / "answers");
  const Names sub = test::read_lines(mplayer.dir / "sub");
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_TRUE(sub[0].starts_with(mplayer.home.work("bramwelder-"))) << sub[0];
  EXPECT_EQ(test::read_file(mplayer.dir / "sub.srt"), preview_markers({2.0, 7.0}, {3.0, 3.0}));
  EXPECT_FALSE(exists(sub[0]));
  EXPECT_EQ(list_dir(mplayer.home.uncut()), (Names{comma, comma + ".cutlist"}));
  EXPECT_EQ(list_dir(mplayer.home.work()), Names{});
  EXPECT_EQ(left_behind.running(), Names{});
}

// A home whose preview plays in the real cvlc, headless, as the user nobody
// on a private session bus; the window length is 8 seconds.
struct VlcHome {
  test::TestHome home;
  test::ScratchDir dir;
  std::optional<test::HeadlessVlc> vlc;
  std::optional<test::PrivateSessionBus> bus;
  std::string recording = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";

  // Empty when cvlc can play here, else why not.
  std::string prepare() {
    for (const std::string& folder : {home.path(), home.path() + "/otr", home.uncut(), dir.path()})
      test::open_to_all(folder);
    vlc.emplace(dir / "vlc", 4.0);
    if (!vlc->skip_reason().empty()) return vlc->skip_reason();
    if (test::find_program("qdbus").empty()) return "qdbus is not installed (package qdbus-qt5)";
    bus.emplace(dir / "bus");
    if (!bus->skip_reason().empty()) return bus->skip_reason();
    home.set("general", "cut_player", "vlc");
    home.set("general", "preview_delay", 8);
    return "";
  }
  test::RunResult run(const std::string& input) const {
    const char* path = std::getenv("PATH");
    return home.run({"preview"}, input,
                    {"PATH=" + vlc->bin() + ":" + (path ? path : ""), bus->env(), "BRAMWELDER_CLOCK_SPEED=3"});
  }
};

TEST(PreviewWithVlc, PlaysOnAPrivateBusAndComesBackFromTheEndOfTheFile) {
  VlcHome v;
  if (const std::string why = v.prepare(); !why.empty()) GTEST_SKIP() << why;
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", v.bus->address().c_str());
  test::make_tv_recording(v.home.uncut(v.recording), "aac", "", 6);
  // Windows (0, 5 s) and (1 s, 6.5 s): the last one reaches past the end of the 6-second film.
  write_file(v.home.uncut(v.recording + ".cutlist"), "[Cut0]\nStart=1.0\nDuration=1.0\n");
  const auto result = v.run("j\n");
  EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + v.recording + "\n" + QUESTION);
  EXPECT_EQ(list_dir(v.home.uncut()), (Names{v.recording, v.recording + ".cutlist"}));
  EXPECT_EQ(send_dbus(true, {"position"}), "") << "VLC has been told to quit and is gone";
}

// VLC stays at position 0 when it cannot play: a first cut point past the end
// of the recording, or a file it cannot read. The walk ends by itself, says
// so, and the question comes; VLC is gone afterwards.
TEST(PreviewWithVlc, AVlcThatDoesNotPlayEndsTheWalk) {
  const struct {
    const char* what;
    bool playable;
    std::string cutlist;
  } cases[] = {
      {"first cut point past the end", true, "[Cut0]\nStart=100.0\nDuration=5.0\n"},
      {"a file VLC cannot play", false, "[Cut0]\nStart=1.0\nDuration=1.0\n"},
  };
  for (const auto& c : cases) {
    VlcHome v;
    if (const std::string why = v.prepare(); !why.empty()) GTEST_SKIP() << why;
    if (c.playable)
      test::make_tv_recording(v.home.uncut(v.recording), "aac", "", 6);
    else
      write_file(v.home.uncut(v.recording), std::string(100000, 'x'));
    write_file(v.home.uncut(v.recording + ".cutlist"), c.cutlist);
    test::LeftBehind left_behind;
    const auto result = v.run("j\n");
    EXPECT_EQ(after_title(result.out), "Schnittvorschau: " + v.recording + "\nDer Player hat nicht abgespielt.\n" + QUESTION)
        << c.what;
    EXPECT_EQ(list_dir(v.home.uncut()), (Names{v.recording, v.recording + ".cutlist"})) << c.what;
    EXPECT_EQ(left_behind.running(), Names{}) << c.what;
  }
}

}  // namespace
}  // namespace bw
