/*
 * Starts a video player as a child process, leads it through a list of viewing windows by seeking
 * and polling its position, and ends it. mplayer is spoken to over pipes, VLC and omxplayer
 * through helper programs on D-Bus. A playback runs in a fixed order: start, pause, bus name
 * lookup, window walk, optionally playing on to the end of the file, then ending the player. One
 * progress watch spans the walk and the playing on, so a silent or stuck player cannot hold the
 * polling loops forever, and a stop signal ends them too.
 */
#include "playback/player_control.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "frame/number_text.h"
#include "frame/state.h"

namespace bw {

const char* const PLAYER_GONE = "Der Player ist beendet.";

namespace {

constexpr std::string_view VLC_INSTANCE_PREFIX = "org.mpris.MediaPlayer2.vlc.instance";
constexpr const char* MPRIS_OBJECT = "/org/mpris/MediaPlayer2";
constexpr const char* VLC_TRACK_ID = "/org/videolan/vlc/playlist/3";
constexpr const char* OMXPLAYER_SERVICE = "org.mpris.MediaPlayer2.omxplayer";
constexpr double MPLAYER_ANSWER_WAIT = 0.5;
constexpr double WALK_PAUSE = 0.5;
// How long a player that stalled, or one ended because bramwelder stops, gets
// to end after its quit command, and then after SIGTERM.
constexpr double QUICK_END = 1.0;

// An unset, unreadable or smaller factor gives 1, so pauses are never lengthened. A factor of 10
// cuts the 3 second start pause to 0.3 seconds.
double clock_speed() {
  const char* text = std::getenv("BRAMWELDER_CLOCK_SPEED");
  const auto speed = parse_decimal(text ? text : "");
  return speed && *speed > 1.0 ? *speed : 1.0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view strip(std::string_view text, auto&& strippable) {
  while (!text.empty() && strippable(text.front())) text.remove_prefix(1);
  while (!text.empty() && strippable(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void viewer_pause(double seconds) {
  // In short steps, so that a stop is noticed at once.
  constexpr double step = 0.02;
  for (double left = seconds / clock_speed(); left > 0 && !stop_signal(); left -= step)
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, step)));
}

void start_pause() { viewer_pause(3.0); }

std::string vlc_service_in_listing(std::string_view listing) {
  const std::size_t pos = listing.find(VLC_INSTANCE_PREFIX);
  if (pos == std::string_view::npos) return VLC_DEFAULT_SERVICE;
  // The first character after the prefix belongs to the name whatever it is.
  const std::size_t scan_from = pos + VLC_INSTANCE_PREFIX.size() + 1;
  // Skipping one character can put the search past the end when the listing stops right after the
  // prefix; the name then reaches to the end of the listing. With "instance4711" and a line feed,
  // the name ends at the 1 before the line feed.
  std::size_t end = scan_from < listing.size() ? listing.find_first_of(" \n", scan_from) : listing.size();
  if (end == std::string_view::npos) end = listing.size();
  return std::string(listing.substr(pos, end - pos));
}

void get_vlc_dbus_service() {
  const auto listing =
      run_capture_within({"qdbus"}, DBUS_CALL_LIMIT, SpawnOptions{.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  vlcservice = vlc_service_in_listing(listing ? listing->out : std::string());
}

std::vector<std::string> dbus_command(bool usevlc, const std::vector<std::string>& args) {
  // omxplayer arguments pass through unchanged, so callers use the helper's own words, such as
  // "stop" where VLC gets "quit".
  if (!usevlc) {
    std::vector<std::string> command{"dbuscontrolm.sh", OMXPLAYER_SERVICE};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  const std::string verb = args.empty() ? std::string() : args.front();
  if (verb == "quit") return {"qdbus", vlcservice, MPRIS_OBJECT, "org.mpris.MediaPlayer2.Quit"};
  if (verb == "position") return {"qdbus", vlcservice, MPRIS_OBJECT, "org.mpris.MediaPlayer2.Player.Position"};
  if (verb == "setposition")
    return {"qdbus",        vlcservice,   MPRIS_OBJECT, "org.mpris.MediaPlayer2.Player.SetPosition",
            VLC_TRACK_ID, args.size() > 1 ? args[1] : std::string()};
  return {};
}

std::string send_dbus(bool usevlc, const std::vector<std::string>& args) {
  const std::vector<std::string> command = dbus_command(usevlc, args);
  if (command.empty()) return "";
  const auto result =
      run_capture_within(command, DBUS_CALL_LIMIT, SpawnOptions{.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  if (!result || !result->err.empty()) return "";
  return result->out;
}

std::string mplayer_seek_line(std::int64_t microseconds) {
  std::int64_t seconds = microseconds / 1'000'000;
  // Division truncates toward zero, so a negative fraction needs one less: -1500000 gives -1 and
  // then -2, while 2900000 stays at 2.
  if (microseconds % 1'000'000 < 0) --seconds;
  return "seek " + std::to_string(seconds) + " 2\n";
}

std::optional<double> mplayer_position(std::string_view answer_line) {
  constexpr std::string_view answer_characters = "ANS_TIME_POSITION=";
  std::string_view rest = strip(answer_line, is_space);
  // Digits, point and minus sign are not among these characters, so the number survives:
  // "ANS_TIME_POSITION=12.5" leaves 12.5, which is returned as 12500000.
  rest = strip(rest, [&](char c) { return answer_characters.find(c) != std::string_view::npos; });
  const auto seconds = parse_decimal(rest);
  if (!seconds) return std::nullopt;
  return *seconds * 1'000'000.0;
}

PlayerKind player_kind(std::string_view word) {
  if (word == "vlc") return PlayerKind::vlc;
  if (word == "mplayer") return PlayerKind::mplayer;
  return PlayerKind::omxplayer;
}

Result<PlayerControl> PlayerControl::start(PlayerKind kind, const std::vector<std::string>& argv) {
  SpawnOptions options{.in = Io::inherit, .out = Io::null, .err = Io::null};
  if (kind == PlayerKind::mplayer) {
    options.in = Io::pipe;
    options.out = Io::pipe;
  }
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<PlayerControl>::fail(child.error);
  return Result<PlayerControl>::ok(PlayerControl(kind, std::move(*child)));
}

PlayerControl::PlayerControl(PlayerKind kind, ChildProcess child)
    : kind_(kind), child_(std::make_unique<ChildProcess>(std::move(child))) {
  if (kind_ == PlayerKind::mplayer) answers_ = std::make_unique<NBSR>(child_->release_stdout());
}

PlayerControl::~PlayerControl() {
  // A moved-from object has no child left, so the pointer must be tested first.
  if (child_) child_->terminate(5.0);
}

bool PlayerControl::running() { return !child_->try_wait().has_value(); }

bool PlayerControl::write_command(std::string_view line) { return running() && child_->write_stdin(line); }

void PlayerControl::find_bus_name() {
  if (kind_ == PlayerKind::vlc) get_vlc_dbus_service();
}

Status PlayerControl::seek(std::int64_t microseconds) {
  if (kind_ == PlayerKind::mplayer)
    return write_command(mplayer_seek_line(microseconds)) ? Status::ok() : Status::fail(PLAYER_GONE);
  if (!running()) return Status::fail(PLAYER_GONE);
  // The reply is ignored: success means only that the player was running just before. A seek
  // without effect shows later, in the positions.
  send_dbus(kind_ == PlayerKind::vlc, {"setposition", std::to_string(microseconds)});
  return Status::ok();
}

PositionAnswer PlayerControl::position() {
  if (kind_ == PlayerKind::mplayer) {
    if (!write_command("get_time_pos\n")) return {std::nullopt, true};
    const auto line = answers_->readline(MPLAYER_ANSWER_WAIT);
    // Silence alone does not mean that the player is gone. The walk keeps asking and leaves a
    // silent but living player to the stall limit.
    if (!line) return {std::nullopt, !running()};
    return {mplayer_position(*line), false};
  }
  if (!running()) return {std::nullopt, true};
  const auto microseconds = parse_whole(send_dbus(kind_ == PlayerKind::vlc, {"position"}));
  if (!microseconds) return {std::nullopt, !running()};
  return {static_cast<double>(*microseconds), false};
}

void PlayerControl::quit() {
  switch (kind_) {
    case PlayerKind::mplayer:
      write_command("quit\n");
      child_->close_stdin();
      break;
    case PlayerKind::vlc:
      if (running()) send_dbus(true, {"quit"});
      break;
    case PlayerKind::omxplayer:
      if (running()) send_dbus(false, {"stop"});
      break;
  }
}

int PlayerControl::end(double patience) {
  // The patience does not cover this call, which can itself take up to DBUS_CALL_LIMIT seconds for
  // VLC and omxplayer.
  quit();
  if (const std::optional<int> status = child_->wait_within(patience)) return *status;
  return child_->terminate(patience);
}

// The grace is real time and is not sped up: a 600 second window at factor 10 allows 60 + 5 = 65
// seconds without progress.
ProgressWatch::ProgressWatch(double window_length)
    : limit_(window_length / clock_speed() + STALL_GRACE), last_progress_(std::chrono::steady_clock::now()) {}

void ProgressWatch::saw(std::optional<double> position) {
  // A missing or repeated answer leaves the timer running. Since last_position_ begins at 0, a
  // player stuck at 0 never counts as moving, while a jump backwards does count.
  if (!position || *position == last_position_) return;
  last_position_ = *position;
  ever_moved_ = true;
  last_progress_ = std::chrono::steady_clock::now();
}

bool ProgressWatch::stalled() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - last_progress_).count() > limit_;
}

std::string ProgressWatch::stall_message() const {
  return ever_moved_ ? "Der Player spielt nicht weiter." : "Der Player hat nicht abgespielt.";
}

namespace {

// One position query of a walk: the answer, when one came, becomes `position`.
std::optional<WalkEnd> ask_position(PlayerControl& player, ProgressWatch& progress, double& position, bool& played) {
  if (stop_signal()) return WalkEnd::stopped;
  const PositionAnswer answer = player.position();
  if (answer.gone) return WalkEnd::player_gone;
  progress.saw(answer.microseconds);
  if (answer.microseconds) {
    position = *answer.microseconds;
    if (player.kind() == PlayerKind::vlc) {
      // Zeros before the first positive answer are tolerated, as VLC may still be opening the
      // file. After one, a 0 means that it has reached the end.
      if (position == 0 && played) return WalkEnd::player_gone;
      played = played || position > 0;
    }
  }
  if (progress.stalled()) return WalkEnd::stalled;
  viewer_pause(WALK_PAUSE);
  return std::nullopt;
}

void report(const Playback& playback) {
  if (playback.end == WalkEnd::stalled) std::cout << playback.progress.stall_message() << std::endl;
}

}  // namespace

WalkEnd walk_windows(PlayerControl& player, const std::vector<ViewingWindow>& windows, ProgressWatch& progress) {
  bool played = false;  // VLC has answered a position above 0 in this walk
  for (const ViewingWindow& window : windows) {
    if (stop_signal()) return WalkEnd::stopped;
    if (window.start != 0) {
      if (!player.seek(window.start)) return WalkEnd::player_gone;
      viewer_pause(WALK_PAUSE);
    }
    // Leaves the whole walk, not just this window: later windows are not visited and the player
    // keeps playing.
    if (window.end == 0) return WalkEnd::walked;
    // Starts anew for each window; otherwise the position reached in the previous one could end
    // this one before any query. An unanswered query leaves it unchanged and the loop goes on.
    double position = 0;
    while (position < static_cast<double>(window.end))
      if (const auto ended = ask_position(player, progress, position, played)) return *ended;
  }
  return WalkEnd::walked;
}

std::optional<Playback> walk_in_player(PlayerKind kind, const std::vector<std::string>& argv,
                                       const std::vector<ViewingWindow>& windows, double window_length) {
  Result<PlayerControl> started = PlayerControl::start(kind, argv);
  if (!started) {
    std::cout << "Fehler: " << argv.front() << " kann nicht gestartet werden: " << started.error << std::endl;
    return std::nullopt;
  }
  start_pause();
  // Needs the pause before it, because VLC is listed on the bus only once it has registered there.
  started->find_bus_name();
  // Made after the pause and the lookup, so that their time does not count toward the stall limit.
  Playback playback{std::move(*started), ProgressWatch(window_length), WalkEnd::walked};
  playback.end = walk_windows(playback.player, windows, playback.progress);
  report(playback);
  return playback;
}

WalkEnd play_on_to_end(Playback& playback) {
  double position = 0;
  // Carried over from the walk, so that a VLC already at the end of its file and answering 0 is
  // recognised at the first query.
  bool played = playback.progress.ever_moved();
  while (playback.player.running()) {
    if (const auto ended = ask_position(playback.player, playback.progress, position, played)) {
      playback.end = *ended;
      report(playback);
      return playback.end;
    }
  }
  return playback.end = WalkEnd::player_gone;
}

void end_player(Playback& playback) {
  // player_gone can also mean a VLC that is still open at the end of its file, so the player is
  // told to quit in that case too.
  const bool went_through = playback.end == WalkEnd::walked || playback.end == WalkEnd::player_gone;
  playback.player.end(went_through ? 10.0 : QUICK_END);
}

}  // namespace bw
