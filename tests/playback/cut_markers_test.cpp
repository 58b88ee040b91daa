// Cut times from cutlists, marker subtitles and their time stamps.
#include "playback/cut_markers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "frame/text.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// Rounding to milliseconds does not carry into the next field: 59.9996 gives 60,000 seconds, not a
// new minute. With roundit the fraction is cut off, so 5.7 gives 05, yet 12.9996 gives 13, as it
// is rounded to milliseconds before the cut.
TEST(Sec2hms, WorkedExamples) {
  struct Case {
    double sec;
    bool roundit;
    const char* expected;
  };
  // Negative times borrow from the hour: -7 is hour -1 plus 3593 seconds, which is 59:53. An exact
  // half such as 0.0625 goes up to 063, not to the even 062; 1.0005 gives 000 since its nearest
  // double lies just below the half.
  const Case cases[] = {
      {3725.5, false, "01:02:05,500"},     {83.04, false, "00:01:23,040"},     {0, false, "00:00:00,000"},
      {0, true, "00:00:00"},               {2.25, false, "00:00:02,250"},      {65, false, "00:01:05,000"},
      {59.9996, false, "00:00:60,000"},    {3599.9996, false, "00:59:60,000"}, {1.0005, false, "00:00:01,000"},
      {12.0625, false, "00:00:12,063"},    {360000, false, "100:00:00,000"},   {-7, false, "-1:59:53,000"},
      {-7, true, "-1:59:53"},              {-0.5, false, "-1:59:59,500"},      {5.7, true, "00:00:05"},
      {12.9996, true, "00:00:13"},
      // beyond the table: exact halves and values just beside them
      {0.0005, false, "00:00:00,001"},     {0.0625, false, "00:00:00,063"},    {2.0005, false, "00:00:02,001"},
      {-0.0, false, "00:00:00,000"},       {-3600, false, "-1:00:00,000"},     {1e-300, false, "00:00:00,000"},    {86399.999, false, "23:59:59,999"},
  };
  for (const Case& c : cases) EXPECT_EQ(sec2hms(c.sec, c.roundit), c.expected) << c.sec << " " << c.roundit;
}

TEST(Sec2hms, TimesThatAreNoNumbersGiveTheirName) {
  EXPECT_EQ(sec2hms(INFINITY), "inf");
  EXPECT_EQ(sec2hms(NAN), "nan");
}

// Writes content to a scratch file and reads it through readcutlist. A failed read marks the test
// as failed and returns empty times, so the missing result is not dereferenced.
struct CutlistFile {
  ScratchDir dir;
  std::string path = dir / "film.avi.cutlist";
  CutTimes read(const std::string& content, CutTimeKeys keys = CutTimeKeys::starts_and_durations) {
    write_file(path, content);
    auto times = readcutlist(path, keys);
    EXPECT_TRUE(times) << times.error;
    return times ? *times : CutTimes{};
  }
};

// StartFrame and DurationFrames share their beginning with the wanted keys; they are skipped
// because the match includes the equals sign.
const std::string FIRST_CUT = "[Cut0]\nStart=83.04\nStartFrame=2076\nDuration=600.0\nDurationFrames=15000\n";

TEST(Readcutlist, TakesStartAndDurationLinesOnly) {
  CutlistFile file;
  for (const std::string& content : {FIRST_CUT, replace_every(FIRST_CUT, "\n", "\r\n")}) {
    const CutTimes times = file.read("[General]\nNoOfCuts=1\n" + content);
    EXPECT_EQ(times.starts, std::vector<double>{83.04});
    EXPECT_EQ(times.durations, std::vector<double>{600.0});
  }
  const CutTimes check = file.read(FIRST_CUT, CutTimeKeys::durations_only);
  EXPECT_TRUE(check.starts.empty());
  EXPECT_EQ(check.durations, std::vector<double>{600.0});
}

