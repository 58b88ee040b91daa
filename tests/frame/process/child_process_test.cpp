#include "frame/process/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "frame/process/run_and_wait.h"
#include "frame/text.h"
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

}  // namespace
}  // namespace bw
