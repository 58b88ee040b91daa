// The player remote control's texts and the D-Bus channel, against stand-ins
// for qdbus and omxplayer's helper script (the real players: player_*_test).
#include "playback/player_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "frame/state.h"
#include "support/players.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::make_dirs;
using test::read_file;
using test::ScratchDir;
using test::write_file;
using test::write_program;

// Stand-ins first on the search path: each logs its arguments (one per
// line, then "--") and answers what the test gives it.
struct StandIns {
  ScratchDir dir;
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  StandIns() {
    make_dirs(dir / "bin");
    ::setenv("PATH", ((dir / "bin") + ":" + saved_path).c_str(), 1);
  }
  ~StandIns() {
    ::setenv("PATH", saved_path.c_str(), 1);
    vlcservice = VLC_DEFAULT_SERVICE;
  }
  // `out` and `err` are written as they are (printf %s).
  void program(const std::string& name, const std::string& out, const std::string& err = "") {
    write_program(dir / ("bin/" + name),
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + dir / "calls" +
                   "'\necho -- >> '" + dir / "calls" + "'\nprintf %s '" + out + "'\nprintf %s '" + err +
                   "' >&2\n");
  }
  std::string calls() { return exists(dir / "calls") ? read_file(dir / "calls") : ""; }
};

TEST(VlcDiscovery, FindsTheFirstInstanceOrFallsBackToTheDefault) {
  struct Case {
    std::string listing;
    std::string expected;
  };
  const std::string prefix = "org.mpris.MediaPlayer2.vlc.instance";
  const Case cases[] = {
      {":1.0\norg.freedesktop.DBus\n " + prefix + "4711\n:1.7\n", prefix + "4711"},
      {":1.0\norg.mpris.MediaPlayer2.vlc\norg.freedesktop.DBus\n", VLC_DEFAULT_SERVICE},
      {prefix + "12 " + prefix + "13\n", prefix + "12"},
      {prefix + " 99 x\n", prefix + " 99"},  // the character after the prefix is never a separator
      {prefix + "\n7\n", prefix + "\n7"},
      {prefix + "77", prefix + "77"},        // runs to the end of the listing
      {prefix, prefix},
      {"", VLC_DEFAULT_SERVICE},
  };
  StandIns stand_ins;
  for (const Case& c : cases) {
    EXPECT_EQ(vlc_service_in_listing(c.listing), c.expected);
    stand_ins.program("qdbus", c.listing, "qdbus: warnings do not matter here\n");
    vlcservice = "org.mpris.MediaPlayer2.vlc.instance1";  // an earlier find is replaced
    get_vlc_dbus_service();
    EXPECT_EQ(vlcservice, c.expected) << c.listing;
  }
  std::string one_listing_per_case;  // qdbus without arguments, once per call
  for (std::size_t i = 0; i < std::size(cases); ++i) one_listing_per_case += "--\n";
  EXPECT_EQ(stand_ins.calls(), one_listing_per_case);
}

TEST(VlcDiscovery, MissingQdbusLeavesTheDefault) {
  StandIns stand_ins;
  ::setenv("PATH", (stand_ins.dir / "bin").c_str(), 1);
  vlcservice = "org.mpris.MediaPlayer2.vlc.instance1";
  get_vlc_dbus_service();
  EXPECT_EQ(vlcservice, VLC_DEFAULT_SERVICE);
}

