#include "frame/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <tuple>

#include "frame/number_text.h"

extern char** environ;

namespace bw {

namespace {

// A child closing its input must show up as a failed write, not end bramwelder.
void ignore_sigpipe() {
  // A function-local static is initialized once, even when several threads arrive together, so
  // repeated calls from spawn do not install it again.
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// Evaluated during static initialization, so writes made before the first spawn are covered too.
const bool sigpipe_ignored_at_start = (ignore_sigpipe(), true);

// Ctrl-C, a plain kill, and a terminal or connection that went away.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The children started here that were not reaped yet, for the stop handler.
// Fixed slots of lock-free atomics: the handler may read them at any moment.
constexpr int CHILD_SLOTS = 256;
// 0 marks a free slot, and static storage starts out zeroed.
std::atomic<pid_t> running_children[CHILD_SLOTS];
// Nothing here sets it back to 0: after one stop request each later spawn fails with EINTR.
volatile std::sig_atomic_t requested_stop = 0;

// Claims a free slot by compare-exchange, so two threads that start children at once cannot take
// the same one.
void note_child(pid_t pid) {
  for (auto& slot : running_children) {
    // A failed exchange overwrites this with the slot's content, so it has to be 0 again for the
    // next slot.
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

// Frees the slot that holds the pid; a pid that is not in the table changes nothing.
void forget_child(pid_t pid) {
  for (auto& slot : running_children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void signal_children(int signal) {
  for (auto& slot : running_children) {
    const pid_t pid = slot.load();
    if (pid > 0) ::kill(pid, signal);
  }
}

// A child that ignores SIGTERM must not keep a stopping bramwelder waiting.
extern "C" void on_stop_grace_over(int) {
  const int saved_errno = errno;
  signal_children(SIGKILL);
  errno = saved_errno;
}

extern "C" void on_stop_signal(int signal) {
  const int saved_errno = errno;
  requested_stop = signal;
  signal_children(SIGTERM);
  ::alarm(static_cast<unsigned>(END_GRACE_SECONDS));
  errno = saved_errno;
}

std::mutex overrun_mutex;
std::optional<Overrun> noted_overrun;

void note_overrun(Overrun overrun) {
  const std::lock_guard lock(overrun_mutex);
  if (!noted_overrun) noted_overrun = std::move(overrun);
}

// The stop signals held back while a child starts and is noted, so the
// handler never misses a child that was just started.
class StopSignalsHeld {
 public:
  // The old mask is kept for three uses: the destructor restores it, a new child starts with it,
  // and ppoll waits under it.
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : STOP_SIGNALS) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &saved_);
  }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  const sigset_t& before() const { return saved_; }

 private:
  sigset_t saved_;
};

// Resets the variable to -1, so closing twice does nothing and cannot hit a descriptor number that
// was reused meanwhile.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Exit code 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143, as shells report it.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Copies our environment without the names in either list, then appends env_set, so a name in both
// lists ends up set. Replaced names are dropped first because with two entries of one name it
// would be up to the child which one counts.
std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> env;
  auto key_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](const std::string& key) {
    for (const auto& name : options.env_unset)
      if (name == key) return true;
    for (const auto& [name, value] : options.env_set)
      if (name == key) return true;
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (!overridden(key_of(entry))) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : options.env_set) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used. The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Pipes made for one spawn; closed on every exit path unless handed over.
struct PipePair {
  int read = -1, write = -1;
  ~PipePair() {
    close_fd(read);
    close_fd(write);
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps both ends out of other children. The child meant to have one gets it by
    // dup2, whose copy does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Reads what is there; false at end of stream or on a read error.
bool read_some(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // One successful read is enough. Trying to fill the buffer could block on this pipe while the
    // child is stuck writing to the other.
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// 0 when `file` is a regular file we may run, else the error exec gives.
int run_error(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return errno;
  // Folders usually have the execute bit as well, so access alone would accept them.
  return S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0 ? 0 : EACCES;
}

// The error that starting `program` meets, found before the start: a name with
// a slash as it stands, any other along our PATH as posix_spawnp searches it;
// 0 when it can start. posix_spawnp reports the same itself, except under
// qemu-user (the armhf test run), which runs its vfork as a plain fork, so the
// error would reach only the child.
int start_error(const std::string& program) {
  if (program.find('/') != std::string::npos) return run_error(program);
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  for (;;) {
    // With PATH "/opt/x::/bin" this tries /opt/x/name, ./name and /bin/name, since an empty entry
    // stands for the current folder.
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    const int found = run_error((folder.empty() ? "." : folder) + "/" + program);
    if (found == 0) return 0;
    if (found == EACCES) error = EACCES;  // a later folder may still have a runnable one
    if (colon == std::string_view::npos) return error;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

double bound_seconds(const ChildWork& work) {
  const double seconds = static_cast<double>(work.bytes) / SLOW_BYTES_PER_SECOND +
                         static_cast<double>(work.decoded) / SLOW_DECODED_PER_SECOND +
                         static_cast<double>(work.encoded) / SLOW_ENCODED_PER_SECOND;
  return std::max(CHILD_FLOOR_SECONDS, std::ceil(seconds));
}

ChildLimit limit_for(const ChildWork& work, std::string doing) { return {bound_seconds(work), std::move(doing)}; }

std::uintmax_t file_bytes(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::string overrun_message(const Overrun& overrun) {
  return overrun.program + " hat sich " + (overrun.doing.empty() ? "" : overrun.doing + " ") + "nach " +
         general_number_text(overrun.seconds) + " s nicht beendet und wurde abgebrochen.";
}

std::optional<Overrun> first_overrun() {
  const std::lock_guard lock(overrun_mutex);
  return noted_overrun;
}

void forget_overruns() {
  const std::lock_guard lock(overrun_mutex);
  noted_overrun.reset();
}

Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                                         int* start_errno) {
  ignore_sigpipe();
  auto failed = [&](int number) {
    if (start_errno) *start_errno = number;
    return Result<ChildProcess>::fail(error_text(number));
  };
  if (argv.empty() || argv.front().empty()) return failed(ENOENT);
  if (options.in == Io::merge || options.out == Io::merge) return failed(EINVAL);
  if (const int error = start_error(argv.front())) return failed(error);

  // What we printed so far must reach a shared terminal or log before the child's output.
  std::cout.flush();
  std::fflush(stdout);

  PipePair in, out, err;
  if ((options.in == Io::pipe && !in.open()) || (options.out == Io::pipe && !out.open()) ||
      (options.err == Io::pipe && !err.open()))
    return failed(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto route = [&](Io io, PipePair& pipe, int child_end_is_read, int target, int null_mode) {
    if (io == Io::pipe)
      posix_spawn_file_actions_adddup2(&actions, child_end_is_read ? pipe.read : pipe.write, target);
    else if (io == Io::null)
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_mode, 0);
  };
  route(options.in, in, true, STDIN_FILENO, O_RDONLY);
  route(options.out, out, false, STDOUT_FILENO, O_WRONLY);
  if (options.err == Io::merge)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  else
    route(options.err, err, false, STDERR_FILENO, O_WRONLY);
  // Descriptors that others opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  const StopSignalsHeld held;
  if (requested_stop) {
    posix_spawn_file_actions_destroy(&actions);
    return failed(EINTR);  // bramwelder is stopping: nothing new starts
  }

  // The child gets the usual SIGPIPE behaviour back, and the signal mask from before the hold.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &held.before());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<std::string> env;
  std::vector<char*> env_pointers;
  char** envp = environ;
  if (!options.env_set.empty() || !options.env_unset.empty()) {
    env = child_environment(options);
    env_pointers = pointers(env);
    envp = env_pointers.data();
  }

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, arg_pointers[0], &actions, &attributes, arg_pointers.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return failed(rc);
  note_child(pid);

  ChildProcess child;
  child.pid_ = pid;
  child.program_ = argv.front();
  if (options.limit) child.limit(*options.limit);
  std::swap(child.in_fd_, in.write);
  std::swap(child.out_fd_, out.read);
  std::swap(child.err_fd_, err.read);
  return Result<ChildProcess>::ok(std::move(child));
}

// The members start at -1, so the close at the start of the assignment finds nothing to close.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close_fds();
    pid_ = std::exchange(other.pid_, -1);
    in_fd_ = std::exchange(other.in_fd_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    program_ = std::move(other.program_);
    line_buffer_ = std::move(other.line_buffer_);
    output_tail_ = std::move(other.output_tail_);
    out_eof_ = other.out_eof_;
    status_ = other.status_;
    deadline_ = other.deadline_;
    limit_ = std::move(other.limit_);
    overran_ = other.overran_;
  }
  return *this;
}

// An ended child would stay a zombie until bramwelder exits. One that still runs keeps its slot in
// the table, so a later stop reaches it.
ChildProcess::~ChildProcess() {
  close_fds();
  if (pid_ > 0) try_wait();
}

void ChildProcess::close_fds() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

// From here on the caller must close the descriptor, and read_line sees the end of the stream.
// Text already in line_buffer_ is not handed over.
int ChildProcess::release_stdout() { return std::exchange(out_fd_, -1); }

// A write may take only part of the data, so the loop goes on with the rest. With no open input
// the result is true only for empty data.
bool ChildProcess::write_stdin(std::string_view data) {
  while (!data.empty() && in_fd_ >= 0) {
    ssize_t n = ::write(in_fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return data.empty();
}

void ChildProcess::close_stdin() { close_fd(in_fd_); }

void ChildProcess::keep_tail(std::string_view read) {
  constexpr std::size_t TAIL_BYTES = 8192;
  if (read.size() >= TAIL_BYTES) {
    output_tail_.assign(read.substr(read.size() - TAIL_BYTES));
    return;
  }
  output_tail_.append(read);
  if (output_tail_.size() > TAIL_BYTES) output_tail_.erase(0, output_tail_.size() - TAIL_BYTES);
}

std::optional<std::string> ChildProcess::read_line() {
  for (;;) {
    size_t end = line_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = line_buffer_.substr(0, end + 1);
      line_buffer_.erase(0, end + 1);
      keep_tail(line);
      return line;
    }
    if (!out_eof_ && out_fd_ >= 0 && deadline_) {
      pollfd readable{out_fd_, POLLIN, 0};
      const int ready = ::poll(&readable, 1, ms_left());
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        end_if_overdue();
        continue;
      }
    }
    if (out_eof_ || out_fd_ < 0 || !read_some(out_fd_, line_buffer_)) {
      out_eof_ = true;
      if (line_buffer_.empty()) return std::nullopt;
      keep_tail(line_buffer_);
      return std::exchange(line_buffer_, {});
    }
  }
}

std::pair<std::string, std::string> ChildProcess::read_all() { return *read_all_until_(std::nullopt); }

std::optional<std::pair<std::string, std::string>> ChildProcess::read_all_within(double seconds) {
  return read_all_until_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(seconds < 0 ? 0 : seconds)));
}

// Up to the end of the outputs; nothing when `asked` came first. The child's own
// bound ends it instead, with what it wrote by then.
std::optional<std::pair<std::string, std::string>> ChildProcess::read_all_until_(
    std::optional<Clock::time_point> asked) {
  std::string out = std::exchange(line_buffer_, {});
  std::string err;
  bool out_open = out_fd_ >= 0 && !out_eof_;
  bool err_open = err_fd_ >= 0;
  while (out_open || err_open) {
    std::optional<Clock::time_point> until = asked;
    if (deadline_ && (!until || *deadline_ < *until)) until = deadline_;
    int wait_ms = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) {
        if (overdue_()) {
          if (end_if_overdue()) break;
          continue;  // it ended by itself just now: its outputs end as well
        }
        line_buffer_ = std::move(out);  // kept for a later read; standard error is not
        return std::nullopt;
      }
      wait_ms = static_cast<int>(left);
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_open) fds[count++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      bool is_out = fds[i].fd == out_fd_;
      if (!read_some(fds[i].fd, is_out ? out : err)) (is_out ? out_open : err_open) = false;
    }
  }
  out_eof_ = true;
  close_fd(out_fd_);
  close_fd(err_fd_);
  keep_tail(out);
  keep_tail(err);
  return std::pair{std::move(out), std::move(err)};
}

void ChildProcess::drain() { read_all(); }

void ChildProcess::wait_for_output(std::chrono::milliseconds bound) {
  pollfd fds[2];
  nfds_t count = 0;
  if (out_fd_ >= 0 && !out_eof_) fds[count++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
  if (count == 0) return;
  int wait_ms = static_cast<int>(std::clamp<long long>(bound.count(), 0, 1 << 30));
  if (deadline_) wait_ms = std::min(wait_ms, ms_left());
  // A signal ends the wait early: a stop request is looked at by the caller.
  ::poll(fds, count, wait_ms);
}

bool ChildProcess::drop_written() {
  std::string read;
  bool open = false;
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0 || (fd == &out_fd_ && out_eof_)) continue;
    pollfd readable{*fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) > 0 && !read_some(*fd, read)) {
      close_fd(*fd);
      continue;
    }
    open = true;
  }
  keep_tail(read);
  if (!open) out_eof_ = true;
  return open;
}

std::size_t drain_until_one_closes(const std::vector<ChildProcess*>& children) {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    int wait_ms = -1;
    for (std::size_t i = 0; i < children.size(); ++i) {
      ChildProcess& child = *children[i];
      if (child.end_if_overdue()) return i;
      const int before = static_cast<int>(fds.size());
      for (int fd : {child.stdout_fd(), child.stderr_fd()})
        if (fd >= 0) {
          fds.push_back({fd, POLLIN, 0});
          owner.push_back(i);
        }
      if (static_cast<int>(fds.size()) == before) return i;  // nothing left to read
      const int left = child.ms_left();
      if (left >= 0 && (wait_ms < 0 || left < wait_ms)) wait_ms = left;
    }
    if (fds.empty()) return 0;
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return owner.front();
    for (std::size_t f = 0; f < fds.size(); ++f) {
      if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      if (!children[owner[f]]->drop_written()) return owner[f];
    }
  }
}

int ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  // Looked at ever less often while bounded: a long encode costs a glance a tenth of a second.
  for (auto step = std::chrono::milliseconds(1); deadline_; step = std::min(step * 2, std::chrono::milliseconds(100))) {
    if (try_wait() || end_if_overdue()) return *status_;
    if (!deadline_) continue;  // it ended just as its time ran out
    const auto left = *deadline_ - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(step, left > Clock::duration::zero() ? left : step));
  }
  if (status_) return *status_;
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &raw, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    status_ = -1;
    return -1;
  }
  forget_child(pid_);
  status_ = decode_status(raw);
  return *status_;
}

std::optional<int> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    forget_child(pid_);
    status_ = decode_status(raw);
  } else if (r < 0 && errno != EINTR) {
    // EINTR leaves the status open for another try; other errors, such as no such child, settle it
    // as -1.
    status_ = -1;
  }
  return status_;
}

// Looks before it compares the time, so a limit of zero or less still checks once. With 0.05 it
// looks at 0, 0.02, 0.04 and 0.06 seconds, then gives up.
std::optional<int> ChildProcess::wait_within(double seconds) {
  constexpr double step = 0.02;
  for (double waited = 0;; waited += step) {
    if (const std::optional<int> status = try_wait()) return status;
    if (waited >= seconds) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::duration<double>(step));
  }
}

