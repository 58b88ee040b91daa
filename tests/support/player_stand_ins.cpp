#include "support/player_stand_ins.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "support/support.h"

namespace bw::test {

namespace {

// Clock of the played file: "<offset in microseconds> <start in nanoseconds>",
// the start 0 until the remote control first speaks to the player (so the
// viewers' start pause costs no film). 100 seconds of the file pass in one
// real second; at the end the clock stands still, and the player ends 2.5
// real seconds later unless a seek comes (room for a walk's pauses on a busy machine).
std::string clock_functions(const std::string& folder, long long file_microseconds) {
  const std::string state = folder + "/clock";
  return "log='" + folder + "/log'\n"
         "state='" + state + "'\n"
         "length=" + std::to_string(file_microseconds) + "\n"
         "set_clock() { v=$1; [ \"$v\" -lt 0 ] && v=0; echo \"$v $(date +%s%N)\" > \"$state.$$\"; "
         "mv \"$state.$$\" \"$state\"; }\n"
         "position() { read off start < \"$state\"; now=$(date +%s%N); "
         "[ \"$start\" -eq 0 ] && { set_clock \"$off\"; start=$now; }; "
         "p=$(( off + (now - start) / 10 )); [ $p -gt $length ] && p=$length; echo $p; }\n"
         // Real microseconds since the clock reached the end of the file.
         "past_end() { read off start < \"$state\"; now=$(date +%s%N); [ \"$start\" -eq 0 ] && { echo -1; return; }; "
         "echo $(( (now - start) / 1000 - (length - off) / 100 )); }\n"
         "log_start() { { printf %s \"$1\"; shift; for a in \"$@\"; do printf ' %s' \"$a\"; done; echo; } >> \"$log\"; }\n";
}

void write_program(const std::string& path, const std::string& script) {
  write_file(path, script);
  ::chmod(path.c_str(), 0755);
}

}  // namespace

StandInPlayers::StandInPlayers(const std::string& folder, double file_seconds) : folder_(folder) {
  make_dirs(bin());
  write_file(folder_ + "/log", "");
  const std::string clock = clock_functions(folder_, std::llround(file_seconds * 1e6));
  const std::string ended_after_the_end = "[ $(past_end) -ge 2500000 ] && exit 0\n";

  write_program(bin() + "/omxplayer", "#!/bin/sh\n" + clock +
                                          "log_start omxplayer \"$@\"\necho '0 0' > \"$state\"\n"
                                          "while :; do\n  " + ended_after_the_end + "  sleep 0.02\ndone\n");
  write_program(bin() + "/dbuscontrolm.sh", "#!/bin/sh\n" + clock +
                                                "case \"$2\" in\n"
                                                "  position) position ;;\n"
                                                "  setposition) echo \"setposition $3\" >> \"$log\"; set_clock \"$3\" ;;\n"
                                                "esac\n");
  write_program(bin() + "/mplayer", "#!/bin/bash\n" + clock +
                                        "log_start mplayer \"$@\"\necho '0 0' > \"$state\"\n"
                                        // A read that times out mid-line keeps what it got for the next one.
                                        "held=''\n"
                                        "while :; do\n"
                                        "  if IFS= read -r -t 0.02 part; then\n"
                                        "    line=\"$held$part\"; held=''\n"
                                        "    case \"$line\" in\n"
                                        "      get_time_pos) p=$(position); "
                                        "printf 'ANS_TIME_POSITION=%d.%06d\\n' $((p / 1000000)) $((p % 1000000)) ;;\n"
                                        "      seek*) echo \"$line\" >> \"$log\"; set -- $line; set_clock $(( $2 * 1000000 )) ;;\n"
                                        "      quit) exit 0 ;;\n"
                                        "    esac\n"
                                        "  elif [ $? -gt 128 ]; then held=\"$held$part\"; else sleep 0.02; fi\n"
                                        "  " + ended_after_the_end + "done\n");
}

std::string StandInPlayers::path_with_bin() const {
  const char* path = std::getenv("PATH");
  return bin() + ":" + (path ? path : "");
}

std::string StandInPlayers::log() const { return read_file(folder_ + "/log"); }

int StandInPlayers::starts() const {
  int count = 0;
  const std::string text = log();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.starts_with("omxplayer ") || line.starts_with("mplayer ")) ++count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

}  // namespace bw::test
