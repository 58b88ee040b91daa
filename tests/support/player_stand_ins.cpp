#include "support/player_stand_ins.h"

#include <cmath>
#include <cstdlib>

#include "support/support.h"

namespace bw::test {

namespace {

const char* const END_OF_START = "-- end of start --";

// What every stand-in shares: the log, the clock and the start option. The
// clock file holds "<player pid> <film position in microseconds> <real time
// in microseconds at which it was there, 0 while the clock stands>". Times
// come from bash's EPOCHREALTIME, so a query costs no extra process.
std::string common_part(const std::string& folder, long long file_microseconds) {
  return "#!/bin/bash\n"
         "folder=" + shell_quoted(folder) + "\n"
         "clock=\"$folder/clock\"\n"
         "length=" + std::to_string(file_microseconds) + "\n"
         "speed=" + std::to_string(StandInPlayers::STAND_IN_SPEED) + "\n"
         "grace=" + std::to_string(std::llround(StandInPlayers::END_GRACE_SECONDS * 1e6)) + "\n"
         "read_time() { now=${EPOCHREALTIME//[!0-9]/}; }\n"
         "read_clock() { read -r pid pos since < \"$clock\"; } 2>/dev/null\n"
         "set_clock() {\n"
         "  local at=$2\n"
         "  if (( at < 0 )); then at=0; elif (( at > length )); then at=$length; fi\n"
         "  echo \"$1 $at $3\" > \"$clock.$$\" && mv -f \"$clock.$$\" \"$clock\"\n"
         "}\n"
         // The first word of the remote control sets the clock going.
         "start_clock() { if (( since == 0 )); then read_time; set_clock \"$pid\" \"$pos\" \"$now\"; read_clock; fi; }\n"
         "seek_clock() { read_time; set_clock \"$pid\" \"$1\" \"$now\"; }\n"
         // Sets p to the film position now.
         "film_position() {\n"
         "  read_time; p=$pos\n"
         "  if (( since > 0 )); then p=$(( pos + (now - since) * speed )); fi\n"
         "  if (( p > length )); then p=$length; fi\n"
         "}\n"
         // True once the clock has stood at the end of the file for the grace time.
         "ended() {\n"
         "  read_clock && (( since > 0 )) || return 1\n"
         "  read_time; (( now - since - (length - pos) / speed >= grace ))\n"
         "}\n"
         "log_line() { echo \"$*\" >> \"$folder/log\"; }\n"
         "log_start() { log_line \"$*\"; printf '%s\\n' \"$@\" '" + END_OF_START + "' >> \"$folder/starts\"; }\n"
         // omxplayer's "--pos HH:MM:SS" and mplayer's "-ss SECONDS", in whole seconds.
         "start_option() {\n"
         "  local before=\n"
         "  for a in \"$@\"; do\n"
         "    case $before in\n"
         "      --pos) IFS=: read -r h m s <<< \"$a\"; echo $(( (10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000000 )); return ;;\n"
         "      -ss) echo $(( 10#${a%%.*} * 1000000 )); return ;;\n"
         "    esac\n"
         "    before=$a\n"
         "  done\n"
         "  echo 0\n"
         "}\n";
}

// Plays until it is stopped (SIGTERM from the helper) or has ended by itself;
// an ended player takes its clock along, so no helper mistakes it for a live one.
const char* const OMXPLAYER = R"sh(
log_start omxplayer "$@"
trap 'exit 0' TERM
trap 'rm -f "$clock"' EXIT
set_clock $$ "$(start_option "$@")" 0
until ended; do sleep 0.05; done
)sh";

// Finds the player, waiting a while so a fast start pause cannot outrun its
// start; without one it fails as the real helper does.
const char* const HELPER = R"sh(
case "$2" in
  setposition) log_line "setposition $3" ;;
  stop) log_line stop ;;
esac
for (( i = 0; i < 200; i++ )); do
  read_clock && kill -0 "$pid" 2>/dev/null && break
  pid=
  sleep 0.01
done
if [ -z "$pid" ]; then echo "no player is running" >&2; exit 1; fi
start_clock
case "$2" in
  position) film_position; echo "$p" ;;
  setposition) seek_clock "$3" ;;
  stop) kill -TERM "$pid" ;;
esac
)sh";

// Reads its command channel between the looks at the clock; a read that
// times out mid-line keeps what it got for the next one. At the end of its
// input it plays on to the end of the file.
const char* const MPLAYER = R"sh(
log_start mplayer "$@"
trap 'rm -f "$clock"' EXIT
set_clock $$ "$(start_option "$@")" 0
held=
reading=1
until ended; do
  if (( ! reading )); then sleep 0.05; continue; fi
  if IFS= read -r -t 0.05 part; then
    line=$held$part; held=
    read_clock; start_clock
    case "$line" in
      get_time_pos) film_position; printf 'ANS_TIME_POSITION=%d.%06d\n' $(( p / 1000000 )) $(( p % 1000000 )) ;;
      seek*) log_line "$line"; set -- $line; seek_clock $(( $2 * 1000000 )) ;;
      quit) log_line quit; exit 0 ;;
    esac
  elif (( $? > 128 )); then held=$held$part
  else reading=0
  fi
done
)sh";

}  // namespace

StandInPlayers::StandInPlayers(const std::string& folder, double file_seconds) : folder_(folder) {
  make_dirs(bin());
  write_file(folder_ + "/log", "");
  const std::string common = common_part(folder_, std::llround(file_seconds * 1e6));
  write_program(bin() + "/omxplayer", common + OMXPLAYER);
  write_program(bin() + "/dbuscontrolm.sh", common + HELPER);
  write_program(bin() + "/mplayer", common + MPLAYER);
}

std::string StandInPlayers::path_with_bin() const {
  const char* path = std::getenv("PATH");
  return bin() + ":" + (path ? path : "");
}

std::vector<std::string> StandInPlayers::env() const {
  return {"PATH=" + path_with_bin(), "BRAMWELDER_CLOCK_SPEED=" + std::to_string(STAND_IN_SPEED)};
}

std::string StandInPlayers::log() const { return read_file(folder_ + "/log"); }

std::vector<std::string> StandInPlayers::commands() const {
  std::vector<std::string> found;
  for (const auto& line : read_lines(folder_ + "/log"))
    if (!line.starts_with("omxplayer ") && !line.starts_with("mplayer ")) found.push_back(line);
  return found;
}

std::vector<std::vector<std::string>> StandInPlayers::starts() const {
  return logged_argument_lists(folder_ + "/starts", END_OF_START);
}

}  // namespace bw::test
