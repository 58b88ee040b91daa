#pragma once
// What the cut preview and the cut check share to mark cut points on screen:
// the cut times of a cutlist, the marker subtitles (SubRip) and their time stamps.
#include <optional>
#include <string>
#include <vector>

#include "frame/result.h"

namespace bw {

// SubRip time stamp "HH:MM:SS,mmm" of a time in seconds (also negative:
// -7 gives "-1:59:53,000"); with `roundit` the whole-second form "HH:MM:SS"
// (the omxplayer start position). The seconds are rounded to thousandths
// after the split, halves away from zero on the exact value, without carry
// ("00:00:60,000" can occur). A time that is not finite gives "nan" or "inf".
std::string sec2hms(double sec, bool roundit = false);

// Cut times read from a cutlist, seconds, in file order.
struct CutTimes {
  std::vector<double> starts;     // "Start=" lines (cut preview only)
  std::vector<double> durations;  // "Duration=" lines
};

// The cut preview takes start times and durations, the cut check durations alone.
enum class CutTimeKeys { starts_and_durations, durations_only };

// Reads "Start=" / "Duration=" lines (exact prefix at the very start of a
// line; every occurrence of the prefix removed, white space around the value
// removed); values that are no decimal number are skipped silently. Other
// lines and sections are not looked at. Fails (German message) only when the
// file cannot be read.
Result<CutTimes> readcutlist(const std::string& cutlistpath, CutTimeKeys keys);

// The cut preview's markers: per kept part i, "Start Cut<i>" at its start
// and "Ende Cut<i>" at its end, each cue 2 seconds long. Walks `durations`;
// a missing start time ends the walk. No parts give the empty text.
std::string preview_markers(const std::vector<double>& starts, const std::vector<double>& durations);

// The cut check's markers: "Innerer Schnitt <j>" at every inner joint of the
// cut file. Nothing (no file to write, `srt` stays false) for fewer than two parts.
std::optional<std::string> check_markers(const std::vector<double>& durations);

// Writes the markers to `srtpath` in one piece, replacing an existing file.
Status createsrt(const std::string& srtpath, const std::string& markers);

// The marker subtitles of one viewing: written (createsrt) when the object is
// made, and removed with it, however the viewing ends.
class MarkerFile {
 public:
  // `spare_folder`: where a copy for mplayer may go (see mplayer_path).
  MarkerFile(std::string path, std::string markers, std::string spare_folder);
  ~MarkerFile();
  MarkerFile(const MarkerFile&) = delete;
  MarkerFile& operator=(const MarkerFile&) = delete;

  const Status& written() const { return written_; }
  const std::string& path() const { return path_; }
  // mplayer reads "-sub" as a list separated by commas: for a path with a
  // comma, a copy under a name of bramwelder's own without one, in the spare
  // folder or else the system's temporary folder (the path itself when no
  // copy can be written there).
  const std::string& mplayer_path();

 private:
  std::string path_;
  std::string markers_;
  std::string spare_folder_;
  Status written_;
  std::string copy_;  // "" while there is none
};

}  // namespace bw
