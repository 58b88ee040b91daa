// The remote control against the real players, headless: mplayer through its
// command channel, cvlc through MPRIS on a private session bus.
#include <gtest/gtest.h>

#include "frame/state.h"
#include "playback/cut_markers.h"
#include "playback/player_control.h"
#include "support/players.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

// Asks until the player gives a position at or beyond `at_least`; the last
// answer (nothing when none came).
std::optional<double> position_reaching(PlayerControl& player, double at_least, int queries = 60) {
  std::optional<double> last;
  for (int i = 0; i < queries && !(last && *last >= at_least); ++i) {
    const PositionAnswer answer = player.position();
    if (answer.gone) break;
    if (answer.microseconds) last = answer.microseconds;
    if (!answer.microseconds || *last < at_least) ::usleep(250'000);
  }
  return last;
}

// Seeks and asks until the player reports the target; it plays on from there,
// so the answer lies between the target and the end of the 12-second film.
void expect_seek_reaches(PlayerControl& player, std::int64_t target) {
  ASSERT_TRUE(player.seek(target));
  const auto position = position_reaching(player, static_cast<double>(target));
  ASSERT_TRUE(position) << "no position after the seek";
  EXPECT_GE(*position, static_cast<double>(target));
  EXPECT_LT(*position, 12'000'000.0);
}

std::vector<std::string> mplayer_command_line(const std::string& srt, const std::string& film) {
  return {"mplayer", "-slave",       "-xy",    "1024", "-geometry", "0%:0%", "-nolirc", "-really-quiet",
          "-osdlevel", "3",          "-msglevel", "global=4", "-sub", srt,   film};
}

struct MplayerReal : testing::Test {
  ScratchDir dir;
  test::MplayerHome home{dir / "mplayer"};
  test::ScopedEnv mplayer_home{"MPLAYER_HOME", (dir / "mplayer").c_str()};
  std::string srt = dir / "film.mp4.srt";

  void SetUp() override {
    if (!home.skip_reason().empty()) GTEST_SKIP() << home.skip_reason();
    ASSERT_TRUE(createsrt(srt, preview_markers({2.0}, {4.0})));
  }
};

TEST_F(MplayerReal, SeekPositionQuitAndAnswersOnceGone) {
  const std::string film = dir / "film.mp4";
  test::make_tv_recording(film, "aac", "", 12);
  auto player = PlayerControl::start(PlayerKind::mplayer, mplayer_command_line(srt, film));
  ASSERT_TRUE(player) << player.error;

  EXPECT_TRUE(position_reaching(*player, 0.0)) << "mplayer answers get_time_pos";
  expect_seek_reaches(*player, 8'000'000);

  EXPECT_EQ(player->end(), 0) << "quit ends mplayer by itself";
  EXPECT_FALSE(player->running());
  EXPECT_EQ(player->seek(1'000'000).error, PLAYER_GONE);
  EXPECT_TRUE(player->position().gone);
  EXPECT_EQ(player->end(), 0);
}

TEST_F(MplayerReal, WindowWalkEndsWhenThePlayerEndsAtTheEndOfTheFile) {
  const std::string film = dir / "short.mp4";
  test::make_tv_recording(film, "aac", "", 3);
  auto player = PlayerControl::start(PlayerKind::mplayer, mplayer_command_line(srt, film));
  ASSERT_TRUE(player) << player.error;
  // The last window lies beyond the end: only the player's end ends the walk.
  ProgressWatch progress(8);
  EXPECT_EQ(walk_windows(*player, {{0, 1'000'000}, {2'000'000, 600'000'000}}, progress), WalkEnd::player_gone);
  EXPECT_TRUE(player->position().gone);
  EXPECT_EQ(player->end(), 0);
}

// cvlc headless on a private session bus, first on the search path.
struct VlcReal : testing::Test {
  ScratchDir dir;
  std::optional<test::HeadlessVlc> vlc;
  std::optional<test::PrivateSessionBus> bus;
  std::optional<test::ScopedEnv> bus_address;
  std::optional<test::ScopedEnv> search_path;

  void SetUp() override {
    test::open_to_all(dir.path());
    vlc.emplace(dir / "vlc");
    if (!vlc->skip_reason().empty()) GTEST_SKIP() << vlc->skip_reason();
    if (test::find_program("qdbus").empty()) GTEST_SKIP() << "qdbus is not installed (package qdbus-qt5)";
    bus.emplace(dir / "bus");
    if (!bus->skip_reason().empty()) GTEST_SKIP() << bus->skip_reason();
    bus_address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    search_path.emplace("PATH", (vlc->bin() + ":" + path).c_str());
  }
  void TearDown() override { vlcservice = VLC_DEFAULT_SERVICE; }

  // Waits for VLC to answer under the default name (the viewers' start
  // pause), then finds its instance name in place of a stale one.
  void find(PlayerControl& player) {
    for (int i = 0; i < 80 && !contains(send_dbus(true, {"position"}), "\n"); ++i) ::usleep(250'000);
    vlcservice = "org.mpris.MediaPlayer2.vlc.instance1";
    player.find_bus_name();
  }
};

TEST_F(VlcReal, DiscoveryPositionSetPositionQuitOnAPrivateBus) {
  const std::string film = dir / "film.mp4";
  const std::string srt = dir / "film.mp4.srt";
  test::make_tv_recording(film, "aac", "", 12);
  ASSERT_TRUE(createsrt(srt, preview_markers({2.0}, {4.0})));
  auto player = PlayerControl::start(PlayerKind::vlc, {"cvlc", "-f", "--dbus", "--sub-file", srt, film});
  ASSERT_TRUE(player) << player.error;

  find(*player);
  EXPECT_TRUE(vlcservice.starts_with(VLC_DEFAULT_SERVICE)) << vlcservice;

  ASSERT_TRUE(position_reaching(*player, 0.0)) << "VLC answers Position";
  expect_seek_reaches(*player, 6'000'000);

  EXPECT_EQ(player->end(), 0) << "Quit ends VLC by itself";
  EXPECT_TRUE(player->position().gone);
  EXPECT_EQ(send_dbus(true, {"position"}), "") << "qdbus reports the missing player on its error output";
}

// Without --play-and-exit VLC stays open at the end of the file: a window
// past the end ends the walk once its position has fallen back to 0.
TEST_F(VlcReal, WindowWalkEndsAtTheEndOfTheFileThoughVlcStaysOpen) {
  const std::string film = dir / "short.mp4";
  test::make_tv_recording(film, "aac", "", 3);
  auto player = PlayerControl::start(PlayerKind::vlc, {"cvlc", "-f", "--dbus", film});
  ASSERT_TRUE(player) << player.error;
  find(*player);
  ProgressWatch progress(8);
  EXPECT_EQ(walk_windows(*player, {{0, 1'000'000}, {2'000'000, 600'000'000}}, progress), WalkEnd::player_gone);
  EXPECT_TRUE(player->running());
  EXPECT_EQ(player->end(), 0);
}

}  // namespace
}  // namespace bw
