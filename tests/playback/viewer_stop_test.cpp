// A stop by SIGINT, SIGTERM or SIGHUP sent to bramwelder alone (not to its
// process group) while it shows cut points, in the preview or in the check
// after a real cut: the player it started is ended, the marker subtitles are
// gone, nothing is moved, and bramwelder ends by the signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/cutlists.h"
#include "support/players.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::list_dir;
using Names = std::vector<std::string>;

const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";

struct StopCase {
  const char* name;
  const char* viewer;  // "preview", or "check" after a real cut
  const char* player;  // "mplayer", "vlc", or "deaf": one that ignores SIGINT and SIGTERM and reads nothing
  int signal;
  bool at_question = false;  // sent at the question rather than while the player plays
};

void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

// Reads what `run` writes until `text` has come; false when it ended first.
bool read_until(ChildProcess& run, const std::string& text, std::string& out) {
  while (out.find(text) == std::string::npos) {
    pollfd fd{run.stdout_fd(), POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(run.stdout_fd(), buffer, sizeof buffer);
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool appears_within_a_minute(const std::string& path) {
  for (int i = 0; i < 1200 && !test::exists(path); ++i) ::usleep(50'000);
  return test::exists(path);
}

class StopWhileViewing : public testing::TestWithParam<StopCase> {};

TEST_P(StopWhileViewing, EndsThePlayerRemovesTheMarkersMovesNothingAndEndsByTheSignal) {
  const StopCase& row = GetParam();
  const std::string player = row.player;
  test::TestHome home;
  test::ScratchDir dir;
  const std::string started = dir / "started";  // the player's wrapper says it has started
  test::make_dirs(dir / "bin");
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{"PATH=" + (dir / "bin") + ":" + (path ? path : ""), "BRAMWELDER_CLOCK_SPEED=3"};
  std::optional<test::HeadlessVlc> vlc;
  std::optional<test::PrivateSessionBus> bus;
  std::optional<test::MplayerHome> mplayer_home;
  if (player == "vlc") {
    for (const std::string& folder : {home.path(), home.base(), home.uncut(), home.cut(), dir.path()})
      test::open_to_all(folder);
    vlc.emplace(dir / "vlc", 4.0);
    if (!vlc->skip_reason().empty()) GTEST_SKIP() << vlc->skip_reason();
    if (test::find_program("qdbus").empty()) GTEST_SKIP() << "qdbus is not installed (package qdbus-qt5)";
    bus.emplace(dir / "bus");
    if (!bus->skip_reason().empty()) GTEST_SKIP() << bus->skip_reason();
    env.push_back(bus->env());
    test::write_program(dir / "bin/cvlc", "#!/bin/sh\ntouch '" + started + "'\nexec '" + vlc->bin() + "/cvlc' \"$@\"\n");
  } else if (player == "mplayer") {
    mplayer_home.emplace(dir / "mplayer", 4.0);
    if (!mplayer_home->skip_reason().empty()) GTEST_SKIP() << mplayer_home->skip_reason();
    env.push_back(mplayer_home->env());
    test::write_program(dir / "bin/mplayer", "#!/bin/sh\ntouch '" + started + "'\nexec '" +
                                                 test::find_program("mplayer") + "' \"$@\"\n");
  } else {
    test::write_program(dir / "bin/mplayer", "#!/bin/sh\ntrap '' INT TERM\ntouch '" + started + "'\nexec sleep 1000\n");
  }
  home.set("general", "cut_player", player == "vlc" ? "vlc" : "mplayer");
  home.set("general", "preview_delay", 8);
  test::make_tv_recording(home.uncut(REC), "aac", "", 12);
  test::write_file(home.uncut(REC + ".cutlist"), test::cutlist_with_frames(REC));  // two parts: markers
  const bool check = std::string(row.viewer) == "check";

  test::LeftBehind left_behind;
  ChildProcess run =
      test::start_bramwelder(home.path(), check ? Names{"-a", "cut"} : Names{"preview"}, env, false, Io::pipe);
  std::string out;
  if (row.at_question)
    ASSERT_TRUE(read_until(run, "Eingabe: ", out)) << out;
  else
    ASSERT_TRUE(appears_within_a_minute(started)) << out;
  ASSERT_EQ(::kill(run.pid(), row.signal), 0);
  out += run.read_all().first;
  EXPECT_EQ(run.wait(), 128 + row.signal) << out;

  EXPECT_EQ(left_behind.running(), Names{}) << out;
  EXPECT_EQ(out.find("Cutlist: "), std::string::npos) << "nothing is decided\n" << out;
  if (check) {
    EXPECT_EQ(list_dir(home.cut()), Names{"Film_24.01.01_20-15_ard_90.mkv"});
    EXPECT_EQ(list_dir(home.trash()), (Names{REC, REC + ".cutlist"}));
    EXPECT_EQ(list_dir(home.uncut()), Names{});
  } else {
    EXPECT_EQ(list_dir(home.uncut()), (Names{REC, REC + ".cutlist"}));
    EXPECT_EQ(list_dir(home.trash()), Names{});
  }
  EXPECT_EQ(list_dir(home.work()), Names{});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopWhileViewing,
    testing::Values(StopCase{"preview_mplayer_SIGTERM", "preview", "mplayer", SIGTERM},
                    StopCase{"preview_vlc_SIGHUP", "preview", "vlc", SIGHUP},
                    StopCase{"preview_mplayer_SIGINT_at_the_question", "preview", "mplayer", SIGINT, true},
                    StopCase{"preview_player_ignoring_SIGINT_and_SIGTERM", "preview", "deaf", SIGINT},
                    StopCase{"check_vlc_SIGTERM", "check", "vlc", SIGTERM},
                    StopCase{"check_mplayer_SIGHUP", "check", "mplayer", SIGHUP}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
