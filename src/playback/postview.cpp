#include "playback/postview.h"

#include <iostream>
#include <utility>

#include "cutting/converted_copy.h"
#include "cutting/format.h"
#include "frame/files.h"
#include "frame/process.h"
#include "frame/state.h"
#include "frame/text.h"
#include "playback/cut_markers.h"
#include "playback/playback.h"
#include "playback/viewer_question.h"

namespace bw {

namespace {

// The result has at least one word, even for an empty text, so check_player can index word 0
// without a test. Words are not trimmed, and a closing comma adds an empty word.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    words.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return words;
    from = comma + 1;
  }
}

}  // namespace

std::vector<ViewingWindow> check_windows(const std::vector<double>& durations, std::int64_t delay) {
  // Halved as a floating-point number, so that a window of 15 seconds gives 7.5 and not 7.
  const double pdelay = static_cast<double>(delay) / 2.0;
  std::vector<ViewingWindow> windows{{0, whole_microseconds(pdelay)}};
  double dur = 0;
  for (std::size_t ind = 0; ind < durations.size(); ++ind) {
    dur += durations[ind];
    const bool last = ind + 1 == durations.size();
    // dur is the position of the joint in the cut file, the sum of the parts so far. Parts of 60
    // and 30 seconds with a delay of 10 give, in seconds, 0 to 5, then 50 to 65 around the joint
    // at 60, and last 80 with end 0 for the file's end at 90.
    windows.push_back(
        {whole_microseconds(dur - static_cast<double>(delay)), last ? 0 : whole_microseconds(dur + pdelay)});
  }
  return windows;
}

PlayerKind check_player(const std::string& cut_player, const std::string& moviefile, bool srt) {
  const std::vector<std::string> players = split_words(cut_player);
  // With "vlc,omxplayer" and a recording named "x.HQ.avi", a cut without markers plays in
  // omxplayer and one with markers in vlc. A single player word serves every case.
  const bool second = players.size() > 1 &&
                      (contains(moviefile, ".HQ.") || contains(moviefile, ".HD.") || moviefile.ends_with(".mp4")) &&
                      !srt;
  return player_kind(players[second ? 1 : 0]);
}

std::vector<std::string> check_command_line(PlayerKind kind, const std::optional<std::string>& srtpath,
                                            const std::string& cutpath) {
  std::vector<std::string> argv;
  std::string subtitle_option;
  switch (kind) {
    case PlayerKind::vlc:
      argv = {"cvlc", "-f", "--dbus", "--play-and-exit"};
      subtitle_option = "--sub-file";
      break;
    case PlayerKind::mplayer:
      argv = {"mplayer",   "-slave", "-xy",       "1024",    "-geometry", "0%:0%", "-nolirc",
              "-really-quiet", "-osdlevel", "3", "-msglevel", "global=4"};
      subtitle_option = "-sub";
      break;
    case PlayerKind::omxplayer:
      argv = {"omxplayer", "--win", "0,0,1023,575", "--aspect-mode", "Letterbox"};
      subtitle_option = "--subtitles";
      break;
  }
  // The switch has already picked the option that fits the player; without a marker path it is
  // dropped, because an option with no value would swallow the cut file's path that follows.
  if (srtpath) {
    argv.push_back(subtitle_option);
    argv.push_back(*srtpath);
  }
  argv.push_back(cutpath);
  return argv;
}

// Members are initialised in the order of their declaration, and the paths are built from the
// folders and names before them. Moving mkvpath_ or cutpath_ ahead of moviefile_, cutfile_ or a
// folder in the class would read members not yet constructed.
Postviewer::Postviewer(Config& config, std::string cutfile, std::string moviefile, std::string cutlistfile)
    : config_(config),
      cutfile_(std::move(cutfile)),
      moviefile_(std::move(moviefile)),
      cutlistfile_(std::move(cutlistfile)),
      uncutdir_(config.get_text("general", "folder_uncut_avis")),
      trashdir_(config.get_text("general", "folder_trash_avis")),
      cutdir_(config.get_text("general", "folder_cut_avis")),
      player_(config.get_text("general", "cut_player")),
      convdir_(config.get_text("general", "folder_converted_avis")),
      mkvpath_(converted_copy_path(convdir_, moviefile_)),
      // The cut run records the path at which it wrote the cut file; a bare name lies in the cut folder.
      cutpath_(contains(cutfile_, "/") ? cutfile_ : join_path(cutdir_, cutfile_)),
      moviepath_(join_path(trashdir_, moviefile_)),
      cutlistpath_(join_path(trashdir_, cutlistfile_)),
      srtpath_(cutpath_ + ".srt"),
      workingdir_(config.get_text("rezovedazuriz", "workingdir")) {}

// What a list of cut videos left from an earlier run, or a hand, may have taken away.
std::optional<std::string> Postviewer::missing_file() const {
  // All three files are needed before a player starts: the cut file to play, the recording for
  // reject to bring back, the cutlist for the joints. Only the first one found missing is
  // reported.
  if (!anything_at(cutpath_)) return "Geschnittene Datei nicht mehr vorhanden, übersprungen: " + cutpath_;
  if (!anything_at(moviepath_)) return "Filmdatei nicht mehr im Trash-Verzeichnis, übersprungen: " + moviepath_;
  if (!anything_at(cutlistpath_)) return "Cutlist nicht mehr im Trash-Verzeichnis, übersprungen: " + cutlistpath_;
  return std::nullopt;
}

