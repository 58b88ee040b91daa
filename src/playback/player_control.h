#pragma once
// Remote control of the players that show cut points: mplayer through its
// slave-mode command channel, VLC through MPRIS on D-Bus (qdbus), omxplayer
// through its D-Bus helper script. A player that has gone is an answer, never
// a crash; every player child is reaped.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/nbsr.h"
#include "frame/process.h"
#include "frame/result.h"

namespace bw {

// --- D-Bus channel (VLC and omxplayer); the bus name lives in frame/state.h as `vlcservice`.

// The bus name of the first VLC instance in a `qdbus` listing: from
// "org.mpris.MediaPlayer2.vlc.instance" up to the next blank or line feed,
// the first character after the prefix never counted as one; without an
// instance the default name VLC_DEFAULT_SERVICE.
std::string vlc_service_in_listing(std::string_view listing);

// Lists the bus names with `qdbus` and sets `vlcservice` to what
// vlc_service_in_listing finds (the default name again when there is none).
void get_vlc_dbus_service();

// The program and arguments that send_dbus runs: VLC ("quit", "position",
// "setposition" <microseconds>) through qdbus on `vlcservice`; omxplayer
// through "dbuscontrolm.sh" "org.mpris.MediaPlayer2.omxplayer" and every item
// of `args`. Empty for a VLC command other than those three.
std::vector<std::string> dbus_command(bool usevlc, const std::vector<std::string>& args);

// Runs dbus_command and returns its standard output unchanged, or "" when
// nothing was run, the program could not start, it wrote anything to its
// standard error, or it did not end within DBUS_CALL_LIMIT seconds (then it
// is terminated).
std::string send_dbus(bool usevlc, const std::vector<std::string>& args);
constexpr double DBUS_CALL_LIMIT = 5.0;

// --- mplayer command channel, the texts.

// "seek S 2\n": S the whole seconds of `microseconds`, rounded toward minus infinity.
std::string mplayer_seek_line(std::int64_t microseconds);
// Microseconds of an answer line "ANS_TIME_POSITION=12.5\n" (white space and
// the characters of "ANS_TIME_POSITION=" stripped from both ends); nothing
// when no number is left.
std::optional<double> mplayer_position(std::string_view answer_line);

// --- A running player.

enum class PlayerKind { mplayer, vlc, omxplayer };
// "vlc" and "mplayer" name their players; every other word means omxplayer.
PlayerKind player_kind(std::string_view word);

// The message of a command that found the player gone (ended or input closed).
extern const char* const PLAYER_GONE;

// The one clock of the viewers' pauses (the start pause and the pauses of the
// window walk). It keeps real time unless the environment variable
// BRAMWELDER_CLOCK_SPEED holds a factor above 1, with which tests run it faster.
// A pause ends early when bramwelder is asked to stop (stop_signal()).
void viewer_pause(double seconds);

// The viewers' start pause on that clock: a fresh player gets 3 seconds to
// open its file before it is spoken to.
void start_pause();

// One answer to a position query.
struct PositionAnswer {
  std::optional<double> microseconds;  // nothing: no (readable) answer this time
  bool gone = false;                   // the player has ended; no answer will come
};

// Seconds as a player position in whole microseconds, the fraction dropped.
inline std::int64_t whole_microseconds(double seconds) { return static_cast<std::int64_t>(seconds * 1'000'000); }

// A viewing window: player positions in whole microseconds. A start of 0
// means no seek; an end of 0 ends the window walk.
struct ViewingWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const ViewingWindow&) const = default;
};

class PlayerControl {
 public:
  // Starts `argv` (argv[0] found on the search path, no shell). mplayer gets
  // a pipe as standard input and its standard output goes to an NBSR; VLC and
  // omxplayer keep the terminal as standard input. Everything else the player
  // writes goes to /dev/null, so a full pipe can never stop it.
  static Result<PlayerControl> start(PlayerKind kind, const std::vector<std::string>& argv);

