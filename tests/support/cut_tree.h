#pragma once
// A scratch home for runs of the real binary that cut: settings whose folders
// all lie below it, and the texts of small cutlists.
#include <string>
#include <utility>
#include <vector>

#include "frame/settings.h"
#include "support/support.h"

namespace bw::test {

// A cutlist of the given (start, duration) seconds; `no_of_cuts` overrides the count written.
std::string cutlist_text(const std::string& apply_to_file, const std::vector<std::pair<double, double>>& parts,
                         int no_of_cuts = -1);
// Frames 50..124 and 175..249 of a 25 fps recording, with their seconds.
std::string cutlist_with_frames(const std::string& apply_to_file);

// A scratch home with its working folders below `home/<folder>` and settings that fit a test run.
class Tree {
 public:
  explicit Tree(std::vector<std::pair<std::string, std::string>> programs = {}, const std::string& folder = "otr");
  std::string base() const { return home / folder_; }
  std::string uncut(const std::string& name = "") const { return base() + "/decoded/" + name; }
  std::string cut(const std::string& name = "") const { return base() + "/cut/" + name; }
  std::string trash(const std::string& name = "") const { return base() + "/trash/" + name; }
  std::string work(const std::string& name = "") const { return base() + "/tmp/" + name; }
  Config config() const;
  void set(const std::string& category, const std::string& option, const Value& value) const;
  RunResult run(const std::vector<std::string>& words, const std::string& input = "") const;

  ScratchDir home;

 private:
  std::string folder_;
};

}  // namespace bw::test
