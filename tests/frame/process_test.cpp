#include "frame/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/support.h"

namespace bw {
namespace {

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(Process, MissingProgramFailsWithSystemText) {
  int start_errno = 0;
  auto child = ChildProcess::spawn({"no-such-program-bramwelder-test"}, {}, &start_errno);
  ASSERT_FALSE(child);
  EXPECT_EQ(start_errno, ENOENT);
  EXPECT_EQ(child.error, error_text(ENOENT));
  EXPECT_EQ(child.error, "No such file or directory");
  EXPECT_FALSE(run_capture({"no-such-program-bramwelder-test"}));
  EXPECT_FALSE(run_inherit({"/no/such/path/prog"}));
}

// Found before the start, as the search path and exec would find it, so that
// the failure also shows where the spawn cannot report it (qemu-user).
TEST(Process, ProgramsThatCannotStartAndTheSearchPath) {
  test::ScratchDir dir;
  test::make_dirs(dir / "a");
  test::make_dirs(dir / "b");
  test::write_file(dir / "a/tool", "#!/bin/sh\necho a\n");  // not executable
  test::write_file(dir / "b/tool", "#!/bin/sh\necho b\n");
  ::chmod((dir / "b/tool").c_str(), 0755);
  const std::string saved_path = std::getenv("PATH");
  struct Case {
    std::string path, program;
    int start_errno;  // 0: starts
  } cases[] = {
      {"", dir / "a/tool", EACCES},
      {"", dir / "a", EACCES},
      {"", dir / "a/tool/x", ENOTDIR},
      {dir / "a", "tool", EACCES},
      {dir / "a:" + dir / "missing:" + dir / "b", "tool", 0},
      {dir / "missing", "tool", ENOENT},
  };
  for (const auto& c : cases) {
    ::setenv("PATH", c.path.empty() ? saved_path.c_str() : c.path.c_str(), 1);
    int start_errno = 0;
    auto run = ChildProcess::spawn({c.program}, {.out = Io::pipe}, &start_errno);
    EXPECT_EQ(start_errno, c.start_errno) << c.path << " " << c.program;
    if (run) {
      EXPECT_EQ(run->read_all().first, "b\n");
      EXPECT_EQ(run->wait(), 0);
    }
  }
  ::setenv("PATH", saved_path.c_str(), 1);
}

TEST(Process, ExitStatusAndSignals) {
  struct Case {
    std::string script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}};
  for (const auto& c : cases) {
    auto captured = run_capture(sh(c.script));
    ASSERT_TRUE(captured) << c.script;
    EXPECT_EQ(captured->status, c.status) << c.script;
  }
  auto inherited = run_inherit(sh("exit 7"), {.out = Io::null});
  ASSERT_TRUE(inherited);
  EXPECT_EQ(*inherited, 7);
}

// A program that must answer in time: what answers comes back; one that does
// not is ended, also when it ignores SIGTERM, or when it closed its outputs
// but runs on.
TEST(Process, CaptureWithinATimeLimit) {
  struct Case {
    std::string script;
    bool answers;
  } cases[] = {
      {"echo 1250000; echo warn >&2; exit 3", true},
      {"exec sleep 100", false},
      {"trap '' TERM; while :; do sleep 0.05; done", false},
      {"exec >&- 2>&-; exec sleep 100", false},
  };
  for (const auto& c : cases) {
    test::LeftBehind left_behind;
    auto captured = run_capture_within(sh(c.script), 0.5, {.out = Io::pipe, .err = Io::pipe});
    EXPECT_EQ(captured.has_value(), c.answers) << c.script;
    if (captured) {
      EXPECT_EQ(captured->status, 3);
      EXPECT_EQ(captured->out, "1250000\n");
      EXPECT_EQ(captured->err, "warn\n");
    } else {
      EXPECT_EQ(captured.error, "/bin/sh hat nach 0,5 Sekunden nicht geantwortet") << c.script;
    }
    EXPECT_EQ(left_behind.running(), std::vector<std::string>{}) << c.script;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.script << ": reaped";
  }
}

TEST(Process, ReadsBothPipesWithoutDeadlockWhenStderrFloods) {
  // 1 MB on standard error, far past any pipe's size, before a word on standard output.
  auto captured = run_capture(sh("head -c 1048576 /dev/zero | tr '\\0' x >&2; echo done"),
                              {.out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->status, 0);
  EXPECT_EQ(captured->out, "done\n");
  EXPECT_EQ(captured->err.size(), 1048576u);
  EXPECT_EQ(captured->err.find_first_not_of('x'), std::string::npos);
}

TEST(Process, EndOfOutputWhileChildKeepsRunning) {
  auto child = ChildProcess::spawn(sh("echo one; printf two; exec >&-; sleep 2"), {.out = Io::pipe});
  ASSERT_TRUE(child);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(child->read_line(), "one\n");
  EXPECT_EQ(child->read_line(), "two");
  EXPECT_EQ(child->read_line(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(child->try_wait(), std::nullopt);
  EXPECT_EQ(child->wait(), 0);
}

TEST(Process, MergeNullAndEnvironment) {
  auto merged = run_capture(sh("echo out; echo err >&2"), {.err = Io::merge});
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->out, "out\nerr\n");

  auto nulled = run_capture(sh("cat; echo $BW_A-$HOME-${BW_GONE:-unset}"),
                            {.in = Io::null, .env_set = {{"BW_A", "x y"}, {"HOME", "/h"}},
                             .env_unset = {"BW_GONE"}});
  ASSERT_TRUE(nulled);
  EXPECT_EQ(nulled->out, "x y-/h-unset\n");
}

TEST(Process, WritingToAChildThatStoppedReadingFailsWithoutSignal) {
  auto child = ChildProcess::spawn(sh("exec <&-; sleep 1"), {.in = Io::pipe});
  ASSERT_TRUE(child);
  std::string big(1 << 20, 'a');
  EXPECT_FALSE(child->write_stdin(big));
  child->close_stdin();
  EXPECT_EQ(child->wait(), 0);
}

TEST(Process, ChildrenGetNoDescriptorsBeyondTheStandardThree) {
  // A descriptor opened without close-on-exec, as by another thread, stays ours.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  auto listed = run_capture(sh("ls /proc/$$/fd"), {.err = Io::pipe});
  ::close(stray);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->out, "0\n1\n2\n");
}

TEST(Process, StdinRoundTrip) {
  auto child = ChildProcess::spawn({"cat"}, {.in = Io::pipe, .out = Io::pipe});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->write_stdin("a\nb\n"));
  child->close_stdin();
  EXPECT_EQ(child->read_line(), "a\n");
  auto [out, err] = child->read_all();
  EXPECT_EQ(out, "b\n");
  EXPECT_EQ(child->wait(), 0);
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

// Run on its own by the test below: prints, then lets a child write to the same output.
TEST(Process, DISABLED_PrintsThenStartsAChild) {
  std::cout << "first line of ours\n";
  ASSERT_TRUE(run_inherit({"/bin/echo", "line of the child"}));
}

TEST(Process, OurEarlierOutputComesFirst) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  SpawnOptions options;
  options.out = Io::pipe;  // a pipe, so our standard output is fully buffered
  const auto run = run_capture(
      test::target_command(
          {self, "--gtest_also_run_disabled_tests", "--gtest_filter=Process.DISABLED_PrintsThenStartsAChild"}),
      options);
  ASSERT_TRUE(run && run->status == 0) << (run ? run->out : run.error);
  const auto ours = run->out.find("first line of ours");
  const auto childs = run->out.find("line of the child");
  ASSERT_NE(ours, std::string::npos);
  ASSERT_NE(childs, std::string::npos);
  EXPECT_LT(ours, childs) << run->out;
}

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

// A bounded child that writes nothing and does not end is ended by whichever
// blocking read or wait meets its bound, also when it ignores SIGTERM; one
// that ends in time keeps its output and its status.
TEST(Process, BoundedChildIsEndedByEveryBlockingReadAndWait) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    std::string script;
    std::string operation;
    bool overruns;
  } cases[] = {
      {"echo early; exec sleep 100", "read_all", true},
      {"echo early; exec sleep 100", "read_line", true},
      {"exec >&- 2>&-; exec sleep 100", "wait", true},
      {"trap '' TERM; echo early; while :; do sleep 0.05; done", "drain", true},
      {"trap '' TERM; exec sleep 100", "read_all", true},
      {"echo early; sleep 0.1; exit 3", "read_all", false},
      {"echo early; sleep 0.1; exit 3", "read_line", false},
  };
  for (const auto& c : cases) {
    test::LeftBehind left_behind;
    forget_overruns();
    auto child = ChildProcess::spawn(sh(c.script), {.out = Io::pipe, .limit = ChildLimit{0.5, "beim Testen"}});
    ASSERT_TRUE(child) << c.script;
    const auto start = Clock::now();
    std::string out;
    if (c.operation == "read_all") out = child->read_all().first;
    if (c.operation == "read_line")
      while (const auto line = child->read_line()) out += *line;
    if (c.operation == "drain") child->drain();
    const int status = child->wait();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << c.script;
    EXPECT_EQ(child->ended_for_limit(), c.overruns) << c.script << " " << c.operation;
    if (c.operation != "wait" && c.operation != "drain" && c.script.find("echo early") != std::string::npos)
      EXPECT_EQ(out, "early\n") << c.script;
    if (c.overruns) {
      EXPECT_NE(status, 0) << c.script;
      ASSERT_TRUE(first_overrun()) << c.script;
      EXPECT_EQ(overrun_message(*first_overrun()),
                "sh hat sich beim Testen nach 0.5 s nicht beendet und wurde abgebrochen.");
    } else {
      EXPECT_EQ(status, 3) << c.script;
      EXPECT_FALSE(first_overrun()) << c.script;
    }
    EXPECT_EQ(left_behind.running(), std::vector<std::string>{}) << c.script;
  }
  forget_overruns();
}

