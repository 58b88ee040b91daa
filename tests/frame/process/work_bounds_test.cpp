#include "frame/process/work_bounds.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "frame/process/child_process.h"
#include "frame/process/run_and_wait.h"
#include "support/support.h"

namespace bw {
namespace {

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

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

}  // namespace
}  // namespace bw
