#include "frame/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "frame/process/descriptor.h"
#include "frame/process/running_children.h"
#include "frame/process/stop_signal.h"
#include "frame/text.h"

extern char** environ;

namespace bw {

namespace {

// A child closing its input must show up as a failed write, not end bramwelder.
void ignore_sigpipe() {
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

const bool sigpipe_ignored_at_start = (ignore_sigpipe(), true);

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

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
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// 0 when `file` is a regular file we may run, else the error exec gives.
int run_error(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return errno;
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
  if (stop_signal()) {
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
  note_running_child(pid);

  ChildProcess child;
  child.pid_ = pid;
  child.program_ = argv.front();
  if (options.limit) child.limit(*options.limit);
  std::swap(child.in_fd_, in.write);
  std::swap(child.out_fd_, out.read);
  std::swap(child.err_fd_, err.read);
  return Result<ChildProcess>::ok(std::move(child));
}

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

ChildProcess::~ChildProcess() {
  close_fds();
  if (pid_ > 0) try_wait();
}

void ChildProcess::close_fds() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

int ChildProcess::release_stdout() { return std::exchange(out_fd_, -1); }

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
  forget_running_child(pid_);
  status_ = decode_status(raw);
  return *status_;
}

std::optional<int> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    forget_running_child(pid_);
    status_ = decode_status(raw);
  } else if (r < 0 && errno != EINTR) {
    status_ = -1;
  }
  return status_;
}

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

std::vector<std::pair<std::string, std::string>> utf8_c_locale() {
  return {{"LANG", "C.UTF-8"}, {"LC_COLLATE", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
}

}  // namespace bw
