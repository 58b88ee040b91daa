#pragma once
// The one place that knows how child processes start. Programs run from an
// argument list, never through a shell; SIGPIPE never kills bramwelder.
#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/result.h"
#include "frame/text.h"

namespace bw {

enum class Io {
  inherit,  // the child shares our stream
  pipe,     // we read (or write) it
  null,     // /dev/null
  merge,    // standard error only: joined into the child's standard output
};

struct SpawnOptions {
  Io in = Io::inherit;
  Io out = Io::inherit;
  Io err = Io::inherit;
  std::vector<std::pair<std::string, std::string>> env_set = {};  // added or replaced variables
  std::vector<std::string> env_unset = {};
};

struct Captured {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Fails with the system's error text when the program cannot be started;
  // `start_errno`, when given, then receives the error number.
  static Result<ChildProcess> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                                    int* start_errno = nullptr);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // closes our pipe ends and reaps the child if it already ended; never kills

  pid_t pid() const { return pid_; }
  const std::string& program() const { return program_; }  // as started: argv[0]
  int stdin_fd() const { return in_fd_; }
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  // Hands the read end of standard output to the caller (e.g. a line reader); -1 if none.
  int release_stdout();

  bool write_stdin(std::string_view data);
  void close_stdin();

  // Next line of standard output with its line feed; the last line may lack one;
  // nullopt at end of stream. Blocking.
  std::optional<std::string> read_line();
  // Reads all piped outputs to their end at once (poll), so a full pipe never deadlocks.
  std::pair<std::string, std::string> read_all();
  // The same within `seconds`; nothing when the outputs have not ended by then.
  std::optional<std::pair<std::string, std::string>> read_all_within(double seconds);
  // Reads and throws away all piped output.
  void drain();
  // The end of what was read from the child's outputs so far (a few kilobytes):
  // where a failed tool names its cause.
  const std::string& output_tail() const { return output_tail_; }

  int wait();                      // blocks; exit status as in Captured
  std::optional<int> try_wait();   // exit status if the child has ended
  // Waits at most `seconds`; the exit status if the child has ended by then.
  std::optional<int> wait_within(double seconds);
  // Ends the child: SIGTERM, and SIGKILL when it has not ended `grace_seconds`
  // later. Reaps it and gives its exit status (also when it had ended before).
  int terminate(double grace_seconds);

 private:
  ChildProcess() = default;
  void close_fds();
  void keep_tail(std::string_view read);
  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string program_;
  std::string line_buffer_;
  std::string output_tail_;
  bool out_eof_ = false;
  std::optional<int> status_;
};

// Stop requests by SIGINT, SIGTERM or SIGHUP during long work such as a cut. While a
// guard lives, the signal does not end bramwelder at once: the handler notes it
// and sends SIGTERM to every child started here that still runs; no child starts
// after it. The work notices stop_signal(), removes what it made and then calls
// end_by_signal, so the program still ends with the signal's usual status.
class StopOnSignals {
 public:
  StopOnSignals();   // installs the handler for SIGINT, SIGTERM and SIGHUP
  ~StopOnSignals();  // restores the handling found before
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction saved_[3];
};
// The signal that asked to stop; 0 when none did.
int stop_signal();
// Waits until `fd` has something to read (or its end), unless a stop is asked
// for: false then. The stop signals are held back between the look at the
// request and the wait, so a stop that comes just before the wait is not missed.
bool wait_readable_unless_stopped(int fd);
// Ends the program as `signal` would have: output flushed, default action, raised.
[[noreturn]] void end_by_signal(int signal);

// The environment entries of a child that reads file names as UTF-8 text (mkvmerge
// cannot open "Grüße.avi" in the C locale) and still speaks untranslated.
std::vector<std::pair<std::string, std::string>> utf8_c_locale();

// Start, read everything that is piped, wait. Standard output is piped unless
// options send it to /dev/null (an inherited standard output counts as not set).
Result<Captured> run_capture(const std::vector<std::string>& argv, SpawnOptions options = {});
// run_capture for a program that must answer within `seconds`: one that
// has not ended by then is terminated, and the run fails.
Result<Captured> run_capture_within(const std::vector<std::string>& argv, double seconds, SpawnOptions options = {});
// Start with the terminal inherited and wait.
Result<int> run_inherit(const std::vector<std::string>& argv, const SpawnOptions& options = {});


}  // namespace bw
