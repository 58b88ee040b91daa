/*
 * Checks how x264 options are completed from a mediainfo report: profile, level, frame rate and
 * colour words are appended to the configured options, and the x264 core is evaluated. Most cases
 * take one worked example, change a single spot through ReportFixture and let "cat" print it in
 * place of mediainfo. complete_x264_opts and complete_x264_hdopts share the appended words but
 * differ in how they treat the core and error output. Further tests cover a tool that cannot
 * start, the profile line alone, a clip encoded on the spot and a kept report.
 */
#include "cutting/encoder_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using Words = std::vector<std::string>;

const std::string DATA = BRAMWELDER_TEST_DATA;
// The results are compared as whole lists, so the order of these words matters as much as their
// values.
const Words BT709 = {"--videoformat", "pal", "--colorprim", "bt709", "--transfer", "bt709", "--colormatrix", "bt709"};
const Words BT470 = {"--videoformat", "pal",     "--colorprim",   "bt470bg",
                     "--transfer",    "bt470bg", "--colormatrix", "bt470bg"};
// Expected after the other words when the report names a core other than 125 or none that can be
// read.
const Words STITCH = {"--sps-id", "1", "--stitchable"};

Words concat(std::initializer_list<Words> parts) {
  Words all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Changes the first match only. An empty `from` has to return early, because find would match it
// at position 0 and insert `to` there. A `from` that is not found fails the test, so a case cannot
// silently run on the unchanged report.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  const auto pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// The stand-in for mediainfo prints the "recording", which is the report itself.
struct ReportFixture {
  test::ScratchDir dir;
  Config config;
  ReportFixture() { config.setvalue("programs", "mediainfo", "cat"); }
  std::string report(const std::string& from = "", const std::string& to = "") {
    const std::string path = dir / "report.txt";
    test::write_file(path, replaced(test::read_file(DATA + "/mediainfo/hq_worked_example.txt"), from, to));
    return path;
  }
};

// Takes the expected words from the same settings the code reads, so a changed default does not
// break the tests.
Words split_setting(const Config& config, const std::string& key) {
  return split_words(config.get_text("rezovedazuriz", key));
}

struct OptsCase {
  const char* name;
  std::string from, to;  // one change to the worked example's report
  Words added;
};

TEST(CompleteX264Opts, AddsTheReportsWordsAndStitchesForeignCores) {
  const Words example = concat({{"--profile", "high", "--level", "3.2", "--fps", "25.0"}, BT709});
  const std::string core_line = "x264 core 125 r2208 d9d2288";
  // Only the primaries are altered in the BT.470 cases, as the "\nTransfer" in the search text
  // picks the line just before Transfer; still all three colour words change with them. "High@L4"
  // becomes level 4.0, while "Main@Main" holds no level and so loses the profile as well. A
  // further library line without a number does not undo the 125 already read.
  const std::vector<OptsCase> cases = {
      {"worked example", "", "", example},
      {"core 148", core_line, "x264 core 148 r2708", concat({example, STITCH})},
      {"no core line", core_line, "Lavc59.37.100", concat({example, STITCH})},
      {"core without number", core_line, "x264 core", concat({example, STITCH})},
      {"later bare core keeps 125", "Encoding settings", "Writing library                          : x264 core\nEncoding settings",
       example},
      {"whole level", "High@L3.2", "High@L4", concat({{"--profile", "high", "--level", "4.0", "--fps", "25.0"}, BT709})},
      {"no level", "High@L3.2", "Main@Main", concat({{"--fps", "25.0"}, BT709})},
      {"BT.470 primaries", ": BT.709\nTransfer", ": BT.470 System B/G\nTransfer",
       concat({{"--profile", "high", "--level", "3.2", "--fps", "25.0"}, BT470})},
      {"mediainfo 23 PAL name", ": BT.709\nTransfer", ": BT.601 PAL\nTransfer",
       concat({{"--profile", "high", "--level", "3.2", "--fps", "25.0"}, BT470})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFixture fixture;
    const Words given = split_setting(fixture.config, "x264_hq_string");
    const auto result = complete_x264_opts(fixture.config, given, fixture.report(c.from, c.to));
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result->first, concat({given, c.added}));
    // The plain completion reports 125 even for a foreign core; the difference shows only in the
    // stitching words.
    EXPECT_EQ(result->second, 125);
  }
}

TEST(CompleteX264Opts, KeepsEmptyWordsOfTheSetting) {
  ReportFixture fixture;
  // The double space yields an empty word that must survive. The empty report adds no profile,
  // rate or colours, and lacking a core it brings in the stitching words.
  const auto result = complete_x264_opts(fixture.config, split_words("--tune film  --weightp 0"), "/dev/null");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, concat({{"--tune", "film", "", "--weightp", "0"}, STITCH}));
}

struct HdCase {
  const char* name;
  std::string from, to;
  const char* setting;
  Words added;
  int core;
};