int ChildProcess::terminate(double grace_seconds) {
  if (pid_ <= 0) return -1;
  if (const std::optional<int> status = try_wait()) return *status;
  ::kill(pid_, SIGTERM);
  if (const std::optional<int> status = wait_within(grace_seconds)) return *status;
  ::kill(pid_, SIGKILL);
  deadline_.reset();  // SIGKILL ends it: nothing more to bound
  return wait();
}

void ChildProcess::limit(const ChildLimit& limit) {
  limit_ = limit;
  deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit.seconds));
}

int ChildProcess::ms_left() const {
  if (!deadline_) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

bool ChildProcess::end_if_overdue() {
  if (!overran_ && overdue_()) end_for_limit_();
  return overran_;
}

void ChildProcess::end_for_limit_() {
  // One that ended just now ended by itself.
  if (try_wait()) {
    deadline_.reset();
    return;
  }
  overran_ = true;
  terminate(END_GRACE_SECONDS);
  close_fds();
  out_eof_ = true;
  note_overrun(*overrun());
}

std::optional<Overrun> ChildProcess::overrun() const {
  if (!overran_) return std::nullopt;
  return Overrun{std::filesystem::path(program_).filename().string(), limit_.seconds, limit_.doing};
}

StopOnSignals::StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and looks at the request
  for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
    sigaction(STOP_SIGNALS[i], nullptr, &saved_[i]);
    // A signal ignored by whoever started us (a background job, nohup) stays ignored.
    if (saved_[i].sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
  }
  struct sigaction grace_over {};
  grace_over.sa_handler = on_stop_grace_over;
  sigemptyset(&grace_over.sa_mask);
  grace_over.sa_flags = SA_RESTART;
  sigaction(SIGALRM, &grace_over, &saved_alarm_);
}

