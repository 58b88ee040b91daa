#include "workflows/cutlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/support.h"
#include "workflows/cutlist_file.h"

namespace bw {
namespace {

using Seconds = std::vector<std::pair<double, double>>;
using Frames = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The fields read_cutlist_info fills, with the record's initial values as defaults.
struct Info {
  // Comes from SuggestedMovieName in [Info], whereas filename_original comes from ApplyToFile in
  // [General].
  std::string filename;
  std::string author;
  // Stays 0 when the value is no whole number, as with 4.5, so an unreadable rating and a rating
  // of 0 look the same here.
  std::int64_t ratingbyauthor = 0;
  std::string usercomment;
  // Takes NoOfCuts as it stands, without comparing it to the sections present: the cases expect -1
  // and 3 to be kept although the file has two.
  std::int64_t countcuts = 0;
  std::string actualcontent;
  std::string filename_original;
  // Compares member by member, so a field added above is compared at once. It has to be added to
  // info_of and PrintTo too, or the comparison sees only its default and a failure doesn't show
  // it.
  bool operator==(const Info&) const = default;
};

// googletest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const Info& i, std::ostream* os) {
  *os << "{filename=" << i.filename << " author=" << i.author << " ratingbyauthor=" << i.ratingbyauthor
      << " usercomment=" << i.usercomment << " countcuts=" << i.countcuts << " actualcontent=" << i.actualcontent
      << " filename_original=" << i.filename_original << "}";
}

// The values are matched to the members of Info by position. Several neighbours are strings, so a
// swapped pair would still compile and only show up as failing cases.
Info info_of(const Cutlist& c) {
  return {c.filename, c.author, c.ratingbyauthor, c.usercomment, c.countcuts, c.actualcontent, c.filename_original};
}

const std::string GENERAL =
    "[General]\nApplication=bramwelder\nVersion=1.2.1\nFramesPerSecond=25\nNoOfCuts=2\n"
    "ApplyToFile=Film_TVOON_DE.mpg.HQ.avi\nOriginalFileSizeBytes=1000\n\n";
const std::string CUTS =
    "[Cut0]\nStart=12.48\nStartFrame=312\nDuration=62.8\nDurationFrames=1570\n\n"
    "[Cut1]\nStart=100.0\nStartFrame=2500\nDuration=50.0\nDurationFrames=1250\n\n";
const std::string INFO =
    "[Info]\nAuthor=Anna\nRatingByAuthor=4\nEPGError=0\nActualContent=Film\nSuggestedMovieName=Der Film\n"
    "UserComment=Geschnitten mit bramwelder\n";

// Expected whenever an edit leaves the descriptive fields alone, even if reading the cuts then
// fails.
const Info FULL_INFO{"Der Film", "Anna", 4, "Geschnitten mit bramwelder", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"};
// Each pair is start and length, not start and end: the first part runs from 12.48 s to 75.28 s.
const Seconds BOTH_SECONDS{{12.48, 62.8}, {100.0, 50.0}};
// The same parts at 25 frames a second: 12.48 * 25 = 312 and 62.8 * 25 = 1570.
const Frames BOTH_FRAMES{{312, 1570}, {2500, 1250}};

// Used both to edit the cutlist text and to put the real path in place of {path}. Every occurrence
// is changed, so replacing Film alters three values at once: ApplyToFile, ActualContent and
// SuggestedMovieName. If from isn't found, the text stays as it was and the case would test the
// unedited file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

struct CutlistCase {
  const char* name;
  std::optional<std::string> text;  // nothing: the file does not exist
  // State after read_from_file. Left as {} it means that every field kept its initial value.
  Info info;
  // What read_from_file prints, kept apart from the output of read_cuts because the two report the
  // same broken file differently.
  std::string from_file_output;  // "{path}" stands for the cutlist's path
  // Nothing when read_cuts succeeds, otherwise its full message. Success doesn't imply that any
  // part was found: a count of 0 or -1 succeeds with empty lists.
  std::optional<std::string> cuts_result;
  // Parts read before an error stay in the list. With a bad Duration in Cut1 the first part, 12.48
  // and 62.8, is still expected here.
  Seconds seconds;
  // Empty although the seconds are filled if some part lacks a frame value: frames are used for
  // all parts or for none.
  Frames frames;
  // Holds the parser's own account of a broken file, with line number and content, where
  // read_from_file names only the path. A file that doesn't exist prints nothing here.
  std::string cuts_output;
};

// Two blanks follow the colon, and the text is compared exactly.
const std::string MALFORMED_LINE = "Malformed cutlist:  {path}\n";

// The two readers differ in how much they forgive. read_from_file takes each field by itself, so
// one missing or unreadable value costs only that field, but a parse error leaves them all at
// their initial values. read_cuts carries on past a malformed line if the sections it needs are
// there, yet stops at the first missing or unusable value of a cut. A count of 2.5 shows both: the
// field stays 0 in the first reader, and the second returns an error.
const std::vector<CutlistCase>& cutlist_cases() {
  // Keys match in any case, section names only exactly, so [cut1] is no Cut1. A semicolon starts a
  // remark only after white space; in 12.48;remark it belongs to the value. A zero Duration or a
  // zero DurationFrames drops the part from both lists, which keeps them in step. Values that
  // parse but lie out of range name the section and value in their message, such as
  // Start=360000.5, just past 100 * 3600 = 360000. nan, inf and 1e400 count as no number at all.
  static const std::vector<CutlistCase> cases = {
      {"written by the system", GENERAL + CUTS + INFO, FULL_INFO, "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"carriage returns", replaced(GENERAL + CUTS + INFO, "\n", "\r\n"), FULL_INFO, "", {}, BOTH_SECONDS,
       BOTH_FRAMES, ""},
      {"Latin-1 author", replaced(GENERAL + CUTS + INFO, "Anna", "J\xe4ger \xfc"),
       {"Der Film", "J\xc3\xa4ger \xc3\xbc", 4, "Geschnitten mit bramwelder", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"},
       "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"UTF-8 names stay", replaced(GENERAL + CUTS + INFO, "Film", "F\xc3\xa4lle"),
       {"Der F\xc3\xa4lle", "Anna", 4, "Geschnitten mit bramwelder", 2, "F\xc3\xa4lle",
        "F\xc3\xa4lle_TVOON_DE.mpg.HQ.avi"},
       "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"keys in any case, colon, inline comments",
       GENERAL + "[Cut0]\nstart : 12.48 ; remark\nSTARTFRAME=312\nduration=62.8\t;x\nDurationFrames=1570\n"
                 "[Cut1]\nStart=100.0\nStartFrame=2500\nDuration=50.0\nDurationFrames=1250\n" + INFO,
       FULL_INFO, "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"semicolon without a blank before it",
       replaced(GENERAL + CUTS + INFO, "Start=12.48\n", "Start=12.48;remark\n"), FULL_INFO, "",
       "Fehler in Cutlist: Not a number: section 'Cut0', option 'start', value '12.48;remark'", {}, {}, ""},
      {"DEFAULT inheritance",
       "[DEFAULT]\nDuration=5\nDurationFrames=125\n" + GENERAL +
           "[Cut0]\nStart=1\nStartFrame=25\n[Cut1]\nStart=10\nStartFrame=250\nDuration=2\nDurationFrames=50\n" + INFO,
       FULL_INFO, "", {}, {{1, 5}, {10, 2}}, {{25, 125}, {250, 50}}, ""},
      {"percent expanded", replaced(GENERAL + CUTS + INFO, "UserComment=Geschnitten mit bramwelder",
                                    "UserComment=100%% von %(author)s"),
       {"Der Film", "Anna", 4, "100% von Anna", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, BOTH_SECONDS,
       BOTH_FRAMES, ""},
      // A value that cannot be read keeps its initial one; the others are read all the same.
      {"single percent",
       replaced(GENERAL + CUTS + INFO, "UserComment=Geschnitten mit bramwelder", "UserComment=100% sauber geschnitten"),
       {"Der Film", "Anna", 4, "", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"percent in a cut", replaced(GENERAL + CUTS + INFO, "Duration=50.0", "Duration=%(x)s"), FULL_INFO, "",
       "Fehler in Cutlist: Bad value substitution: section 'Cut1', option 'duration', key 'x'", {{12.48, 62.8}},
       {{312, 1570}}, ""},
      {"rating not whole", replaced(GENERAL + CUTS + INFO, "RatingByAuthor=4", "RatingByAuthor=4.5"),
       {"Der Film", "Anna", 0, "Geschnitten mit bramwelder", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {},
       BOTH_SECONDS, BOTH_FRAMES, ""},
      {"malformed lines", replaced(GENERAL + CUTS + INFO, "EPGError=0\n", "EPGError=0\nkaputt\n"), {}, MALFORMED_LINE,
       {}, BOTH_SECONDS, BOTH_FRAMES,
       "Malformed cutlist:  File contains parsing errors: {path}\n\t[line 25]: 'kaputt'\n"},
      {"line before the first header", "Kommentar\n" + GENERAL + CUTS + INFO, {}, MALFORMED_LINE,
       "Fehler in Cutlist: No section: 'General'", {}, {},
       "Malformed cutlist:  File contains no section headers.\nfile: {path}, line: 1\n'Kommentar'\n"},
      {"file missing", std::nullopt, {}, MALFORMED_LINE, "Fehler in Cutlist: No section: 'General'", {}, {}, ""},
      // Cutlists as the cutlist server hands them out and cut editors write them.
      {"Info missing", GENERAL + CUTS, {"", "", 0, "", 2, "", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, BOTH_SECONDS,
       BOTH_FRAMES, ""},
      {"Info with only a rating", GENERAL + CUTS + "[Info]\nRatingByAuthor=5\n",
       {"", "", 5, "", 2, "", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"ActualContent missing", replaced(GENERAL + CUTS + INFO, "ActualContent=Film\n", ""),
       {"Der Film", "Anna", 4, "Geschnitten mit bramwelder", 2, "", "Film_TVOON_DE.mpg.HQ.avi"}, "", {},
       BOTH_SECONDS, BOTH_FRAMES, ""},
      {"Author missing", replaced(GENERAL + CUTS + INFO, "Author=Anna\n", ""),
       {"Der Film", "", 4, "Geschnitten mit bramwelder", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {},
       BOTH_SECONDS, BOTH_FRAMES, ""},
      {"SuggestedMovieName missing", replaced(GENERAL + CUTS + INFO, "SuggestedMovieName=Der Film\n", ""),
       {"", "Anna", 4, "Geschnitten mit bramwelder", 2, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, BOTH_SECONDS,
       BOTH_FRAMES, ""},
      {"byte-order mark", "\xEF\xBB\xBF" + GENERAL + CUTS + INFO, FULL_INFO, "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"byte-order mark and carriage returns", "\xEF\xBB\xBF" + replaced(GENERAL + CUTS + INFO, "\n", "\r\n"),
       FULL_INFO, "", {}, BOTH_SECONDS, BOTH_FRAMES, ""},
      {"byte-order mark further on", GENERAL + "\xEF\xBB\xBF" + CUTS + INFO, {}, MALFORMED_LINE,
       "Fehler in Cutlist: No section: 'Cut0'", {}, {},
       "Malformed cutlist:  File contains parsing errors: {path}\n\t[line  9]: '\xEF\xBB\xBF[Cut0]'\n"},
      {"ApplyToFile missing", replaced(GENERAL + CUTS + INFO, "ApplyToFile=Film_TVOON_DE.mpg.HQ.avi\n", ""),
       {"Der Film", "Anna", 4, "Geschnitten mit bramwelder", 2, "Film", ""}, "", {}, BOTH_SECONDS, BOTH_FRAMES,
       ""},
      {"Duration missing", replaced(GENERAL + CUTS + INFO, "Duration=50.0\n", ""), FULL_INFO, "",
       "Fehler in Cutlist: No option 'duration' in section: 'Cut1'", {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"more cuts than sections", replaced(GENERAL + CUTS + INFO, "NoOfCuts=2", "NoOfCuts=3"),
       {"Der Film", "Anna", 4, "Geschnitten mit bramwelder", 3, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "",
       "Fehler in Cutlist: No section: 'Cut2'", BOTH_SECONDS, BOTH_FRAMES, ""},
      {"lower-case section", replaced(GENERAL + CUTS + INFO, "[Cut1]", "[cut1]"), FULL_INFO, "",
       "Fehler in Cutlist: No section: 'Cut1'", {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"no cuts", replaced(GENERAL + CUTS + INFO, "NoOfCuts=2", "NoOfCuts=0"),
       {"Der Film", "Anna", 4, "Geschnitten mit bramwelder", 0, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, {}, {}, ""},
      {"negative count", replaced(GENERAL + CUTS + INFO, "NoOfCuts=2", "NoOfCuts=-1"),
       {"Der Film", "Anna", 4, "Geschnitten mit bramwelder", -1, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "", {}, {}, {},
       ""},
      {"count not whole", replaced(GENERAL + CUTS + INFO, "NoOfCuts=2", "NoOfCuts=2.5"),
       {"Der Film", "Anna", 4, "Geschnitten mit bramwelder", 0, "Film", "Film_TVOON_DE.mpg.HQ.avi"}, "",
       "Fehler in Cutlist: Not a number: section 'General', option 'noofcuts', value '2.5'", {}, {}, ""},
      {"empty parts leave both lists", replaced(GENERAL + CUTS + INFO, "Duration=62.8", "Duration=0"), FULL_INFO, "",
       {}, {{100.0, 50.0}}, {{2500, 1250}}, ""},
      {"empty frame count leaves both lists",
       replaced(GENERAL + CUTS + INFO, "DurationFrames=1250", "DurationFrames=0"), FULL_INFO, "", {},
       {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"seconds only", replaced(replaced(GENERAL + CUTS + INFO, "StartFrame=312\n", ""), "StartFrame=2500\n", ""),
       FULL_INFO, "", {}, BOTH_SECONDS, {}, ""},
      {"frames for some parts only", replaced(GENERAL + CUTS + INFO, "DurationFrames=1570\n", ""), FULL_INFO, "", {},
       BOTH_SECONDS, {}, ""},
      {"frame count not whole", replaced(GENERAL + CUTS + INFO, "StartFrame=312", "StartFrame=312.5"), FULL_INFO, "",
       "Fehler in Cutlist: Not a number: section 'Cut0', option 'startframe', value '312.5'", {}, {}, ""},
      // Values beyond any recording are refused, not cut (they overflowed the frame arithmetic).
      {"frame count beyond any recording",
       replaced(GENERAL + CUTS + INFO, "DurationFrames=1250", "DurationFrames=9223372036854775807"), FULL_INFO, "",
       "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut1', "
       "DurationFrames=9223372036854775807",
       {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"lowest start frame", replaced(GENERAL + CUTS + INFO, "StartFrame=312", "StartFrame=-9223372036854775808"),
       FULL_INFO, "",
       "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut0', "
       "StartFrame=-9223372036854775808",
       {}, {}, ""},
      {"start far behind any recording", replaced(GENERAL + CUTS + INFO, "Start=100.0", "Start=1e300"), FULL_INFO,
       "", "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut1', Start=1e+300",
       {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"length beyond any recording", replaced(GENERAL + CUTS + INFO, "Duration=62.8", "Duration=-1e20"), FULL_INFO,
       "", "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut0', Duration=-1e+20",
       {}, {}, ""},
      {"negative start", replaced(GENERAL + CUTS + INFO, "Start=12.48", "Start=-1"), FULL_INFO, "",
       "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut0', Start=-1",
       {}, {}, ""},
      {"start just past a hundred hours", replaced(GENERAL + CUTS + INFO, "Start=100.0", "Start=360000.5"),
       FULL_INFO, "",
       "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut1', Start=360000.5",
       {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"negative start frame", replaced(GENERAL + CUTS + INFO, "StartFrame=2500", "StartFrame=-1"), FULL_INFO, "",
       "Fehler in Cutlist: Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt 'Cut1', StartFrame=-1",
       {{12.48, 62.8}}, {{312, 1570}}, ""},
      {"start nan", replaced(GENERAL + CUTS + INFO, "Start=12.48", "Start=nan"), FULL_INFO, "",
       "Fehler in Cutlist: Not a number: section 'Cut0', option 'start', value 'nan'", {}, {}, ""},
      {"length inf", replaced(GENERAL + CUTS + INFO, "Duration=50.0", "Duration=inf"), FULL_INFO, "",
       "Fehler in Cutlist: Not a number: section 'Cut1', option 'duration', value 'inf'", {{12.48, 62.8}},
       {{312, 1570}}, ""},
      {"start beyond a double", replaced(GENERAL + CUTS + INFO, "Start=12.48", "Start=1e400"), FULL_INFO, "",
       "Fehler in Cutlist: Not a number: section 'Cut0', option 'start', value '1e400'", {}, {}, ""},
  };
  // Built on the first call and then shared, so callers get a reference and not a copy of the
  // table.
  return cases;
}

TEST(Cutlist, ReadsFieldsAndParts) {
  for (const CutlistCase& c : cutlist_cases()) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::string path = dir / "Film_TVOON_DE.mpg.HQ.avi.cutlist";
    if (c.text) test::write_file(path, *c.text);

    Cutlist cutlist(path);
    testing::internal::CaptureStdout();
    read_cutlist_info(cutlist);
    const std::string from_file_output = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const std::optional<std::string> result = read_cutlist_parts(cutlist);
    const std::string cuts_output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(info_of(cutlist), c.info);
    EXPECT_EQ(cutlist.rating, 0);
    EXPECT_EQ(cutlist.ratingcount, 0);
    EXPECT_EQ(from_file_output, replaced(c.from_file_output, "{path}", path));
    EXPECT_EQ(result, c.cuts_result);
    EXPECT_EQ(cutlist.cuts_seconds, c.seconds);
    EXPECT_EQ(cutlist.cuts_frames, c.frames);
    EXPECT_EQ(cuts_output, replaced(c.cuts_output, "{path}", path));
    EXPECT_EQ(cutlist.local_filename, path);
  }
}

TEST(Cutlist, AppendsToWhatTheListsHold) {
  test::ScratchDir dir;
  test::write_file(dir / "a.cutlist", GENERAL + CUTS + INFO);
  Cutlist cutlist(dir / "a.cutlist");
  cutlist.cuts_seconds = {{1.0, 2.0}};
  EXPECT_EQ(read_cutlist_parts(cutlist), std::nullopt);
  EXPECT_EQ(cutlist.cuts_seconds, (Seconds{{1.0, 2.0}, {12.48, 62.8}, {100.0, 50.0}}));
  EXPECT_EQ(cutlist.cuts_frames, BOTH_FRAMES);
}

TEST(Cutlist, ChecksStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Film 1", "Film 1"},
      {"J\xe4ger", "J\xc3\xa4ger"},                        // Latin-1
      {"J\xc3\xa4ger", "J\xc3\xa4ger"},                    // UTF-8 already
      {"\xc3", "\xc3\x83"},                                // cut-off UTF-8 is Latin-1
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                    // overlong form is no UTF-8
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},        // nor is a surrogate
      {"\xf0\x9f\x8e\xac", "\xf0\x9f\x8e\xac"},            // four-byte form is
      {"\xff", "\xc3\xbf"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cutlist_text_as_utf8(c.in), c.out) << c.in;
}

TEST(Cutlist, ReadsBackTheSectionsTheSystemWrites) {
  test::ScratchDir dir;
  const std::vector<CutPart> parts = {{12.48, 312, 62.8, 1570}, {1234 / 29.97, 1234, 10, 300}};
  test::write_file(dir / "a.cutlist", "[General]\nNoOfCuts=2\nApplyToFile=a.avi\n\n" + cut_sections_text(parts) +
                                          "\n[Info]\nAuthor=\n");
  Cutlist cutlist(dir / "a.cutlist");
  EXPECT_EQ(read_cutlist_parts(cutlist), std::nullopt);
  EXPECT_EQ(cutlist.cuts_frames, (Frames{{312, 1570}, {1234, 300}}));
  ASSERT_EQ(cutlist.cuts_seconds.size(), 2u);
  EXPECT_EQ(cutlist.cuts_seconds[0], (std::pair<double, double>{12.48, 62.8}));
  EXPECT_NEAR(cutlist.cuts_seconds[1].first, 1234 / 29.97, 1e-9);
}

}  // namespace
}  // namespace bw
