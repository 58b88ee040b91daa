#pragma once
// The texts of small cutlists for runs of the real binary.
#include <string>
#include <utility>
#include <vector>

namespace bw::test {

// A cutlist of the given (start, duration) seconds; `no_of_cuts` overrides the count written.
std::string cutlist_text(const std::string& apply_to_file, const std::vector<std::pair<double, double>>& parts,
                         int no_of_cuts = -1);
// Frames 50..124 and 175..249 of a 25 fps recording, with their seconds.
std::string cutlist_with_frames(const std::string& apply_to_file);

}  // namespace bw::test
