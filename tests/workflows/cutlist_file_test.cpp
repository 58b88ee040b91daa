/*
 * Checks how cut-point text becomes the part sections of a cutlist. One function picks the lines
 * that count, one turns a single line into seconds at a given frame rate, and one pairs those
 * times into parts with start and length in both frames and seconds; another writes parts out as
 * text. Tables of literal input and expected result drive the tests of the time arithmetic, so a
 * new case is a new row.
 */
#include "workflows/cutlist_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

constexpr FrameRate PAL{25, 1};
constexpr FrameRate NTSC{30000, 1001};
constexpr FrameRate FILM{24000, 1001};
const std::string OUTSIDE = " liegt außerhalb dessen, was eine Aufnahme fassen kann.";

// Seconds are written with up to twelve significant digits and keep .0 when whole. A blank line
// stands between sections, but none follows the last.
TEST(CutlistFile, WritesPartSections) {
  EXPECT_EQ(cut_sections_text({}), "");
  EXPECT_EQ(cut_sections_text({{12.48, 312, 62.8, 1570}}),
            "[Cut0]\nStart=12.48\nStartFrame=312\nDuration=62.8\nDurationFrames=1570\n");
  EXPECT_EQ(cut_sections_text({{10, 250, 50, 1250}, {1234 / 29.97, 1234, -2, -50}}),
            "[Cut0]\nStart=10.0\nStartFrame=250\nDuration=50.0\nDurationFrames=1250\n\n"
            "[Cut1]\nStart=41.1745078412\nStartFrame=1234\nDuration=-2.0\nDurationFrames=-50\n");
}

// A line counts only if it begins exactly with cut: or c+1:, so a leading blank, a capital letter
// or a # drops it, while a carriage return stays on the line. The byte-order mark literal is split
// from cut: because a hex escape takes in every hex digit that follows, and c is one.
TEST(CutlistFile, CountsOnlyCutPointLines) {
  const std::string text = "cut:12.5\n cut:1\nCut:2\nc+1:10.04\n# cut:3\nc+1:60.04\r\nx\ncut:75.3";
  EXPECT_EQ(cutpoint_lines(text), (std::vector<std::string>{"cut:12.5", "c+1:10.04", "c+1:60.04\r", "cut:75.3"}));
  // A byte-order mark in front of the first line, as Windows editors write it.
  EXPECT_EQ(cutpoint_lines("\xEF\xBB\xBF" "cut:12.5\r\ncut:75.3\r\n"),
            (std::vector<std::string>{"cut:12.5\r", "cut:75.3\r"}));
  EXPECT_TRUE(cutpoint_lines("").empty());
  EXPECT_TRUE(cutpoint_lines("\n\n").empty());
}

// A c+1: time has one frame's time taken off: at 25 frames a second, 10.04 - 0.04 = 10.0. The
// prefix is removed wherever it occurs, which is why cut:12cut:.5 reads as 12.5.
TEST(CutlistFile, ReadsCutPointTimes) {
  struct Case {
    const char* line;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"cut:12.5", 12.5},          {"cut: 75.3 ", 75.3},  {"c+1:10.04", 10.0}, {"c+1:60.04\r", 60.0},
      {"cut:12cut:.5", 12.5},      {"cut:", {}},          {"cut:abc", {}},     {"c+1:1,5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<double> seconds = cutpoint_time(c.line, PAL);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
  }
}

