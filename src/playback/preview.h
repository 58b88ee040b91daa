#pragma once
// The cut preview before cutting: the cut points of one cutlist shown in a
// remote-controlled player, then accepted, rejected (the cutlist goes to the
// trash folder, so the recording is not cut) or played again.
#include <optional>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "playback/cut_markers.h"
#include "playback/player_control.h"

namespace bw {

// Two windows per kept part, from `delay` seconds before to half of it after
// its start and its end. The first part's start window begins at 0 (no seek),
// a later one's at 0 when it would be negative; end windows keep a negative start.
std::vector<ViewingWindow> preview_windows(const CutTimes& times, int delay);

// The player's command line: the start option (when the first part starts
// after 0) puts the player `delay` seconds before it, never before the start
// of the file; omxplayer takes it as "HH:MM:SS".
std::vector<std::string> preview_command_line(PlayerKind kind, const CutTimes& times, int delay,
                                              const std::string& srtpath, const std::string& played_file);

// One recording with one cutlist, both in the uncut folder; `run` once.
class Previewer {
 public:
  Previewer(const Config& config, std::string moviefile, std::string cutlistfile);
  Previewer(const Previewer&) = delete;
  Previewer& operator=(const Previewer&) = delete;

  // Shows the cut points and asks until the answer is "j" or "n" (or the
  // input ends, which decides nothing). "n" moves the cutlist to the trash
  // folder. The marker subtitles are gone afterwards. SIGINT, SIGTERM or
  // SIGHUP end the player and remove the markers; nothing is moved, and
  // bramwelder ends as the signal would.
  void run();

 private:
  void view();
  void play(int delay);
  void reject();
  void end_viewing();
  std::string played_file() const;

  const Config& config;
  const std::string moviefile;
  const std::string cutlistfile;
  const std::string uncutdir;
  const std::string trashdir;
  const std::string convdir;
  const std::string player;
  const std::string moviepath;
  const std::optional<std::string> mkvpath;  // none for a name ending neither in ".avi" nor ".mp4"
  const std::string cutlistpath;
  const std::string srtpath;
  const std::string workingdir;
  CutTimes times;
  std::optional<MarkerFile> markers;
  // mplayer is told to quit without being waited for; it is reaped at the next start or at the end.
  std::optional<PlayerControl> running_player;
};

}  // namespace bw
