#pragma once
// Shared test helpers: scratch folders, small files, and runs of the real binary.
#include <string>
#include <vector>

#include "frame/settings.h"

namespace bw::test {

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
RunResult run_bramwelder(const std::string& home, const std::vector<std::string>& words,
                         const std::string& input = "", const std::vector<std::string>& extra_env = {});

// A run of bramwelder on a pseudo-terminal, as a user at the keyboard sees it.
struct TerminalRun {
  int status = -1;
  std::string screen;         // everything the terminal showed, typed echo included
  bool echo_after = false;    // the terminal echoes typing again once the run has ended
};

// One step of a terminal dialogue: wait until `prompt` has appeared on the
// screen (after the previous one), then type `keys` ("\x04" ends the input,
// "\x03" is Ctrl-C).
struct Keystrokes {
  std::string prompt;
  std::string keys;
};

// Runs the built bramwelder as `run_bramwelder` does, but on its own
// controlling pseudo-terminal, and types the dialogue's answers.
TerminalRun run_bramwelder_in_terminal(const std::string& home, const std::vector<std::string>& words,
                                       const std::vector<Keystrokes>& dialogue,
                                       const std::vector<std::string>& extra_env = {});

// A settings file in `home` whose working folders all lie below `base` (and exist).
void write_settings_with_folders(const std::string& home, const std::string& base);

// A scratch home with all working folders below "otr" and its settings file,
// so a run goes straight to its command. Cut videos are not played.
class TestHome {
 public:
  TestHome();
  std::string path() const { return home_.path(); }
  std::string downloads(const std::string& name = "") const;
  std::string uncut(const std::string& name = "") const;
  std::string cut(const std::string& name = "") const;
  std::string trash(const std::string& name = "") const;
  // Changes one setting in the settings file.
  void set(const std::string& section, const std::string& key, const Value& value) const;
  RunResult run(const std::vector<std::string>& words, const std::string& input = "",
                const std::vector<std::string>& extra_env = {}) const;

 private:
  std::string folder(const std::string& folder, const std::string& name) const;
  ScratchDir home_;
};

}  // namespace bw::test