  PlayerControl(PlayerControl&&) noexcept = default;
  PlayerControl& operator=(PlayerControl&&) noexcept = default;
  // Ends and reaps a player that is still running.
  ~PlayerControl();

  PlayerKind kind() const { return kind_; }
  pid_t pid() const { return child_->pid(); }

  // VLC: get_vlc_dbus_service (call it after the start pause). Others: nothing.
  void find_bus_name();
  // Seek to an absolute position; fails with PLAYER_GONE when the player has gone.
  Status seek(std::int64_t microseconds);
  // mplayer: "get_time_pos" and one answer line within 0.5 seconds (a late
  // answer of an earlier query counts for this one). VLC and omxplayer: the
  // D-Bus "position", a whole number of microseconds.
  PositionAnswer position();
  // mplayer "quit" (its input is closed too), VLC Quit, omxplayer stop,
  // without waiting for the player to end.
  void quit();
  // quit(), then waits `patience` seconds for the player to end, then
  // terminates it (SIGTERM, SIGKILL after `patience` more). Reaps it and
  // returns its exit status.
  int end(double patience = 10.0);
  // False once the player has ended.
  bool running();

 private:
  PlayerControl(PlayerKind kind, ChildProcess child);
  bool write_command(std::string_view line);

  PlayerKind kind_;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<NBSR> answers_;  // mplayer only
};

// What a player reported in one playback. Progress is a position other than
// the one before (0 before the first answer). A player that has shown no
// progress for the window length (on the viewers' clock) plus STALL_GRACE
// seconds has stalled: it cannot play (VLC with a file it cannot open or a
// start past its end) or no longer answers (a hung player or remote-control helper).
class ProgressWatch {
 public:
  static constexpr double STALL_GRACE = 5.0;
  explicit ProgressWatch(double window_length);

  void saw(std::optional<double> position);
  bool stalled() const;
  bool ever_moved() const { return ever_moved_; }
  // The German line for a stalled player: it did not play at all, or it stopped.
  std::string stall_message() const;

 private:
  double limit_;  // real seconds
  double last_position_ = 0;
  bool ever_moved_ = false;
  std::chrono::steady_clock::time_point last_progress_;
};

// How a window walk, or the playing on to the end of the file, ended.
enum class WalkEnd {
  walked,       // all windows played, or left at a window whose end is 0
  player_gone,  // the player ended, or VLC answers 0 again after it had played
  stalled,      // no progress for the limit of the ProgressWatch
  stopped,      // bramwelder is asked to stop (stop_signal())
};

// The window walk: for each window, seek to its start unless that is 0 and
// pause 0.5 seconds; stop at an end of 0; otherwise ask the position (pausing
// 0.5 seconds after each query) until it reaches the window's end. It ends
// early when the player has gone, when VLC answers the position 0 after it
// had played (at the end of the file it stays open and answers 0 from then
// on), when the player stalls, and on a stop. So the walk always ends.
WalkEnd walk_windows(PlayerControl& player, const std::vector<ViewingWindow>& windows, ProgressWatch& progress);

// One playback of a viewer.
struct Playback {
  PlayerControl player;
  ProgressWatch progress;
  WalkEnd end;
};

// One playback up to the end of its window walk: starts the player, gives it
// the start pause, finds VLC's bus name and walks the windows, with the
// window length `window_length` (seconds) for the stall limit; a stalled
// player is reported in one line. The player comes back still running (or
// ended by then). A player that cannot start is reported ("Fehler: <program>
// kann nicht gestartet werden: ...") and gives nothing.
std::optional<Playback> walk_in_player(PlayerKind kind, const std::vector<std::string>& argv,
                                       const std::vector<ViewingWindow>& windows, double window_length);

// After a walk that went through: the player plays on to the end of the file
// and ends by itself. Its position is asked now and then, so that a player
// that stalls is reported and ended. Returns how the playback ended.
WalkEnd play_on_to_end(Playback& playback);

// Ends a player that is still running: with the usual patience after a walk
// that went through, quickly when it stalled or bramwelder is stopping.
void end_player(Playback& playback);

}  // namespace bw