TEST(Process, CaptureAndInheritFailWithTheOverrun) {
  forget_overruns();
  const auto captured = run_capture(sh("exec sleep 100"), {.limit = ChildLimit{0.3}});
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error, "sh hat sich nach 0.3 s nicht beendet und wurde abgebrochen.");
  const auto inherited = run_inherit(sh("exec sleep 100"), {.out = Io::null, .limit = ChildLimit{0.3, "beim Warten"}});
  ASSERT_FALSE(inherited);
  EXPECT_EQ(inherited.error, "sh hat sich beim Warten nach 0.3 s nicht beendet und wurde abgebrochen.");
  // The first one is the one told.
  EXPECT_EQ(first_overrun()->seconds, 0.3);
  EXPECT_EQ(first_overrun()->doing, "");
  forget_overruns();
  EXPECT_FALSE(first_overrun());
  const auto in_time = run_capture(sh("echo done"), {.limit = ChildLimit{5}});
  ASSERT_TRUE(in_time);
  EXPECT_EQ(in_time->out, "done\n");
}

// A caller that polls the outputs itself asks how long is left and ends the child when it is over.
TEST(Process, BoundLeftAndEndWhenOverdue) {
  auto unbounded = ChildProcess::spawn({"true"});
  ASSERT_TRUE(unbounded);
  EXPECT_EQ(unbounded->ms_left(), -1);
  EXPECT_FALSE(unbounded->end_if_overdue());
  unbounded->wait();
  auto child = ChildProcess::spawn(sh("trap '' TERM; exec sleep 100"), {.limit = ChildLimit{0.2}});
  ASSERT_TRUE(child);
  EXPECT_GT(child->ms_left(), 0);
  EXPECT_LE(child->ms_left(), 200);
  EXPECT_FALSE(child->end_if_overdue());
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(child->ms_left(), 0);
  EXPECT_TRUE(child->end_if_overdue());
  EXPECT_EQ(child->try_wait(), 128 + SIGKILL);
  forget_overruns();
}

TEST(Process, BoundsFollowTheWorkAboveTheFloor) {
  struct Case {
    ChildWork work;
    double seconds;
  } cases[] = {
      {{}, CHILD_FLOOR_SECONDS},
      {{.bytes = 1024 * 1024, .decoded = 10, .encoded = 2}, CHILD_FLOOR_SECONDS},
      {{.bytes = 4ull << 30}, 8192},  // a long HD recording read whole
      {{.decoded = 90000}, 45000},    // every picture of an hour at 25 a second
      {{.bytes = 1 << 20, .encoded = 250}, 1252},
  };
  for (const auto& c : cases) EXPECT_EQ(bound_seconds(c.work), c.seconds) << c.work.bytes;
  EXPECT_EQ(limit_for({}, "beim Testen").doing, "beim Testen");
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
