/*
 * Writes cutlist texts and keeps a scratch home whose settings file is the only place the options
 * live. The constructor creates that file; config() reads it afresh and set() rewrites it, so the
 * binary started by run() on the same home finds the latest values.
 */
#include "support/cut_tree.h"

#include <cstdio>

namespace bw::test {

// A negative no_of_cuts writes the number of parts; zero or more is written as given, so the count
// can contradict the sections that follow.
std::string cutlist_text(const std::string& apply_to_file, const std::vector<std::pair<double, double>>& parts,
                         int no_of_cuts) {
  std::string text = "[General]\nApplication=bramwelder\nNoOfCuts=" +
                     std::to_string(no_of_cuts < 0 ? static_cast<int>(parts.size()) : no_of_cuts) +
                     "\nApplyToFile=" + apply_to_file + "\n\n";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    char section[128];
    // %g keeps six significant digits: a start of 1234.5678 is written as 1234.57.
    std::snprintf(section, sizeof section, "[Cut%zu]\nStart=%g\nDuration=%g\n\n", k, parts[k].first,
                  parts[k].second);
    text += section;
  }
  return text + "[Info]\nAuthor=\nRatingByAuthor=0\nActualContent=\nUserComment=\nSuggestedMovieName=\n";
}

std::string cutlist_with_frames(const std::string& apply_to_file) {
  return "[General]\nApplication=bramwelder\nFramesPerSecond=25\nNoOfCuts=2\nApplyToFile=" + apply_to_file +
         "\n\n[Cut0]\nStart=2.0\nStartFrame=50\nDuration=3.0\nDurationFrames=75\n\n"
         "[Cut1]\nStart=7.0\nStartFrame=175\nDuration=3.0\nDurationFrames=75\n\n"
         "[Info]\nAuthor=\nRatingByAuthor=0\nActualContent=\nUserComment=\nSuggestedMovieName=\n";
}

Tree::Tree(std::vector<std::pair<std::string, std::string>> programs, const std::string& folder) : folder_(folder) {
  // The settings file has to exist before set(), which loads it, changes one option and saves the
  // whole.
  write_settings_with_folders(home.path(), base());
  set("general", "play_cut_videos", false);
  for (const auto& [key, command] : programs) set("programs", key, command);
}

Config Tree::config() const {
  Config c;
  c.load(settings_path(home.path()));
  return c;
}

void Tree::set(const std::string& category, const std::string& option, const Value& value) const {
  Config c = config();
  c.setvalue(category, option, value);
  c.save(settings_path(home.path()));
}

RunResult Tree::run(const std::vector<std::string>& words, const std::string& input) const {
  return run_bramwelder(home.path(), words, input);
}

}  // namespace bw::test
