/*
 * Compiles patterns, runs search or fullmatch on a line and reads the captured groups, where a
 * group that took no part is nullopt and differs from a matched empty string.
 */
#include "frame/regex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bw {
namespace {

TEST(Regex, SearchGroupsAndFullmatch) {
  Regex re(R"((\d+)-(x)?(\d+))");
  auto m = re.search("ab 12-34 cd");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(0), "12-34");
  EXPECT_EQ(m->group(1), "12");
  EXPECT_EQ(m->group(2), std::nullopt);
  EXPECT_EQ(m->group(3), "34");
  EXPECT_TRUE(m->group_is(1, "12"));
  EXPECT_FALSE(m->group_is(2, ""));
  EXPECT_FALSE(re.search("no digits"));
  EXPECT_FALSE(re.fullmatch("ab 12-34"));
  EXPECT_TRUE(re.fullmatch("12-34"));
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

TEST(Regex, BacktrackingPrefersFirstAlternativeAndGreedyGroups) {
  // The leading .* runs as far right as it can and gives back just enough to match a45, not a123.
  // The b branch is not reached, so group 3 stays unset.
  Regex re(R"(.*(a)(\d+).*|.*(b).*)");
  auto m = re.search("b a123 a45 x");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->group_is(1, "a"));
  EXPECT_EQ(m->group(2), "45");
  EXPECT_EQ(m->group(3), std::nullopt);
}

TEST(Regex, HugeLinesEndWithoutCrash) {
  // Nested quantifiers over a long line: either an answer or "no match", never a crash.
  Regex re(R"((a+)+$|.*(x).*(y).*(z))");
  const std::string line(300000, 'a');
  EXPECT_NO_FATAL_FAILURE(re.search(line + "!"));
  std::string words;
  for (int i = 0; i < 30000; ++i) words += "x y ";
  EXPECT_FALSE(re.search(words));
  EXPECT_TRUE(re.search(words + "z"));
}

}  // namespace
}  // namespace bw
