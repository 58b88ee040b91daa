#pragma once
// The one place that knows how child processes start. Programs run from an
// argument list, never through a shell; SIGPIPE never kills bramwelder.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/process/work_bounds.h"
#include "frame/result.h"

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
  std::optional<ChildLimit> limit = {};  // from the start on; see ChildProcess::limit
};

// The environment entries of a child that reads file names as UTF-8 text (mkvmerge
// cannot open "Grüße.avi" in the C locale) and still speaks untranslated.
std::vector<std::pair<std::string, std::string>> utf8_c_locale();

struct Captured {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// Who gets what a child writes, each output on its own; an empty one throws it away.
struct OutputHandlers {
  std::function<void(std::string_view)> out = {};
  std::function<void(std::string_view)> err = {};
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
  // Reads what the child has written by now, `buffer`'s size at most from each
  // output, and hands it on (its tail is kept); false once its outputs have
  // ended, which are closed then.
  bool read_written(const OutputHandlers& handlers, std::span<char> buffer);
  // The same, throwing it away.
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

}  // namespace bw
