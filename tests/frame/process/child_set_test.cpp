#include "frame/process/child_set.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame/process/work_bounds.h"
#include "support/support.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

ChildProcess started(const std::string& script, std::optional<ChildLimit> limit = {}) {
  auto child = ChildProcess::spawn(sh(script), {.out = Io::pipe, .err = Io::pipe, .limit = limit});
  EXPECT_TRUE(child) << script;
  return std::move(*child);
}

// Each child's outputs reach its own handlers whole, far past a pipe's size, while
// a hung one beside them is ended at its bound.
TEST(ChildSet, ReadsEveryChildSideBySideAndEndsAHungOneAtItsBound) {
  test::LeftBehind left_behind;
  forget_overruns();
  std::vector<ChildProcess> children;
  children.push_back(started("head -c 1048576 /dev/zero | tr '\\0' a; echo done >&2"));
  children.push_back(started("echo warn >&2; head -c 300000 /dev/zero | tr '\\0' b"));
  children.push_back(started("trap '' TERM; echo early; exec sleep 100", ChildLimit{0.5, "beim Testen"}));
  std::vector<std::string> out(children.size()), err(children.size());
  ChildSet set;
  for (std::size_t i = 0; i < children.size(); ++i)
    set.add(children[i], {[&out, i](std::string_view bytes) { out[i].append(bytes); },
                          [&err, i](std::string_view bytes) { err[i].append(bytes); }});
  const auto start = Clock::now();
  set.read_until_all_close();
  EXPECT_LT(Clock::now() - start, std::chrono::duration<double>(0.5 + END_GRACE_SECONDS + 1.5));
  EXPECT_EQ(out[0], std::string(1048576, 'a'));
  EXPECT_EQ(err[0], "done\n");
  EXPECT_EQ(out[1], std::string(300000, 'b'));
  EXPECT_EQ(err[1], "warn\n");
  EXPECT_EQ(out[2], "early\n");
  EXPECT_EQ(children[0].wait(), 0);
  EXPECT_EQ(children[1].wait(), 0);
  EXPECT_TRUE(children[2].ended_for_limit());
  EXPECT_EQ(children[2].wait(), 128 + SIGKILL);
  EXPECT_EQ(children[1].output_tail(), std::string(8192, 'b'));  // the end of what was read, as for a lone child
  EXPECT_EQ(left_behind.running(), std::vector<std::string>{});
  forget_overruns();
}

TEST(ChildSet, TheOneThatClosesFirstOrOutlivesItsBoundIsTold) {
  test::LeftBehind left_behind;
  forget_overruns();
  ChildProcess flooding = started("head -c 2000000 /dev/zero; exec sleep 100");
  ChildProcess quick = started("sleep 0.2; echo done");
  EXPECT_EQ(drain_until_one_closes({&flooding, &quick}), 1u);
  EXPECT_EQ(quick.wait(), 0);
  ChildProcess hung = started("exec sleep 100", ChildLimit{0.3});
  EXPECT_EQ(ChildSet({&flooding, &hung}).read_until_one_closes(), 1u);
  EXPECT_TRUE(hung.ended_for_limit());
  ChildSet({&flooding}).end_all();
  EXPECT_EQ(flooding.wait(), 128 + SIGTERM);
  EXPECT_EQ(left_behind.running(), std::vector<std::string>{});
  forget_overruns();
}

// All are asked at once: those that heed SIGTERM end side by side while the one that ignores it has its grace.
TEST(ChildSet, EndsAllSideBySideAndKillsTheStubbornAfterTheGrace) {
  test::LeftBehind left_behind;
  std::vector<ChildProcess> children;
  children.push_back(started("echo ready; exec sleep 100"));
  children.push_back(started("trap '' TERM; echo ready; exec sleep 100"));
  children.push_back(started("echo ready; exec sleep 100"));
  for (ChildProcess& child : children) ASSERT_EQ(child.read_line(), "ready\n");
  ChildSet set;
  for (ChildProcess& child : children) set.add(child);
  const auto start = Clock::now();
  set.end_all();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(took, END_GRACE_SECONDS - 0.5);
  EXPECT_LT(took, END_GRACE_SECONDS + 2);
  EXPECT_EQ(children[0].wait(), 128 + SIGTERM);
  EXPECT_EQ(children[1].wait(), 128 + SIGKILL);
  EXPECT_EQ(children[2].wait(), 128 + SIGTERM);
  EXPECT_EQ(left_behind.running(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bw
