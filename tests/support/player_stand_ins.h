#pragma once
// Stand-ins for the players that cannot be installed here (omxplayer and its
// D-Bus helper script "dbuscontrolm.sh") and a scriptable mplayer in slave
// mode. They "play" a file of a given length on a fast clock: seeks move the
// clock (a negative target plays from 0), the position answers read it, and
// the player ends by itself a moment after the clock has reached the end of
// the file, like a real player at the end of a file, unless a seek comes first.
// Every start and every seek is written to one log, in order.
#include <string>

namespace bw::test {

class StandInPlayers {
 public:
  // `folder` is created; `file_seconds` is the length of every file played.
  StandInPlayers(const std::string& folder, double file_seconds);
  std::string bin() const { return folder_ + "/bin"; }  // to put first on PATH
  std::string path_with_bin() const;                     // PATH with bin() first
  // One line per start ("omxplayer <args>" / "mplayer <args>") and per seek
  // ("setposition <microseconds>" through the helper, "seek <seconds> 2" through mplayer).
  std::string log() const;
  int starts() const;  // how many players were started

 private:
  std::string folder_;
};

}  // namespace bw::test