StopOnSignals::~StopOnSignals() {
  // The children were waited for: a grace still running has nothing left to end.
  ::alarm(0);
  sigaction(SIGALRM, &saved_alarm_, nullptr);
  for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &saved_[i], nullptr);
}

int stop_signal() { return requested_stop; }

// ppoll swaps the mask and starts waiting in one step, so a pending stop interrupts it instead of
// slipping in between check and wait.
bool wait_readable_unless_stopped(int fd) {
  const StopSignalsHeld held;
  while (!requested_stop) {
    pollfd readable{fd, POLLIN, 0};
    // The signals the hold keeps back may come only while ppoll waits.
    const int ready = ::ppoll(&readable, 1, nullptr, &held.before());
    // A stop wins over data that is ready. Errors other than EINTR give true, so the caller's own
    // read meets them; an interruption by an unrelated signal waits again.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return !requested_stop;
  }
  return false;
}

void end_by_signal(int signal) {
  ::alarm(0);  // the signal's own end, not the grace's
  std::cout.flush();
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached
}

// Meant for env_set. LC_ALL outranks the other two, so an inherited value of it has to be replaced
// as well.
std::vector<std::pair<std::string, std::string>> utf8_c_locale() {
  return {{"LANG", "C.UTF-8"}, {"LC_COLLATE", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
}

Result<Captured> run_capture(const std::vector<std::string>& argv, SpawnOptions options) {
  if (options.out == Io::inherit) options.out = Io::pipe;
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<Captured>::fail(child.error);
  child->close_stdin();
  Captured captured;
  std::tie(captured.out, captured.err) = child->read_all();
  captured.status = child->wait();
  if (child->ended_for_limit()) return Result<Captured>::fail(overrun_message(*child->overrun()));
  return Result<Captured>::ok(std::move(captured));
}

Result<Captured> run_capture_within(const std::vector<std::string>& argv, double seconds, SpawnOptions options) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (options.out == Io::inherit) options.out = Io::pipe;
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<Captured>::fail(child.error);
  child->close_stdin();
  const auto outputs = child->read_all_within(seconds);
  const double left = seconds - std::chrono::duration<double>(Clock::now() - start).count();
  const std::optional<int> status = outputs ? child->wait_within(left) : std::nullopt;
  if (!status) {
    child->terminate(1.0);
    return Result<Captured>::fail(argv.front() + " hat nach " + german_number_text(seconds) +
                                  " Sekunden nicht geantwortet");
  }
  return Result<Captured>::ok(Captured{*status, outputs->first, outputs->second});
}

Result<int> run_inherit(const std::vector<std::string>& argv, const SpawnOptions& options) {
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<int>::fail(child.error);
  const int status = child->wait();
  if (child->ended_for_limit()) return Result<int>::fail(overrun_message(*child->overrun()));
  return Result<int>::ok(status);
}

}  // namespace bw
