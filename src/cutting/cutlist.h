#pragma once
// One cutlist as the cut of a recording sees it: a few informational fields
// and the parts to keep, in seconds and in frames. Reading and writing its
// files is the workflows' business.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw {

inline constexpr const char* CUTLIST_ERROR = "Fehler in Cutlist: ";

struct Cutlist {
  explicit Cutlist(std::string cutlistfile);

  std::int64_t id = 0;
  std::string author;
  std::int64_t ratingbyauthor = 0;
  std::int64_t rating = 0;
  std::int64_t ratingcount = 0;
  std::int64_t countcuts = 0;
  std::string actualcontent;
  std::string usercomment;
  std::string filename;
  std::int64_t withframes = 0;
  std::int64_t withtime = 0;
  std::string duration;
  bool errors = false;
  std::string othererrordescription;
  std::int64_t downloadcount = 0;
  std::string autoname;
  std::string filename_original;
  std::int64_t wrong_content = 0;
  std::int64_t missing_beginning = 0;
  std::int64_t missing_ending = 0;
  std::int64_t other_error = 0;
  std::string suggested_filename;
  std::string intended_app;
  std::string intended_version;
  std::int64_t smart = 0;
  double fps = 0;
  std::string app = "bramwelder";
  std::vector<std::pair<double, double>> cuts_seconds;               // (start, duration)
  std::vector<std::pair<std::int64_t, std::int64_t>> cuts_frames;  // (start frame, frame count)
  std::string local_filename;

  // Where a part gives its frames and its seconds and they name different
  // stretches (more than one frame's time apart at `fps`), a text beginning
  // "Fehler in Cutlist: " that names the part; the picture would be cut by the
  // one and the sound by the other.
  std::optional<std::string> frames_against_seconds(double fps) const;
};

}  // namespace bw
