// The split of a recording without times of its own into its stretches.
#include "smartcut/commands/stretch_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(StretchCommands, SplitByFrames) {
  const std::vector<SourceStretch> stretches{{0, 0, 98, 98}, {100, 98, 200, 200}, {300, 299, 400, 400}};
  // mkvmerge counts frames from 1, up to the one behind each range.
  EXPECT_EQ(stretch_split_command("mkvmerge", stretches, "/w", "rec.avi"),
            (std::vector<std::string>{"mkvmerge", "--ui-language", "en_US", "-A", "-S", "--split",
                                      "parts-frames:1-99,99-201,300-401", "-o", "/w/source_stretch.mkv", "rec.avi"}));
}

}  // namespace
}  // namespace bw