TEST(CompleteX264HdOpts, ChoosesTheSettingAndReportsTheCore) {
  const std::string core_line = "x264 core 125 r2208 d9d2288";
  const Words added = concat({{"--profile", "high", "--level", "3.2", "--fps", "25.0"}, BT709});
  // No stitching words are expected here: the core goes back to the caller, as -1 when the report
  // names none. A Main profile selects the new HD setting and returns 0, although this report
  // still names core 125.
  const std::vector<HdCase> cases = {
      {"core 125", "", "", "x264_hd_string", added, 125},
      {"core 148", "core 125 r2208", "core 148 r2708", "x264_hd_string", added, 148},
      {"no core", core_line, "Lavc59.37.100", "x264_hd_string", added, -1},
      {"new HD format", "High@L3.2", "Main@L3.2", "x264_newhd_string",
       concat({{"--profile", "main", "--level", "3.2", "--fps", "25.0"}, BT709}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFixture fixture;
    const auto result = complete_x264_hdopts(fixture.config, fixture.report(c.from, c.to));
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result->first, concat({split_setting(fixture.config, c.setting), c.added}));
    EXPECT_EQ(result->second, c.core);
  }
}

TEST(CompleteX264HdOpts, AnyErrorOutputFails) {
  ReportFixture fixture;
  const std::string tool = fixture.dir / "mediainfo";
  // The script prints a complete report and ends with status 0, so the text on its error output is
  // the only cause of the failure.
  test::write_file(tool, "#!/bin/sh\ncat \"$1\"\necho 'kaputt' >&2\n");
  chmod(tool.c_str(), 0755);
  fixture.config.setvalue("programs", "mediainfo", tool);
  const auto result = complete_x264_hdopts(fixture.config, fixture.report());
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, "Fehler: kaputt\n");
  // The plain completion ignores it.
  EXPECT_TRUE(complete_x264_opts(fixture.config, {}, fixture.report()));
}

TEST(CompleteX264Options, MissingToolGivesTheStartFailure) {
  test::ScratchDir dir;
  // The file exists but lacks the execute bit, which gives error 13 instead of the 2 for a missing
  // program.
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::string program;
    int errnum;
    std::string message;
  } cases[] = {
      {"/nonexistent/mediainfo", ENOENT, "Fehler: 2 Filename: None Error: No such file or directory"},
      {dir / "not-executable", EACCES, "Fehler: 13 Filename: None Error: Permission denied"},
  };
  for (const auto& c : cases) {
    Config config;
    config.setvalue("programs", "mediainfo", c.program);
    // The tool never starts, so it does not matter that film.avi does not exist.
    const auto opts = complete_x264_opts(config, {"--x"}, "film.avi");
    EXPECT_FALSE(opts);
    EXPECT_EQ(opts.error, c.message);
    const auto hd = complete_x264_hdopts(config, "film.avi");
    EXPECT_FALSE(hd);
    EXPECT_EQ(hd.error, c.message);
    // The same text comes from the error number alone, which ties this function to the message of
    // both completions.
    EXPECT_EQ(mediainfo_start_failure(c.errnum), c.message);
  }
}

TEST(ReadProfileLevel, ReadsBothHalvesOrNothing) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // The profile is lower-cased, a whole level gets ".0" and a trailing newline is dropped. A
  // second "@" or a line without a colon gives nothing at all, never just one half.
  const std::vector<Case> cases = {
      {"Format profile                           : High@L4.0", std::pair{"high", "4.0"}},
      {"Format profile                           : Main@L3", std::pair{"main", "3.0"}},
      {"Format profile                           : High 10@L5.1\n", std::pair{"high 10", "5.1"}},
      {"Format profile                           : Main@L4@Main", std::nullopt},
      {"Format profile@L3.2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_profile_level(c.line), c.expected) << c.line;
}

// The real tool on a real encode: x264 core 164, BT.470 BG primaries named
// "BT.601 PAL", a frame rate in the General and the Video section.
TEST(CompleteX264Options, RealMediainfoOnAGeneratedClip) {
  test::ScratchDir dir;
  const std::string clip = dir / "clip.mp4";
  const auto made = run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                                 "-t", "2", "-vf", "setsar=64/45,format=yuv420p", "-c:v", "libx264", "-profile:v",
                                 "high", "-level", "3.2", "-bf", "2", "-g", "25", "-color_primaries", "bt470bg",
                                 "-colorspace", "bt470bg", "-color_trc", "bt709", clip});
  ASSERT_TRUE(made && made->status == 0);
  Config config;
  // The rate appears twice because each frame rate line adds its own pair, the General one ahead
  // of the profile. The transfer was encoded as bt709, yet bt470bg is expected, since the
  // primaries decide.
  const Words report = concat({{"--fps", "25.0", "--profile", "high", "--level", "3.2", "--fps", "25.0"}, BT470});

  const auto opts = complete_x264_opts(config, {"--x"}, clip);
  ASSERT_TRUE(opts) << opts.error;
  // Core 164 is foreign to the plain completion, so the stitching words follow.
  EXPECT_EQ(opts->first, concat({{"--x"}, report, STITCH}));
  EXPECT_EQ(opts->second, 125);

  const auto hd = complete_x264_hdopts(config, clip);
  ASSERT_TRUE(hd) << hd.error;
  EXPECT_EQ(hd->first, concat({split_setting(config, "x264_hd_string"), report}));
  // The number is that of the x264 library ffmpeg encodes with, so the test is bound to an
  // installation with core 164.
  EXPECT_EQ(hd->second, 164);
}

// A report kept from the installed tool reads the same way.
TEST(CompleteX264Options, KeptReportOfTheInstalledTool) {
  Config config;
  config.setvalue("programs", "mediainfo", "cat");
  // Neither ffmpeg nor mediainfo runs here, so a failure points to the reading of the report and
  // not to the installed tools.
  const auto hd = complete_x264_hdopts(config, DATA + "/mediainfo/x264_core164_pal.txt");
  ASSERT_TRUE(hd) << hd.error;
  EXPECT_EQ(hd->first, concat({split_setting(config, "x264_hd_string"),
                               {"--fps", "25.0", "--profile", "high", "--level", "3.2", "--fps", "25.0"},
                               BT470}));
  EXPECT_EQ(hd->second, 164);
}

}  // namespace
}  // namespace bw
