#include "cutting/cut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include "cutting/cutlist.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;
using test::write_file;

// The numbers matter beyond their names: get_program's expected results further down are written
// with a plain 3 for SMART_MKVMERGE.
TEST(CutClasses, ConstantGroupsAndOverrides) {
  EXPECT_EQ(Program::AVIDEMUX, 0);
  EXPECT_EQ(Program::SMART_MKVMERGE, 3);
  EXPECT_EQ(Cut_action::LOCAL_CUTLIST, 4);
  EXPECT_EQ(Format::AC3, 4);

  Config config;
  Cut cut(config);
  EXPECT_TRUE(cut.update_list);
  // Equal addresses mean that Cut refers to the caller's Config instead of copying it, so the
  // Config has to outlive the Cut.
  EXPECT_EQ(&cut.config, &config);
  Cutlist cutlist("x.cutlist");
  try {
    cut.cut_file_by_cutlist("x.avi", cutlist);
    FAIL() << "no error";
  } catch (const OverrideError& e) {
    EXPECT_STREQ(e.what(), "Override this method!");
  }
  EXPECT_THROW(cut.create_cutlist(), OverrideError);
  EXPECT_THROW(cut.do_(), OverrideError);
}

// The part before the extension decides between HQ, HD and plain. An HQ or HD there is swapped for
// HD.ac3, otherwise HD.ac3 is appended, with Film.mpg.HD.test.avi as an exception that stays HD
// and only changes its extension. Case counts: "hq" is read as a plain AVI and ".AVI" as no known
// format. The delay is 2 for avi and mkv and 0 for mp4.
TEST(GetFormat, NamesInAFolderHoldingEveryCandidate) {
  ScratchDir dir;
  struct Case {
    std::string name;
    int format;
    std::string candidate;  // empty: none
    int bframe_delay;
  } cases[] = {
      {"Film.mpg.HQ.avi", Format::HQ, "Film.mpg.HD.ac3", 2},
      {"Film.mpg.HD.avi", Format::HD, "Film.mpg.HD.ac3", 2},
      {"Film.mpg.avi", Format::AVI, "Film.mpg.HD.ac3", 2},
      {"Film.mpg.HD.test.avi", Format::HD, "Film.mpg.HD.test.ac3", 2},
      {"Film.mpg.HQ.mp4", Format::HQ, "Film.mpg.HD.ac3", 0},
      {"Film.mpg.HD.mp4", Format::HD, "Film.mpg.HD.ac3", 0},
      {"Film.mpg.mp4", Format::MP4, "Film.mpg.HD.ac3", 0},
      {"Film.mpg.HD.test.mp4", Format::MP4, "Film.mpg.HD.test.HD.ac3", 0},
      {"Film.mpg.HQ.mkv", Format::HQ, "Film.mpg.HD.ac3", 2},
      {"Film.mpg.HD.mkv", Format::HD, "Film.mpg.HD.ac3", 2},
      {"Film.mpg.mkv", Format::AVI, "Film.mpg.HD.ac3", 2},
      {"Film.mpg.HD.test.mkv", Format::AVI, "Film.mpg.HD.test.HD.ac3", 2},
      {"Film.mpg.hq.avi", Format::AVI, "Film.mpg.hq.HD.ac3", 2},
      {"Film.mpg.HD.ac3", Format::AC3, "Film.mpg.HD", 0},
      {"Film.AVI", -1, "", 0},
      {"Film.Mp4", -1, "", 0},
      {".avi", -1, "", 0},
      {"Film", -1, "", 0},
  };
  // All candidates exist before the first lookup, so a name that picks a neighbour's companion is
  // caught.
  for (const auto& c : cases)
    if (!c.candidate.empty()) write_file(dir / c.candidate, "");
  for (const auto& c : cases) {
    RecordingFormat found = get_format(dir / c.name);
    EXPECT_EQ(found.format, c.format) << c.name;
    EXPECT_EQ(found.bframe_delay, c.bframe_delay) << c.name;
    if (c.candidate.empty())
      EXPECT_EQ(found.ac3_file, std::nullopt) << c.name;
    else
      EXPECT_EQ(found.ac3_file, dir / c.candidate) << c.name;
  }
}

