#include "frame/process/stop_signal.h"

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "frame/process/running_children.h"
#include "frame/process/work_bounds.h"

namespace bw {

namespace {

// Ctrl-C, a plain kill, and a terminal or connection that went away.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The children started here that were not reaped yet, for the stop handler.
// Fixed slots of lock-free atomics: the handler may read them at any moment.
constexpr int CHILD_SLOTS = 256;
std::atomic<pid_t> running_children[CHILD_SLOTS];
// Read by threads beside the main one too (the walk of a recording): an atomic, lock-free for the handler.
std::atomic<int> requested_stop = 0;
static_assert(std::atomic<int>::is_always_lock_free);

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

}  // namespace

void note_running_child(pid_t pid) {
  for (auto& slot : running_children) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void forget_running_child(pid_t pid) {
  for (auto& slot : running_children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : STOP_SIGNALS) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &saved_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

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

bool wait_readable_unless_stopped(int fd) {
  const StopSignalsHeld held;
  while (!requested_stop) {
    pollfd readable{fd, POLLIN, 0};
    // The signals the hold keeps back may come only while ppoll waits.
    const int ready = ::ppoll(&readable, 1, nullptr, &held.before());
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

}  // namespace bw
