#include "cutting/mkvmerge.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using Words = std::vector<std::string>;

TEST(MkvmergeCommand, EnglishMessagesBehindTheWordsInFront) {
  EXPECT_EQ(mkvmerge_command("mkvmerge", {"-o", "out.mkv", "in.avi"}),
            (Words{"mkvmerge", "--ui-language", "en_US", "-o", "out.mkv", "in.avi"}));
  EXPECT_EQ(mkvmerge_command("/opt/mkvmerge", {"-o", "cut.mkv"}, {"--engage", "no_cue_duration"}),
            (Words{"/opt/mkvmerge", "--engage", "no_cue_duration", "--ui-language", "en_US", "-o", "cut.mkv"}));
}

TEST(MkvmergeEndedWell, ByItsStatusOrWarning) {
  EXPECT_TRUE(mkvmerge_ended_well(0));
  EXPECT_TRUE(mkvmerge_ended_well(1));
  EXPECT_FALSE(mkvmerge_ended_well(2));
  EXPECT_FALSE(mkvmerge_ended_well(-1));
}

TEST(WithoutPlus, TheFileOfAJoinListEntry) {
  EXPECT_EQ(without_plus("+/w/piece.mkv"), "/w/piece.mkv");
  EXPECT_EQ(without_plus("/w/first.mkv"), "/w/first.mkv");
  EXPECT_EQ(without_plus("++"), "");
}

}  // namespace
}  // namespace bw
