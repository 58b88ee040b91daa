#pragma once
// The cut check after cutting: a fresh cut file played at its beginning,
// around each inner joint and at its end, then accepted (the converted copy
// goes) or rejected (the recording comes back to be cut again, the cut file goes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "playback/cut_markers.h"
#include "playback/player_control.h"

namespace bw {

// The viewing windows of a cut file with parts of `durations` seconds and a
// window length of `delay` seconds: the first half window, then per joint
// from `delay` before to half a window after it (a negative start stays
// negative), and last the final `delay` seconds, played to the end (end 0).
std::vector<ViewingWindow> check_windows(const std::vector<double>& durations, std::int64_t delay);

// The player of the check: the second word of `cut_player` for an HQ, HD or
// ".mp4" recording whose cut has no marker subtitles, else the first word.
PlayerKind check_player(const std::string& cut_player, const std::string& moviefile, bool srt);

// The player's command line; the subtitle option only with marker subtitles.
std::vector<std::string> check_command_line(PlayerKind kind, const std::optional<std::string>& srtpath,
                                            const std::string& cutpath);

class Postviewer {
 public:
  // `cutfile` is the path at which the cut run wrote the cut file; the
  // recording and its cutlist are names of files in the trash folder.
  Postviewer(Config& config, std::string cutfile, std::string moviefile, std::string cutlistfile);
  // Plays, asks and accepts or rejects the cut. SIGINT, SIGTERM or SIGHUP
  // end the player and remove the markers; nothing is moved or deleted, and
  // bramwelder ends as the signal would.
  void run();

 private:
  void view();
  std::optional<std::string> missing_file() const;
  void play(std::int64_t delay);
  void reject();
  void accept();

  Config& config_;
  std::string cutfile_;
  std::string moviefile_;
  std::string cutlistfile_;
  std::string uncutdir_;
  std::string trashdir_;
  std::string cutdir_;
  std::string player_;
  std::string convdir_;
  std::optional<std::string> mkvpath_;
  std::string cutpath_;
  std::string moviepath_;
  std::string cutlistpath_;
  std::string srtpath_;
  std::string workingdir_;
  std::vector<double> durations_;
  std::optional<MarkerFile> markers_;  // with two or more parts
};

}  // namespace bw