TEST(CutlistFile, PairsCutPointsIntoPartsOfWholeFrames) {
  struct Case {
    const char* text;
    FrameRate rate;
    std::optional<std::vector<CutPart>> parts;
    std::string error = "";
  };
  using Parts = std::vector<CutPart>;
  const std::string unusable = "Cutpoint-Datei nicht verwertbar.";
  const std::string beyond = "Cutpoint-Datei nicht verwertbar: Zeile ";
  // Frames are rounded down with a small allowance: 6.673333 - 3.336667 is 99.99998 NTSC frames
  // and has to count as 100. The frame number has a limit besides the hundred hours: 50000 s is
  // well below those, but at 1000 frames a second it makes 50,000,000 frames and is refused.
  const Case cases[] = {
      {"cut:12.5\ncut:75.3\n", PAL, Parts{{12.48, 312, 62.8, 1570}}},
      {"c+1:10.04\nc+1:60.04", PAL, Parts{{10.0, 250, 50.0, 1250}}},
      // exact frames that binary fractions put a hair below their number
      {"cut:1.16\ncut:4.6\nc+1:6.04\nc+1:9.2\n", PAL, Parts{{1.16, 29, 3.44, 86}, {6.0, 150, 3.16, 79}}},
      {"cut:4.6\ncut:1.16", PAL, Parts{{4.6, 115, -3.44, -86}}},  // end before start: kept as it stands
      {"cut:12.34\ncut:17.84", NTSC, Parts{{369 * 1.001 / 30, 369, 164 * 1.001 / 30, 164}}},
      // Frames 100-199 and 300-399 at their times as a player writes them, six decimals.
      {"cut:3.336667\ncut:6.673333\ncut:10.010000\ncut:13.346667\n", NTSC,
       Parts{{100 * 1.001 / 30, 100, 100 * 1.001 / 30, 100}, {300 * 1.001 / 30, 300, 100 * 1.001 / 30, 100}}},
      {"c+1:3.370033\nc+1:6.706700\n", NTSC, Parts{{100 * 1.001 / 30, 100, 100 * 1.001 / 30, 100}}},
      // Half an hour in at 23.976 frames a second: frame 43157, where 23.98 gives 43164.
      {"cut:1800.006542\ncut:1810.016542\n", FILM, Parts{{43157 * 1.001 / 24, 43157, 240 * 1.001 / 24, 240}}},
      {"# none\n", PAL, Parts{}},
      {"cut:1\ncut:2\ncut:3\n", PAL, std::nullopt, unusable},
      {"cut:1\ncut:zwei\n", PAL, std::nullopt, unusable},
      {"cut:nan\ncut:1\n", PAL, std::nullopt, unusable},
      {"cut:1\ncut:inf\n", PAL, std::nullopt, unusable},
      // Times no recording holds, refused before any frame arithmetic.
      {"cut:1\ncut: 1e300\n", PAL, std::nullopt, beyond + "2 (cut: 1e300)" + OUTSIDE},
      {"cut:-1\ncut:2\n", PAL, std::nullopt, beyond + "1 (cut:-1)" + OUTSIDE},
      {"# a hundred hours\r\ncut:1\r\ncut:360000.04\r\n", PAL, std::nullopt,
       beyond + "3 (cut:360000.04)" + OUTSIDE},
      {"c+1:0\ncut:1\n", PAL, std::nullopt, beyond + "1 (c+1:0)" + OUTSIDE},  // the frame before the first
      {"cut:1\ncut:50000\n", FrameRate{1000, 1}, std::nullopt, beyond + "2 (cut:50000)" + OUTSIDE},
      {"cut:1\ncut:360000\n", PAL, Parts{{1.0, 25, 359999.0, 8999975}}},
      // a hair before the start, as six decimals put it: still the first frame
      {"c+1:0.033366\nc+1:1.034\n", NTSC, Parts{{0.0, 0, 29 * 1.001 / 30, 29}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parts = cutpoint_parts(c.text, c.rate);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << parts.error;
    // Compared on success too, where the error has to be empty.
    EXPECT_EQ(parts.error, c.error);
    if (!parts) continue;
    ASSERT_EQ(parts->size(), c.parts->size());
    for (std::size_t i = 0; i < parts->size(); ++i) {
      EXPECT_EQ((*parts)[i].startframe, (*c.parts)[i].startframe);
      EXPECT_EQ((*parts)[i].durationframes, (*c.parts)[i].durationframes);
      EXPECT_NEAR((*parts)[i].start, (*c.parts)[i].start, 1e-9);
      EXPECT_NEAR((*parts)[i].duration, (*c.parts)[i].duration, 1e-9);
    }
  }
}

}  // namespace
}  // namespace bw
