#pragma once
// Shared test helpers: scratch folders, small files, and runs of the real binary.
#include <string>
#include <utility>
#include <vector>

#include "frame/process.h"
#include "frame/settings.h"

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

// Each text as a line with its line end; a printed prompt is appended without one.
std::string lines(const std::vector<std::string>& texts);
// `text` written `n` times, e.g. a prompt shown again.
std::string times(int n, const std::string& text);
// A text's lines without their line ends; a last line without one counts too.
std::vector<std::string> split_lines(const std::string& text);

void write_file(const std::string& path, const std::string& content);
// A script of our own (a stand-in), written and made executable.
void write_program(const std::string& path, const std::string& script);
// `text` as one word for sh, in single quotes.
std::string shell_quoted(const std::string& text);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted, without . and ..
// The lines of a file without their line feeds; none when it is missing.
std::vector<std::string> read_lines(const std::string& path);
// The argument lists a stand-in logged to `path`, one argument a line, each
// list ended by a line `end_marker`; none when the file is missing.
std::vector<std::vector<std::string>> logged_argument_lists(const std::string& path, const std::string& end_marker);

// Standard input (descriptor 0) reads `text` while the object lives, then what
// it read before: for questions asked in this process.
class FedInput {
 public:
  explicit FedInput(const std::string& text);
  ~FedInput();
  FedInput(const FedInput&) = delete;
  FedInput& operator=(const FedInput&) = delete;

 private:
  int saved_ = -1;
};

// Runs a tool to its end; fails the calling test unless it ended with 0 or 1 (mkvmerge's warnings).
void run_tool(const std::vector<std::string>& argv);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The words that start a program built by this build: behind the emulator of a
// cross-build (qemu-arm for armhf), which the host cannot start by itself.
std::vector<std::string> target_command(const std::vector<std::string>& words);

// Runs the built bramwelder with HOME set to `home`, the given words and
// standard input; extra "NAME=value" environment entries replace or add.
// A `wrapper` command line (e.g. "prlimit --fsize=1000") runs it.
RunResult run_bramwelder(const std::string& home, const std::vector<std::string>& words,
                         const std::string& input = "", const std::vector<std::string>& extra_env = {},
                         const std::vector<std::string>& wrapper = {});

// Starts the built bramwelder like run_bramwelder, without waiting: standard
// input empty, standard output and error in one pipe. With `own_process_group`
// it leads a process group of its own (as a shell's foreground job does), whose
// number is its process number. With `in` a pipe, standard input stays open
// until the test closes it (so a question waits).
ChildProcess start_bramwelder(const std::string& home, const std::vector<std::string>& words,
                              const std::vector<std::string>& extra_env = {}, bool own_process_group = false,
                              Io in = Io::null);

// A run of bramwelder on a pseudo-terminal, as a user at the keyboard sees it.
struct TerminalRun {
  int status = -1;
  std::string screen;         // everything the terminal showed, typed echo included
  bool echo_after = false;    // the terminal echoes typing again once the run has ended
};

// One step of a terminal dialogue: wait until `prompt` has appeared on the
// screen (after the previous one), then type `keys` ("\x04" ends the input,
// "\x03" is Ctrl-C, "\x1c" Ctrl-\, "\x1a" Ctrl-Z). With `when_echo_off` the
// step also waits until the terminal no longer echoes (5 seconds at most).
struct Keystrokes {
  std::string prompt;
  std::string keys;
  bool when_echo_off = false;
};

// Runs the built bramwelder as `run_bramwelder` does, but on its own
// controlling pseudo-terminal, and types the dialogue's answers.
TerminalRun run_bramwelder_in_terminal(const std::string& home, const std::vector<std::string>& words,
                                       const std::vector<Keystrokes>& dialogue,
                                       const std::vector<std::string>& extra_env = {});

// An interactive bash on its own pseudo-terminal, with job control, started
// in `home` as HOME and with SHELL_PROMPT as its prompt; the dialogue types
// command lines into it (bramwelder_shell_words gives bramwelder's). The
// status and echo are the shell's.
constexpr const char* SHELL_PROMPT = "bash$ ";
TerminalRun run_shell_in_terminal(const std::string& home, const std::vector<Keystrokes>& dialogue,
                                  const std::vector<std::string>& extra_env = {});
// The built bramwelder with `words`, as one command line for the shell.
std::string bramwelder_shell_words(const std::vector<std::string>& words);

// Processes that runs leave behind: while the object lives, a process whose
// parent ends is handed to this test process (a child subreaper) instead of
// init. running() tells which of them still run.
class LeftBehind {
 public:
  LeftBehind();
  ~LeftBehind();  // ends those still running
  LeftBehind(const LeftBehind&) = delete;
  LeftBehind& operator=(const LeftBehind&) = delete;
  // The names of the processes handed over that run on after `grace_seconds`
  // (those ending in the meantime do not count); they are ended then. Call it
  // once the test has waited for the children it started itself.
  std::vector<std::string> running(double grace_seconds = 2.0);

 private:
  std::vector<int> children_before_;
};

// A settings file in `home` whose working folders all lie below `base` (and exist).
void write_settings_with_folders(const std::string& home, const std::string& base);

// A scratch home with all working folders below "otr" and its settings file,
// so a run goes straight to its command. Cut videos are not played.
class TestHome {
 public:
  // `programs` replace settings of the section "programs"; the folders lie below `base_name`.
  explicit TestHome(const std::vector<std::pair<std::string, std::string>>& programs = {},
                    const std::string& base_name = "otr");
  std::string path() const { return home_.path(); }
  std::string base() const { return path() + "/" + base_name_; }
  std::string downloads(const std::string& name = "") const;
  std::string uncut(const std::string& name = "") const;
  std::string cut(const std::string& name = "") const;
  std::string trash(const std::string& name = "") const;
  std::string work(const std::string& name = "") const;  // the cutter's working folder
  Config config() const;  // as the settings file holds it
  // Changes one setting in the settings file.
  void set(const std::string& section, const std::string& key, const Value& value) const;
  RunResult run(const std::vector<std::string>& words, const std::string& input = "",
                const std::vector<std::string>& extra_env = {}) const;

 private:
  std::string folder(const std::string& folder, const std::string& name) const;
  ScratchDir home_;
  std::string base_name_;
};

// Bytes from a text of bits (blanks for reading), padded with ones.
std::string from_bits(std::string bits);

}  // namespace bw::test
