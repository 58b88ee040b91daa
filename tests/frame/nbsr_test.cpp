/*
 * Checks a reader that hands out the lines of a pipe, fed here by shell children. Without a
 * timeout readline returns at once, with one it waits at most that long, and it gives nothing both
 * when no line has come yet and after the end. The tests pass the pipe's read end to the reader,
 * whose thread closes it, and reap the child themselves.
 */
#include "frame/nbsr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

// A `sh -c` child whose standard output we read.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child spawn_sh(const std::string& script) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made as descriptor 1 does not inherit close-on-exec, so it is the one pipe end the
  // shell keeps.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  Child child;
  const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our write end has to go, or the stream would never end for the reader.
  close(fds[1]);
  if (rc != 0) throw std::runtime_error("spawn failed");
  child.out = fds[0];
  return child;
}

void reap(const Child& child) {
  int status;
  waitpid(child.pid, &status, 0);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(NBSR, LinesKeepTheirLineFeedsAndNothingFollowsTheEnd) {
  const Child child = spawn_sh("printf 'a\\n\\nb'");
  NBSR reader(child.out);
  reap(child);  // everything was written before the first read
  EXPECT_EQ(reader.readline(10), "a\n");
  EXPECT_EQ(reader.readline(10), "\n");
  EXPECT_EQ(reader.readline(10), "b");
  EXPECT_EQ(reader.readline(0.2), std::nullopt);
  EXPECT_EQ(reader.readline(), std::nullopt);
}

TEST(NBSR, LinesAcrossReadBoundariesComeWholeAndInOrder) {
  const Child child = spawn_sh("i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; i=$((i+1)); done");
  NBSR reader(child.out);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(reader.readline(10), "line " + std::to_string(i) + "\n");
  reap(child);
  EXPECT_EQ(reader.readline(0.1), std::nullopt);
}

TEST(NBSR, WaitsOnlyWhenAskedAndOnlyUntilALineComes) {
  // The final sleep keeps the stream open after "late", so the last readline runs into its
  // timeout, not into the end of the stream. The 0.4 second limit stays below the first sleep of
  // 0.5.
  const Child child = spawn_sh("sleep 0.5; echo late; exec sleep 1");
  NBSR reader(child.out);

  auto start = Clock::now();
  EXPECT_EQ(reader.readline(), std::nullopt);
  EXPECT_EQ(reader.readline(0), std::nullopt);
  EXPECT_LT(seconds_since(start), 0.4);

  start = Clock::now();
  EXPECT_EQ(reader.readline(30), "late\n");
  EXPECT_LT(seconds_since(start), 10);  // early, far before the timeout

  start = Clock::now();
  EXPECT_EQ(reader.readline(0.3), std::nullopt);
  EXPECT_GE(seconds_since(start), 0.25);
  reap(child);
}

TEST(NBSR, ReaderThreadClosesTheStreamItselfAndOutlivesItsReader) {
  // Dropped while the child still writes: the thread reads on and closes the fd at the end.
  const Child child = spawn_sh("sleep 0.3; echo unread");
  { NBSR reader(child.out); }
  reap(child);
  const auto start = Clock::now();
  // The thread closes the descriptor some time after the child has ended, so this polls for up to
  // 10 seconds. fcntl gives -1 once the descriptor is closed.
  while (fcntl(child.out, F_GETFD) != -1 && seconds_since(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fcntl(child.out, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);

  NBSR none(-1);  // no stream: an ended one
  EXPECT_EQ(none.readline(0.05), std::nullopt);
}

}  // namespace
}  // namespace bw
