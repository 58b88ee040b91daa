#include "frame/process/stop_signal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "frame/process/child_process.h"
#include "frame/process/work_bounds.h"

namespace bw {
namespace {

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// A stop request in a process of its own: each check that fails ends it with its own status.
int stop_request_in_child(int signal) {
  const StopOnSignals guard;
  auto sleeper = ChildProcess::spawn({"sleep", "30"});
  if (!sleeper) return 10;
  int input[2];
  if (::pipe(input) != 0 || ::write(input[1], "j", 1) != 1) return 14;
  if (!wait_readable_unless_stopped(input[0])) return 15;
  char answer;
  if (::read(input[0], &answer, 1) != 1) return 16;
  ::raise(signal);  // the handler notes it and stops the sleeper
  if (stop_signal() != signal) return 11;
  if (sleeper->wait() != 128 + SIGTERM) return 12;
  if (ChildProcess::spawn({"true"})) return 13;  // nothing new starts
  // The stop came before a question waited for its answer: the wait does not start.
  if (wait_readable_unless_stopped(input[0])) return 17;
  end_by_signal(signal);
}

TEST(Process, StopRequestStopsChildrenAndEndsByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(stop_request_in_child(signal));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signal);
  }
}

// A stop request ends a child that ignores SIGTERM as well: SIGKILL follows after the grace.
int stop_of_a_child_ignoring_sigterm() {
  const StopOnSignals guard;
  auto stubborn = ChildProcess::spawn(sh("trap '' TERM; echo ready; exec sleep 30"), {.out = Io::pipe});
  if (!stubborn || stubborn->read_line() != "ready\n") return 20;
  const auto start = std::chrono::steady_clock::now();
  ::raise(SIGTERM);
  if (stubborn->wait() != 128 + SIGKILL) return 21;
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (took < END_GRACE_SECONDS - 0.5 || took > END_GRACE_SECONDS + 2) return 22;
  end_by_signal(SIGTERM);
}

TEST(Process, StopRequestKillsAChildThatIgnoresSigtermAfterTheGrace) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(stop_of_a_child_ignoring_sigterm());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
  if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace bw