TEST(Readcutlist, OddLines) {
  struct Case {
    std::string content;
    std::vector<double> starts;
    std::vector<double> durations;
  };
  // Removing every Start= from the second case leaves 125. Surrounding blanks and exponents are
  // accepted, -4.5e1 being -45, while inf, nan and hexadecimal are refused although strtod would
  // read them. Bad lines are dropped one by one, so the two lists can differ in length.
  const Case cases[] = {
      {"Start=12,5\nStart=\nDuration=3\n", {}, {3}},            // decimal comma, empty value
      {"Start=12Start=5\n", {125.0}, {}},                         // every prefix removed
      {" Start=1\nstart=2\nDURATION=3\n", {}, {}},                // exact prefix at the line start
      {"Start=1\rDuration=2\rStart=3\r", {}, {}},                 // carriage returns alone: one line
      {"Start=1\rDuration=2\n", {}, {}},                          // ... whose value is no number
      {"\xEF\xBB\xBF" "Duration=5\nDuration=6\n", {}, {6}},       // a byte-order mark stays in front
      {"Start=\t-4.5e1 \nDuration=0\nDuration=-2\n", {-45}, {0, -2}},
      {"[Cut1]\nDuration=1\n[Cut0]\nDuration=2", {}, {1, 2}},    // file order, last line without feed
      {"Start=inf\nStart=nan\nStart=0x10\n", {}, {}},
  };
  CutlistFile file;
  for (const Case& c : cases) {
    const CutTimes times = file.read(c.content);
    EXPECT_EQ(times.starts, c.starts) << c.content;
    EXPECT_EQ(times.durations, c.durations) << c.content;
  }
}

TEST(Readcutlist, UnreadableFileIsAFailure) {
  ScratchDir dir;
  const auto times = readcutlist(dir / "missing.cutlist", CutTimeKeys::durations_only);
  EXPECT_FALSE(times);
  EXPECT_NE(times.error, "");
}

TEST(Markers, PreviewMarksStartAndEndOfEveryKeptPart) {
  // An end marker stands at start plus duration: 83.04 + 600 = 683.04 seconds, or 00:11:23,040.
  // Each marker lasts two seconds, so the cues of a short part overlap, as with 10 to 12 and 11 to
  // 13 below.
  EXPECT_EQ(preview_markers({83.04}, {600.0}),
            "1\n00:01:23,040 --> 00:01:25,040\nStart Cut0\n\n"
            "2\n00:11:23,040 --> 00:11:25,040\nEnde Cut0\n\n");
  EXPECT_EQ(preview_markers({10, 20}, {1, 5}),
            "1\n00:00:10,000 --> 00:00:12,000\nStart Cut0\n\n"
            "2\n00:00:11,000 --> 00:00:13,000\nEnde Cut0\n\n"
            "3\n00:00:20,000 --> 00:00:22,000\nStart Cut1\n\n"
            "4\n00:00:25,000 --> 00:00:27,000\nEnde Cut1\n\n");
  EXPECT_EQ(preview_markers({}, {}), "");
}

TEST(Markers, CheckMarksInnerJointsOnly) {
  // Joints are running sums of the durations: 600, then 600 + 700.5 = 1300.5 seconds. The sum
  // after the last part is the end of the film and gets no marker, so fewer than two parts give
  // nullopt, not an empty text.
  EXPECT_EQ(check_markers({600.0, 700.5, 100.0}),
            "1\n00:10:00,000 --> 00:10:02,000\nInnerer Schnitt 1\n\n"
            "2\n00:21:40,500 --> 00:21:42,500\nInnerer Schnitt 2\n\n");
  EXPECT_EQ(check_markers({600.0}), std::nullopt);
  EXPECT_EQ(check_markers({}), std::nullopt);
}

TEST(Markers, CreatesrtWritesTheBytesAndReplacesAnOldFile) {
  ScratchDir dir;
  const std::string srt = dir / "film.avi.srt";
  write_file(srt, "an older and much longer subtitle file\n");
  ASSERT_TRUE(createsrt(srt, preview_markers({83.04}, {600.0})));
  EXPECT_EQ(read_file(srt), preview_markers({83.04}, {600.0}));
  // Empty content still leaves a file, and its zero length shows that the earlier markers were cut
  // off.
  ASSERT_TRUE(createsrt(srt, ""));
  EXPECT_TRUE(exists(srt));
  EXPECT_EQ(read_file(srt), "");
  EXPECT_FALSE(createsrt(dir / "no/such/folder/film.srt", "1\n"));
}

}  // namespace
}  // namespace bw
