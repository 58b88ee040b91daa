/*
 * Puts together cutlist texts in sections: a general head with the number of cuts, one numbered
 * section per cut, and a closing section with blank fields. One function takes its cuts from the
 * caller, the other has two fixed cuts that also carry frame numbers.
 */
#include "support/cutlists.h"

#include <cstdio>

namespace bw::test {

std::string cutlist_text(const std::string& apply_to_file, const std::vector<std::pair<double, double>>& parts,
                         int no_of_cuts) {
  std::string text = "[General]\nApplication=bramwelder\nNoOfCuts=" +
                     std::to_string(no_of_cuts < 0 ? static_cast<int>(parts.size()) : no_of_cuts) +
                     "\nApplyToFile=" + apply_to_file + "\n\n";
  // Sections are numbered from 0, so two parts give Cut0 and Cut1.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    char section[128];
    std::snprintf(section, sizeof section, "[Cut%zu]\nStart=%g\nDuration=%g\n\n", k, parts[k].first,
                  parts[k].second);
    text += section;
  }
  return text + "[Info]\nAuthor=\nRatingByAuthor=0\nActualContent=\nUserComment=\nSuggestedMovieName=\n";
}

// Frames are seconds times 25: 7.0 gives 175 and 3.0 gives 75, so change them together.
std::string cutlist_with_frames(const std::string& apply_to_file) {
  return "[General]\nApplication=bramwelder\nFramesPerSecond=25\nNoOfCuts=2\nApplyToFile=" + apply_to_file +
         "\n\n[Cut0]\nStart=2.0\nStartFrame=50\nDuration=3.0\nDurationFrames=75\n\n"
         "[Cut1]\nStart=7.0\nStartFrame=175\nDuration=3.0\nDurationFrames=75\n\n"
         "[Info]\nAuthor=\nRatingByAuthor=0\nActualContent=\nUserComment=\nSuggestedMovieName=\n";
}

}  // namespace bw::test
