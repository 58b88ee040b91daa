#include "playback/preview.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <utility>

#include "cutting/converted_copy.h"
#include "frame/filelist.h"
#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/text.h"
#include "playback/playback.h"
#include "playback/viewer_question.h"

namespace bw {

namespace {

// The preview always plays with the first of the player words.
std::string first_player_word(const std::string& player) { return player.substr(0, player.find(',')); }

}  // namespace

// Positions are those of the uncut recording, so the parts keep their gaps. Starts of 60 and 300
// seconds, durations of 120 and 60 and a delay of 10 give, in seconds, 0 to 65 and 170 to 185 for
// the first part, 290 to 305 and 350 to 365 for the second. Surplus entries of the longer list are
// ignored.
std::vector<ViewingWindow> preview_windows(const CutTimes& times, int delay) {
  const double length = delay;
  const double half = delay / 2.0;
  std::vector<ViewingWindow> windows;
  for (std::size_t i = 0; i < times.starts.size() && i < times.durations.size(); ++i) {
    const double start = times.starts[i];
    const double end = start + times.durations[i];
    windows.push_back(
        {i == 0 ? 0 : std::max<std::int64_t>(0, whole_microseconds(start - length)), whole_microseconds(start + half)});
    windows.push_back({whole_microseconds(end - length), whole_microseconds(end + half)});
  }
  return windows;
}

std::vector<std::string> preview_command_line(PlayerKind kind, const CutTimes& times, int delay,
                                              const std::string& srtpath, const std::string& played_file) {
  // A first part starting at 60 with a delay of 10 starts the player at 50. One starting at 4
  // still gets the option, with position 0; one starting at 0 gets none. This goes with
  // preview_windows, whose first window begins at 0 and leaves the positioning to this option.
  const bool start_option = !times.starts.empty() && times.starts.front() > 0;
  // A first cut point less than one window into the recording plays from its beginning.
  const double start_at = start_option ? std::max(0.0, times.starts.front() - delay) : 0.0;
  std::vector<std::string> argv;
  switch (kind) {
    case PlayerKind::vlc:
      argv = {"cvlc", "-f", "--dbus"};
      if (start_option) argv.insert(argv.end(), {"--start-time", number_text(start_at)});
      argv.insert(argv.end(), {"--sub-file", srtpath});
      break;
    case PlayerKind::mplayer:
      argv = {"mplayer",  "-slave", "-xy",     "1024", "-geometry", "0%:0%", "-nolirc",
              "-really-quiet", "-osdlevel", "3", "-msglevel", "global=4"};
      if (start_option) argv.insert(argv.end(), {"-ss", number_text(start_at)});
      argv.insert(argv.end(), {"-sub", srtpath});
      break;
    case PlayerKind::omxplayer:
      argv = {"omxplayer", "--win", "0,0,1023,575"};
      if (start_option) argv.insert(argv.end(), {"--pos", sec2hms(start_at, true)});
      argv.insert(argv.end(), {"--aspect-mode", "Letterbox", "--subtitles", srtpath});
      break;
  }
  argv.push_back(played_file);
  return argv;
}

// The parameters bear the same names as the members and have been moved from by the time the paths
// are built, so this-> is needed to reach the stored names. The order of declaration in the class
// matters too, as the paths use the folders above them.
Previewer::Previewer(const Config& config, std::string moviefile, std::string cutlistfile)
    : config(config),
      moviefile(std::move(moviefile)),
      cutlistfile(std::move(cutlistfile)),
      uncutdir(config.get_text("general", "folder_uncut_avis")),
      trashdir(config.get_text("general", "folder_trash_avis")),
      convdir(config.get_text("general", "folder_converted_avis")),
      player(config.get_text("general", "cut_player")),
      moviepath(join_path(uncutdir, this->moviefile)),
      mkvpath(converted_copy_path(convdir, this->moviefile)),
      cutlistpath(join_path(uncutdir, this->cutlistfile)),
      srtpath(join_path(uncutdir, this->moviefile + ".srt")),
      workingdir(config.get_text("rezovedazuriz", "workingdir")) {}

// The guard lives until the end of run, so a signal during the viewing is noted and acted on only
// in end_viewing.
void Previewer::run() {
  const StopOnSignals stop_guard;
  view();
  end_viewing();
}

void Previewer::view() {
  int delay = static_cast<int>(config.get_int("general", "preview_delay"));
  std::cout << "Schnittvorschau: " << moviefile << std::endl;

  Result<CutTimes> read = readcutlist(cutlistpath, CutTimeKeys::starts_and_durations);
  if (!read) {
    std::cout << read.error << std::endl;
    return;
  }
  times = std::move(*read);
  // Starts and durations belong together by index; preview_windows would silently drop the
  // unpaired ones, so a cutlist with unequal counts is refused here.
  if (times.starts.empty() || times.starts.size() != times.durations.size()) {
    std::cout << "Cutlist scheint defekt zu sein" << std::endl;
    return;
  }
  // Without the markers the cut points still play; the player just shows no labels.
  markers.emplace(srtpath, preview_markers(times.starts, times.durations), workingdir);
  if (!markers->written()) std::cout << markers->written().error << std::endl;

  const ViewerAnswer::Kind answer =
      view_until_decided(delay, [this](std::int64_t length) { play(static_cast<int>(length)); },
                         "Sind die Schnitte OK (j,n)?", "Soll die Vorschau erneut angezeigt werden (w)?",
                         "Vorschau wiederholen mit neuem Zeitfenster (8,10,12,15,20,25,30)?");

  // The end of input decides nothing: the cutlist stays where it is; so does a stop.
  if (answer == ViewerAnswer::Kind::reject && !stop_signal()) reject();
}

// The player goes first, as it may still have the subtitle file open, then the markers. Both must
// be gone before end_by_signal, after which no destructor would run.
void Previewer::end_viewing() {
  running_player.reset();
  markers.reset();
  if (const int signal = stop_signal()) end_by_signal(signal);
}

// Asked anew for each round, so a converted copy that appears or vanishes between two rounds is
// taken into account.
std::string Previewer::played_file() const { return mkvpath && is_regular_file(*mkvpath) ? *mkvpath : moviepath; }

// Any mplayer left over from the round before is released first, so that two players never run
// side by side. Unlike the check after cutting, the player here depends on the settings alone, not
// on the recording's name. If none starts, the question follows all the same.
void Previewer::play(int delay) {
  running_player.reset();
  const PlayerKind kind = player_kind(first_player_word(player));
  const std::string subtitles = kind == PlayerKind::mplayer ? markers->mplayer_path() : markers->path();
  const std::vector<std::string> argv = preview_command_line(kind, times, delay, subtitles, played_file());
  std::optional<Playback> playback = walk_in_player(kind, argv, preview_windows(times, delay), delay);
  if (!playback) return;
  // Only these two ends take the quick way out; any other end, and the other players, go through
  // end_player before the question appears.
  if (kind == PlayerKind::mplayer && (playback->end == WalkEnd::walked || playback->end == WalkEnd::player_gone)) {
    // The question comes at once; mplayer ends by itself on "quit".
    playback->player.quit();
    // Kept in the member because the local playback is destroyed on return, while this mplayer may
    // still be shutting down.
    running_player = std::move(playback->player);
  } else {
    end_player(*playback);
  }
}

// The recording stays in the uncut folder without its cutlist. A failed move is only reported, and
// the cutlist then stays beside it.
void Previewer::reject() {
  std::cout << "Cutlist: " << cutlistfile << "\n"
            << "wurde nicht akzeptiert und wird ins Trash-Verzeicnis verschoben." << std::endl;
  if (Status moved = move_file(cutlistpath, join_path(trashdir, cutlistfile)); !moved)
    std::cout << moved.error << std::endl;
}

// forced skips the preview_cuts setting, for a preview the user asked for directly. A named file
// that doesn't exist and a search without matching pairs end with different messages, and neither
// starts a player.
void preview(Config& config, const std::optional<std::string>& moviefile, const std::optional<std::string>& cutlistfile,
             bool forced) {
  if (!forced && !config.get_bool("general", "preview_cuts")) return;
  const NamedPairs named = named_pairs(config, moviefile, cutlistfile);
  if (named.missing) {
    std::cout << "Datei nicht gefunden\n" << std::endl;
    return;
  }
  if (named.pairs.empty()) {
    std::cout << "Vorschau: Keine Filmdateien mit passenden Cutlists gefunden\n" << std::endl;
    return;
  }
  for (const auto& [recording, cutlist] : named.pairs) Previewer(config, recording, cutlist).run();
}

void previewsel(Config& config) {
  const std::optional<FilePair> chosen = choose_pair(config, "Wählen Sie eine Datei für die Schnittvorschau aus:",
                                                     "Keine Datei für die Schnittvorschau ausgewählt.");
  // No choice means no preview; a chosen pair is forced, so it is shown even with preview_cuts
  // off.
  if (chosen) preview(config, chosen->first, chosen->second, true);
}

}  // namespace bw