TEST(GetFormat, CompanionMustBeAnExistingFileNotAFolder) {
  ScratchDir dir;
  EXPECT_EQ(get_format(dir / "A.mpg.HQ.avi"), (RecordingFormat{Format::HQ, std::nullopt, 2}));
  // A folder under exactly the right name must not be taken for the soundtrack.
  mkdir((dir / "A.mpg.HD.ac3").c_str(), 0755);
  EXPECT_EQ(get_format(dir / "A.mpg.HQ.avi").ac3_file, std::nullopt);
  write_file(dir / "B.mpg.HD.ac3", "");
  // A link to a file counts as a file, and the path returned is that of the link, not of its
  // target.
  symlink((dir / "B.mpg.HD.ac3").c_str(), (dir / "L.mpg.HD.ac3").c_str());
  EXPECT_EQ(get_format(dir / "L.mpg.HQ.avi").ac3_file, dir / "L.mpg.HD.ac3");
  // Only the last component's dots count.
  EXPECT_EQ(get_format("/some.avi/Film").format, -1);
}

TEST(GenerateFilename, CutFolderAndExtension) {
  Config config;
  // forceavi replaces the extension with .avi, or adds it where there is none. A path ending in a
  // slash has an empty name and yields just "-cut", ".hidden" counts as a name without extension,
  // and an empty folder leaves a relative name.
  struct Case {
    std::string folder, filename;
    int forceavi;
    std::string expected;
  } cases[] = {
      {"/home/pi/otr/cut", "/home/pi/otr/decoded/Film.mpg.HQ.avi", 0, "/home/pi/otr/cut/Film.mpg.HQ-cut.avi"},
      {"/home/pi/otr/cut", "/home/pi/otr/decoded/Film.mpg.HQ.avi", 1, "/home/pi/otr/cut/Film.mpg.HQ-cut.avi"},
      {"/home/pi/otr/cut", "/home/pi/otr/decoded/Film.mpg.mp4", 0, "/home/pi/otr/cut/Film.mpg-cut.mp4"},
      {"/home/pi/otr/cut", "/home/pi/otr/decoded/Film.mpg.mp4", 1, "/home/pi/otr/cut/Film.mpg-cut.avi"},
      {"/cut/", "Film", 1, "/cut/Film-cut.avi"},
      {"/cut", "/dir/", 0, "/cut/-cut"},
      {"/cut", "/dir/", 1, "/cut/-cut.avi"},
      {"", "a/.hidden", 0, ".hidden-cut"},
  };
  for (const auto& c : cases) {
    config.setvalue("general", "folder_cut_avis", c.folder);
    EXPECT_EQ(Cut(config).generate_filename(c.filename, c.forceavi), c.expected) << c.filename;
  }
}

TEST(GetTimecode, Table) {
  // Hours and minutes are padded to two digits, seconds are not: 3725.5 = 3600 + 2 * 60 + 5.5
  // gives 01:02:5.500000. In a negative time the hours carry the sign and the rest counts upwards:
  // -61.5 = -3600 + 58 * 60 + 58.5. Between -1 and 0 the seconds carry it instead.
  struct Case {
    double time;
    std::string expected;
  } cases[] = {
      {3725.5, "01:02:5.500000"},   {3725, "01:02:5.000000"},      {0, "00:00:0.000000"},
      {59.25, "00:00:59.250000"},   {5400.04, "01:30:0.040000"},   {3599.999, "00:59:59.999000"},
      {360000, "100:00:0.000000"},  {-61.5, "-1:58:58.500000"},    {-0.5, "00:00:-0.500000"},
      // Rounded to whole microseconds before the split, so the seconds never read 60.
      {59.9999999, "00:01:0.000000"}, {3599.9999996, "01:00:0.000000"}, {0.0000004, "00:00:0.000000"},
      {1.0000005, "00:00:1.000001"},
  };
  Config config;
  for (const auto& c : cases) EXPECT_EQ(Cut(config).get_timecode(c.time), c.expected) << c.time;
}

