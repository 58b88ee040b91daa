#pragma once
// Shared test helpers: scratch folders, small files, and runs of the real binary.
#include <string>
#include <vector>

#include "frame/process.h"

namespace bw::test {

using bw::ChildProcess;

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted, without . and ..

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built bramwelder with HOME set to `home`, the given words and
// standard input; extra "NAME=value" environment entries replace or add.
// A `wrapper` command line (e.g. "prlimit --fsize=1000") runs it.
RunResult run_bramwelder(const std::string& home, const std::vector<std::string>& words,
                         const std::string& input = "", const std::vector<std::string>& extra_env = {},
                         const std::vector<std::string>& wrapper = {});

// Starts the built bramwelder like run_bramwelder, without waiting: standard
// input empty, standard output and error in one pipe.
ChildProcess start_bramwelder(const std::string& home, const std::vector<std::string>& words);

// A settings file in `home` whose working folders all lie below `base` (and exist).
void write_settings_with_folders(const std::string& home, const std::string& base);

}  // namespace bw::test
