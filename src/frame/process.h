#pragma once
// The one place that knows how child processes start. Programs run from an
// argument list, never through a shell; SIGPIPE never kills bramwelder.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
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

// What a child has to do, by which the time it may take is judged.
struct ChildWork {
  std::uintmax_t bytes = 0;  // read or written
  long decoded = 0;          // pictures decoded
  long encoded = 0;          // pictures encoded
};
// The time a child may take, and what it does meanwhile, in words for the
// message ("beim Prüfen des Schnitts"; may be empty).
struct ChildLimit {
  double seconds = 0;
  std::string doing = {};
};
// Rates far below a slow Raspberry Pi's on a slow SD card, never less than a
// floor that covers a tool's start: a real run never meets it, a hung one does.
inline constexpr double CHILD_FLOOR_SECONDS = 30;
inline constexpr double SLOW_BYTES_PER_SECOND = 512.0 * 1024;
inline constexpr double SLOW_DECODED_PER_SECOND = 2;
inline constexpr double SLOW_ENCODED_PER_SECOND = 0.2;
double bound_seconds(const ChildWork& work);
ChildLimit limit_for(const ChildWork& work, std::string doing = {});
// The size of `path`; 0 where it cannot be read.
std::uintmax_t file_bytes(const std::string& path);
// How long a child that outlived its bound gets after SIGTERM before SIGKILL.
inline constexpr double END_GRACE_SECONDS = 2;

struct SpawnOptions {
  Io in = Io::inherit;
  Io out = Io::inherit;
  Io err = Io::inherit;
  std::vector<std::pair<std::string, std::string>> env_set = {};  // added or replaced variables
  std::vector<std::string> env_unset = {};
  std::optional<ChildLimit> limit = {};  // from the start on; see ChildProcess::limit
};

// A child that was ended for outliving its bound, for the message of whoever waited for it.
struct Overrun {
  std::string program;  // the name it was started by, without its folder
  double seconds = 0;
  std::string doing;
};
// "ffmpeg hat sich beim Prüfen des Schnitts nach 30 s nicht beendet und wurde abgebrochen."
std::string overrun_message(const Overrun& overrun);
// The first child ended for its bound since forget_overruns(), on any thread.
std::optional<Overrun> first_overrun();
void forget_overruns();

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
  // Waits until the child writes more or closes its outputs, at most `bound`
  // (or its own bound); at once when they were read to their end.
  void wait_for_output(std::chrono::milliseconds bound);
  // Reads what the child has written by now and throws it away (its tail is
  // kept); false once its outputs have ended, which are closed then.
  bool drop_written();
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

  // Bounds the child to `limit.seconds` from now: a blocking read or wait of it
  // that would go past that ends it (terminate) instead, and notes the overrun.
  void limit(const ChildLimit& limit);
  // Whether it was ended so.
  bool ended_for_limit() const { return overran_; }
  std::optional<Overrun> overrun() const;
  // For a caller that polls its outputs itself: milliseconds left (0 when
  // passed), -1 without a bound; and the end when it has passed (true then).
  int ms_left() const;
  bool end_if_overdue();

 private:
  using Clock = std::chrono::steady_clock;
  ChildProcess() = default;
  void close_fds();
  std::optional<std::pair<std::string, std::string>> read_all_until_(std::optional<Clock::time_point> asked);
  bool overdue_() const { return deadline_ && Clock::now() >= *deadline_; }
  void end_for_limit_();
  void keep_tail(std::string_view read);
  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string program_;
  std::string line_buffer_;
  std::string output_tail_;
  bool out_eof_ = false;
  std::optional<int> status_;
  std::optional<Clock::time_point> deadline_;
  ChildLimit limit_;
  bool overran_ = false;
};

// Reads and throws away what `children` write, so that none stalls on a full
// pipe, until one of them has closed its outputs (or was ended for its bound):
// the place of that one. Every child's own bound holds meanwhile.
std::size_t drain_until_one_closes(const std::vector<ChildProcess*>& children);

// Stop requests by SIGINT, SIGTERM or SIGHUP during long work such as a cut. While a
// guard lives, the signal does not end bramwelder at once: the handler notes it
// and sends SIGTERM to every child started here that still runs, and SIGKILL to
// those still running END_GRACE_SECONDS later (SIGALRM); no child starts after it. The work notices stop_signal(), removes what it made and then calls
// end_by_signal, so the program still ends with the signal's usual status.
class StopOnSignals {
 public:
  StopOnSignals();   // installs the handler for SIGINT, SIGTERM and SIGHUP
  ~StopOnSignals();  // restores the handling found before
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction saved_[3];
  struct sigaction saved_alarm_;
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
// A child ended for its limit fails the run with overrun_message.
Result<Captured> run_capture(const std::vector<std::string>& argv, SpawnOptions options = {});
// run_capture for a program that must answer within `seconds`: one that
// has not ended by then is terminated, and the run fails.
Result<Captured> run_capture_within(const std::vector<std::string>& argv, double seconds, SpawnOptions options = {});
// Start with the terminal inherited and wait.
Result<int> run_inherit(const std::vector<std::string>& argv, const SpawnOptions& options = {});


}  // namespace bw