// view returns early after a stop with the markers still in place, so they are dropped here. This
// has to come before end_by_signal, since a process ended by a signal runs no destructors.
void Postviewer::run() {
  const StopOnSignals stop_guard;
  view();
  markers_.reset();
  if (const int signal = stop_signal()) end_by_signal(signal);
}

void Postviewer::view() {
  std::int64_t delay = config_.get_int("general", "preview_delay");
  if (const auto missing = missing_file()) {
    std::cout << *missing << std::endl;
    return;
  }
  std::cout << "Schnitte anzeigen: " << cutfile_ << std::endl;
  Result<CutTimes> times = readcutlist(cutlistpath_, CutTimeKeys::durations_only);
  if (!times) {
    std::cout << times.error << std::endl;
    return;
  }
  durations_ = std::move(times->durations);
  // Without durations check_windows would yield just the opening window, and the viewer would be
  // asked to judge joints never shown.
  if (durations_.empty()) {
    std::cout << "Cutlist scheint defekt zu sein" << std::endl;
    return;
  }
  if (const auto markers = check_markers(durations_)) {
    // Without its markers the check still shows the joints.
    markers_.emplace(srtpath_, *markers, workingdir_);
    if (!markers_->written()) {
      std::cout << markers_->written().error << std::endl;
      markers_.reset();
    }
  }

  const ViewerAnswer::Kind answer =
      view_until_decided(delay, [this](std::int64_t length) { play(length); }, "Sind die Schnitte OK (j,n)?",
                         "Sollen die Schnitte erneut angezeigt werden (w)?",
                         "Anzeige wiederholen mit neuem Zeitfenster (8,10,12,15,20,25,30)?");

  // At the end of the input nothing is decided: every file stays as it is; so after a stop.
  if (stop_signal()) return;
  // An end of input matches neither test, so both steps are skipped.
  if (answer == ViewerAnswer::Kind::reject) reject();
  if (answer == ViewerAnswer::Kind::accept) accept();
  markers_.reset();
  std::cout << std::endl;
}

// One round of the check. The windows are computed anew from durations_, since the length may
// differ from the round before. Whether markers_ holds a value also decides the player, so markers
// that could not be written may change the choice. When no player starts, this just returns and
// the question is still asked.
void Postviewer::play(std::int64_t delay) {
  const PlayerKind kind = check_player(player_, moviefile_, markers_.has_value());
  std::optional<std::string> subtitles;
  if (markers_) subtitles = kind == PlayerKind::mplayer ? markers_->mplayer_path() : markers_->path();
  const std::vector<std::string> argv = check_command_line(kind, subtitles, cutpath_);
  std::optional<Playback> playback =
      walk_in_player(kind, argv, check_windows(durations_, delay), static_cast<double>(delay));
  if (!playback) return;
  // Unlike the preview, the player plays on to the end of the file and ends by itself.
  if (playback->end == WalkEnd::walked) play_on_to_end(*playback);
  end_player(*playback);
}

void Postviewer::reject() {
  std::cout << "Cutlist: " << cutlistfile_ << "\n"
            << "Schnitte wurden nicht akzeptiert. Geschnittene Datei wird gelöscht." << std::endl;
  // The recording (and the AC3 track an HQ or HD cut needs) must be back
  // before the cut file may go.
  std::vector<std::string> names{moviefile_};
  const std::string ac3file = companion_ac3(moviefile_);
  // The AC3 track is optional: it joins the list only when the recording has a companion name and
  // that file lies in the trash folder. A missing track therefore doesn't stop the rejection.
  if (!ac3file.empty() && anything_at(join_path(trashdir_, ac3file))) names.push_back(ac3file);
  for (const std::string& name : names) {
    if (Status moved = move_file(join_path(trashdir_, name), join_path(uncutdir_, name)); !moved) {
      std::cout << moved.error << "\n"
                << "Die geschnittene Datei bleibt erhalten: " << cutpath_ << std::endl;
      return;
    }
  }
  // Reached only after each move has succeeded; a failed one returns above and keeps the cut file.
  remove_file(cutpath_);
}

// Only the converted copy goes; the cut file, and the recording and cutlist in the trash folder,
// are left alone. The file test covers recordings that were never converted.
void Postviewer::accept() {
  if (mkvpath_ && is_regular_file(*mkvpath_)) remove_file(*mkvpath_);
}

// Does nothing unless play_cut_videos is set. The loop runs over a copy of cutvideos, so a change
// to that list during a check can't disturb it.
void playvideos(Config& config) {
  if (!config.get_bool("general", "play_cut_videos")) return;
  const std::vector<CutVideo> videos = cutvideos;
  for (const CutVideo& video : videos) Postviewer(config, video.cut_path, video.recording, video.cutlist).run();
}

}  // namespace bw