TEST(GetProgram, ChoosesTheSmartCutterFromTheSettings) {
  ScratchDir dir;
  Config config;
  // These keys serve the normal choice; the "_man_by" keys below are read when get_program gets
  // true as its second argument.
  for (const char* key : {"cut_avis_by", "cut_hqs_by", "cut_mp4s_by"}) config.setvalue("general", key, "RezovEDAzuriz");
  // The name only has to contain "RezovEDAzuriz" in this spelling, and the whole setting is handed
  // back. The lower-case name on the next line is refused.
  config.setvalue("general", "cut_avis_man_by", "my RezovEDAzuriz 2");
  config.setvalue("general", "cut_hqs_man_by", "rezovedazuriz");
  config.setvalue("general", "cut_mp4s_man_by", "VirtualDub");
  // Only F has a companion, so G shows the same choice without one.
  write_file(dir / "F.mpg.HD.ac3", "");
  Cut cut(config);

  EXPECT_EQ(cut.get_program(dir / "F.mpg.HQ.avi"), (ProgramChoice{3, "RezovEDAzuriz", dir / "F.mpg.HD.ac3"}));
  EXPECT_EQ(cut.get_program(dir / "G.mpg.mp4"), (ProgramChoice{3, "RezovEDAzuriz", std::nullopt}));
  EXPECT_EQ(cut.get_program(dir / "F.mpg.avi", true), (ProgramChoice{3, "my RezovEDAzuriz 2", dir / "F.mpg.HD.ac3"}));
  const std::string unsupported = " konnte nicht bestimmt werden. Es werden VirtualDub und Avidemux unterstützt.";
  // An HD recording is looked up under the HQ key. The AC3 file exists, but a refused program
  // returns none.
  EXPECT_EQ(cut.get_program(dir / "F.mpg.HD.mkv", true),
            (ProgramChoice{-2, "Programm 'rezovedazuriz'" + unsupported, std::nullopt}));
  EXPECT_EQ(cut.get_program(dir / "F.mpg.mp4", true), (ProgramChoice{-2, "Programm 'VirtualDub'" + unsupported, std::nullopt}));
  // -1 stands for a format that cannot be cut, -2 for a program that cannot be used.
  EXPECT_EQ(cut.get_program(dir / "F.wmv"),
            (ProgramChoice{-1, "Format konnte nicht bestimmt werden/wird noch nicht unterstützt.", std::nullopt}));
  EXPECT_EQ(cut.get_program(dir / "F.mpg.HD.ac3"),
            (ProgramChoice{-1, "AC3 wird automatisch mit der HD.avi verarbeitet und nicht einzeln geschnitten.",
                           std::nullopt}));
  // With the defaults alone the MP4 key is absent: no program rather than an aborted run.
  Config defaults;
  EXPECT_EQ(Cut(defaults).get_program("F.mpg.mp4").program, -2);
  EXPECT_EQ(Cut(defaults).get_program("F.mpg.avi").program, 3);
}

TEST(ShowProgress, DrainsOutputAndReturnsWhenItCloses) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    std::string script;
    double max_s;
  } cases[] = {
      {"exit 0", 0.45},
      {"head -c 5000000 /dev/zero", 5.0},
      {"echo a; exec >&- 2>&-; sleep 3", 2.5},  // ends with the output, not with the child
  };
  Config config;
  for (const auto& c : cases) {
    auto child = ChildProcess::spawn({"/bin/sh", "-c", c.script}, {.out = Io::pipe, .err = Io::merge});
    ASSERT_TRUE(child);
    const auto start = Clock::now();
    Cut(config).show_progress(*child);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, c.max_s) << c.script;
    child->wait();
  }
  auto no_pipe = ChildProcess::spawn({"/bin/sh", "-c", "sleep 1"}, {.out = Io::null});
  ASSERT_TRUE(no_pipe);
  const auto start = Clock::now();
  show_progress(*no_pipe);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  no_pipe->wait();
}

TEST(ShowProgress, PauseEndsWhenTheChildClosesItsOutput) {
  // A pause that could last far longer than the test: the drain must end with
  // the output, while the child, waiting for its input, still runs.
  constexpr std::chrono::seconds long_pause{20};
  auto child = ChildProcess::spawn({"/bin/sh", "-c", "echo progress; exec >&- 2>&-; read go"},
                                   {.in = Io::pipe, .out = Io::pipe, .err = Io::merge});
  ASSERT_TRUE(child);
  auto drained = std::async(std::launch::async, [&] { show_progress(*child, long_pause); });
  const bool returned = drained.wait_for(long_pause / 2) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the pause outlasted the output";
  EXPECT_FALSE(child->try_wait()) << "the child was meant to wait for its input";
  child->write_stdin("go\n");
  child->close_stdin();
  drained.wait();
  EXPECT_EQ(child->wait(), 0);
}

TEST(InAviContainer, ByTheExtensionInAnyCaseNotByTheKind) {
  EXPECT_TRUE(in_avi_container("/w/video_source.avi"));
  EXPECT_TRUE(in_avi_container("Film.HQ.AVI"));
  EXPECT_FALSE(in_avi_container("Film.mpg.avi.mkv"));
  EXPECT_FALSE(in_avi_container("/some.avi/Film"));
  EXPECT_FALSE(in_avi_container(".avi"));  // a hidden file without an extension
  EXPECT_EQ(get_format("Film.mpg.mkv").format, Format::AVI);
}

}  // namespace
}  // namespace bw