TEST(SendDbus, ArgumentListsOfBothChannels) {
  StandIns stand_ins;
  stand_ins.program("qdbus", "1250000\n");
  stand_ins.program("dbuscontrolm.sh", "42\n");
  vlcservice = "org.mpris.MediaPlayer2.vlc.instance9";

  EXPECT_EQ(send_dbus(true, {"position"}), "1250000\n");
  EXPECT_EQ(send_dbus(true, {"setposition", "-5000000", "ignored"}), "1250000\n");
  EXPECT_EQ(send_dbus(true, {"quit"}), "1250000\n");
  EXPECT_EQ(send_dbus(false, {"setposition", "125900000", "more"}), "42\n");
  EXPECT_EQ(send_dbus(false, {"anything"}), "42\n");
  EXPECT_EQ(stand_ins.calls(),
            "org.mpris.MediaPlayer2.vlc.instance9\n/org/mpris/MediaPlayer2\n"
            "org.mpris.MediaPlayer2.Player.Position\n--\n"
            "org.mpris.MediaPlayer2.vlc.instance9\n/org/mpris/MediaPlayer2\n"
            "org.mpris.MediaPlayer2.Player.SetPosition\n/org/videolan/vlc/playlist/3\n-5000000\n--\n"
            "org.mpris.MediaPlayer2.vlc.instance9\n/org/mpris/MediaPlayer2\norg.mpris.MediaPlayer2.Quit\n--\n"
            "org.mpris.MediaPlayer2.omxplayer\nsetposition\n125900000\nmore\n--\n"
            "org.mpris.MediaPlayer2.omxplayer\nanything\n--\n");
}

TEST(SendDbus, EmptyAnswerOnErrorTextUnknownVlcCommandOrMissingProgram) {
  StandIns stand_ins;
  stand_ins.program("qdbus", "1250000\n", "Error: org.freedesktop.DBus.Error.ServiceUnknown\n");
  EXPECT_EQ(send_dbus(true, {"position"}), "");
  const std::string calls = stand_ins.calls();
  for (const char* command : {"stop", "pause", ""}) EXPECT_EQ(send_dbus(true, {command}), "");
  EXPECT_EQ(send_dbus(true, {}), "");
  EXPECT_EQ(stand_ins.calls(), calls) << "no call for commands VLC does not take";
  EXPECT_EQ(send_dbus(false, {"position"}), "") << "no dbuscontrolm.sh on the search path";
}

