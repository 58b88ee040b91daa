#pragma once
// Stand-ins for the players that cannot be installed here (omxplayer and its
// D-Bus helper script "dbuscontrolm.sh") and a scriptable mplayer in slave
// mode. Each start "plays" a file of the given length on a clock that runs
// STAND_IN_SPEED times as fast as real time, from its start option (omxplayer
// "--pos", mplayer "-ss"). The clock stands until the remote control first
// speaks to the player (so the viewers' start pause costs no film); seeks move
// it (a negative target plays from 0, one past the end stands at the end) and
// position queries read it. The player ends on "stop" (omxplayer) or "quit"
// (mplayer), and by itself END_GRACE_SECONDS of real time after its clock has
// reached the end of the file, like a real player at the end of its file,
// unless a seek comes first: room for a window walk's pauses on a busy machine.
#include <string>
#include <vector>

namespace bw::test {

class StandInPlayers {
 public:
  // How much faster than real time the stand-ins play. Tests run the viewers'
  // clock (BRAMWELDER_CLOCK_SPEED) at the same pace, so pauses and film agree.
  static constexpr int STAND_IN_SPEED = 100;
  static constexpr double END_GRACE_SECONDS = 2.5;

  // `folder` is created; `file_seconds` is the length of every file played.
  StandInPlayers(const std::string& folder, double file_seconds);

  std::string bin() const { return folder_ + "/bin"; }  // to put first on PATH
  std::string path_with_bin() const;                     // PATH with bin() first
  // The environment of a run of the binary against the stand-ins: PATH with
  // bin() first and the viewers' clock at the stand-ins' pace.
  std::vector<std::string> env() const;

  // One line per start ("omxplayer <args>" / "mplayer <args>", the arguments
  // joined by blanks) and per command that changes the playback: "setposition
  // <microseconds>" and "stop" through the helper, "seek <seconds> 2" and
  // "quit" through mplayer's command channel; in order.
  std::string log() const;
  // The lines of log() that are commands, not starts.
  std::vector<std::string> commands() const;
  // The command line of every start, the program first, in order.
  std::vector<std::vector<std::string>> starts() const;

 private:
  std::string folder_;
};

}  // namespace bw::test