TEST(MplayerChannel, SeekLinesAndPositionAnswers) {
  const std::pair<std::int64_t, const char*> seeks[] = {
      {125'900'000, "seek 125 2\n"}, {-2'500'000, "seek -3 2\n"}, {-5'000'000, "seek -5 2\n"},
      {0, "seek 0 2\n"},             {999'999, "seek 0 2\n"},     {-1, "seek -1 2\n"},
  };
  for (const auto& [microseconds, line] : seeks) EXPECT_EQ(mplayer_seek_line(microseconds), line);

  const std::pair<const char*, std::optional<double>> answers[] = {
      {"ANS_TIME_POSITION=12.5\n", 12'500'000.0},
      {"  ANS_TIME_POSITION=3.0\r\n", 3'000'000.0},
      {"ANS_TIME_POSITION=-0.4\n", -400'000.0},
      {"7.25\n", 7'250'000.0},
      {"ANS_LENGTH=12.5\n", std::nullopt},  // "L" and "G" are not stripped
      {"ANS_TIME_POSITION=\n", std::nullopt},
      {"Playing film.avi.\n", std::nullopt},
      {"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : answers) EXPECT_EQ(mplayer_position(line), expected) << line;
}

TEST(OmxplayerChannel, WalkAndStopThroughTheHelperScript) {
  StandIns stand_ins;
  // The player waits until its helper script is told to stop it.
  const std::string pidfile = stand_ins.dir / "omxplayer.pid";
  write_program(stand_ins.dir / "bin/omxplayer", "#!/bin/sh\necho $$ > '" + pidfile + "'\nexec sleep 60\n");
  write_program(stand_ins.dir / "bin/dbuscontrolm.sh",
             "#!/bin/sh\necho \"$*\" >> '" + stand_ins.dir / "calls" + "'\n"
             "case \"$2\" in\n  position) echo 5000000 ;;\n  stop) kill $(cat '" + pidfile + "') ;;\nesac\n");

  auto player = PlayerControl::start(PlayerKind::omxplayer, {"omxplayer", "--win", "0,0,1023,575", "film.avi"});
  ASSERT_TRUE(player) << player.error;
  for (int i = 0; i < 100 && !exists(pidfile); ++i) ::usleep(50'000);
  player->find_bus_name();  // VLC only: no call
  ProgressWatch progress(8);
  EXPECT_EQ(walk_windows(*player, {{3'000'000, 4'000'000}, {-5'000'000, 0}, {7'000'000, 8'000'000}}, progress),
            WalkEnd::walked);
  EXPECT_EQ(player->end(), 128 + SIGTERM);
  EXPECT_TRUE(player->position().gone);
  EXPECT_EQ(player->seek(1).error, PLAYER_GONE);
  EXPECT_EQ(stand_ins.calls(),
            "org.mpris.MediaPlayer2.omxplayer setposition 3000000\n"
            "org.mpris.MediaPlayer2.omxplayer position\n"
            "org.mpris.MediaPlayer2.omxplayer setposition -5000000\n"
            "org.mpris.MediaPlayer2.omxplayer stop\n");
}

TEST(MplayerChannel, PlayerThatClosedItsInputIsGoneAndWeLiveOn) {
  StandIns stand_ins;
  write_program(stand_ins.dir / "bin/mplayer", "#!/bin/sh\nexec 0<&-\necho closed\nexec sleep 60\n");
  {
    auto player = PlayerControl::start(PlayerKind::mplayer, {"mplayer", "-slave", "film.avi"});
    ASSERT_TRUE(player) << player.error;
    // Its output goes to the line reader: once "closed" has come, its input is closed.
    EXPECT_FALSE(player->position().microseconds);
    EXPECT_TRUE(player->running());
    EXPECT_EQ(player->seek(125'900'000).error, PLAYER_GONE) << "a write into a closed input (EPIPE)";
    EXPECT_TRUE(player->position().gone);
  }  // still running: ended and reaped here
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child left behind";
}

// VLC that stays open at the end of its file answers the position 0 from
// then on: the walk ends there instead of asking forever, but a 0 before it
// has played is only the start. A fake VLC channel on the fast clock.
TEST(WindowWalk, EndsWhenVlcFallsBackToZeroAfterItHadPlayed) {
  const struct {
    std::string answers;  // one line per position query
    std::vector<ViewingWindow> windows;
    WalkEnd end;
    std::string calls;  // P: Position, S: SetPosition
  } cases[] = {
      {"0\n0\n4000000\n0\n", {{0, 10'000'000}}, WalkEnd::player_gone, "PPPP"},
      {"0\n\n3000000\n12000000\n9000000\n21000000\n", {{0, 10'000'000}, {8'000'000, 20'000'000}}, WalkEnd::walked,
       "PPPPSPP"},
      {"3000000\n12000000\n0\n", {{0, 10'000'000}, {8'000'000, 20'000'000}}, WalkEnd::player_gone, "PPSP"},
      {"12000000\n", {{0, 10'000'000}, {-2'000'000, 0}, {30'000'000, 40'000'000}}, WalkEnd::walked, "PS"},
  };
  test::ScopedEnv fast_clock("BRAMWELDER_CLOCK_SPEED", "1000");
  for (const auto& c : cases) {
    StandIns stand_ins;
    write_file(stand_ins.dir / "answers", c.answers);
    write_program(stand_ins.dir / "bin/qdbus",
               "#!/bin/sh\ncd '" + stand_ins.dir.path() + "'\n"
               "case \"$3\" in\n"
               "  *.Position) printf P >> calls; sed -n \"$(tr -cd P < calls | wc -c)p\" answers ;;\n"
               "  *.SetPosition) printf S >> calls ;;\n"
               "esac\n");
    auto player = PlayerControl::start(PlayerKind::vlc, {"sleep", "60"});
    ASSERT_TRUE(player) << player.error;
    // A window length that no stand-in, however slow (qemu), outlasts: these walks do not stall.
    ProgressWatch progress(1e9);
    EXPECT_EQ(walk_windows(*player, c.windows, progress), c.end) << c.answers;
    EXPECT_EQ(stand_ins.calls(), c.calls) << c.answers;
  }
}

TEST(PlayerKind, OnlyVlcAndMplayerAreToldApart) {
  EXPECT_EQ(player_kind("vlc"), PlayerKind::vlc);
  EXPECT_EQ(player_kind("mplayer"), PlayerKind::mplayer);
  for (const char* word : {"omxplayer", "VLC", "mpv", ""}) EXPECT_EQ(player_kind(word), PlayerKind::omxplayer);
}

}  // namespace
}  // namespace bw
