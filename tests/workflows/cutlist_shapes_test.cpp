// Cutlists as the cutlist server hands them out and the common cut editors
// write them, cut by the real binary and checked frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::list_dir;
using test::TestHome;
using test::write_file;

const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";

// Frames 30..129 and 180..229; the seconds as such cutlists give them, a
// fiftieth of a frame before each frame's start.
const std::string SERVER_CUTLIST =
    "[General]\n"
    "Application=Cut Editor\nVersion=0.9.9\n"
    "comment1=The following parts of the movie will be kept, the rest will be cut out.\n"
    "comment2=All values are given in seconds.\n"
    "ApplyToFile=" + REC + "\nOriginalFileSizeBytes=1234567\nFramesPerSecond=25\n"
    "IntendedCutApplicationName=Cut Editor\nIntendedCutApplication=cuteditor.exe\nIntendedCutApplicationVersion=\n"
    "VDUseSmartRendering=1\nNoOfCuts=2\nCutCategory=0\n\n"
    "[Cut0]\nStart=1.1992\nStartFrame=30\nDuration=4.0\nDurationFrames=100\n\n"
    "[Cut1]\nStart=7.1992\nStartFrame=180\nDuration=2.0\nDurationFrames=50\n\n"
    "[Info]\nAuthor=Anna\nRatingByAuthor=4\nEPGError=0\nActualContent=Der Film\nMissingBeginning=0\n"
    "MissingEnding=0\nMissingVideo=0\nMissingAudio=0\nOtherError=0\nOtherErrorDescription=\n"
    "SuggestedMovieName=Der Film (2024)\nUserComment=sauber geschnitten\n\n"
    "[Meta]\nCutlistId=123456\nGeneratedOn=2024-01-02 03:04:05\nGeneratedBy=cutlist server\n";

// The search goes on behind the inserted text; otherwise turning \n into \r\n would find its own
// result again and never end. For the same reason from must not be empty. A text without from
// comes back unchanged, so a line edited in SERVER_CUTLIST has to be edited in the shapes below as
// well.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// The ends are exclusive: 30 + 100 = 130 and 180 + 50 = 230, from the frame values in
// SERVER_CUTLIST. Start=1.1992 is 29.98 frames at 25 a second, so a cut that simply rounded the
// seconds down would begin at frame 29 and fail here.
std::vector<int> kept_frames() {
  std::vector<int> frames;
  for (int f = 30; f < 130; ++f) frames.push_back(f);
  for (int f = 180; f < 230; ++f) frames.push_back(f);
  return frames;
}

const std::string& recording() {
  // The folder is declared before the path so that it exists when the lambda writes into it. Both
  // live until the program ends, so the recording is made once and shared by the shapes. It has to
  // reach frame 229 at least.
  static test::ScratchDir dir;
  static const std::string path = [] {
    std::vector<std::string> codec = test::H264_WITH_BFRAMES;
    codec.insert(codec.end(), {"-c:a", "aac", "-b:a", "96k"});
    test::make_numbered_recording(dir / REC, "1", codec, 10);
    return dir / REC;
  }();
  return path;
}

struct Shape {
  // Also becomes the last part of the test's name, where googletest takes only letters, digits and
  // underscores, and each name once.
  const char* name;
  std::string text;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class ServerCutlists : public testing::TestWithParam<Shape> {};

TEST_P(ServerCutlists, CutFrameExactly) {
  TestHome home;
  std::filesystem::copy_file(recording(), home.uncut(REC));
  write_file(home.uncut(REC + ".cutlist"), GetParam().text);

  const auto result = home.run({"cut"});
  EXPECT_EQ(result.out.find("Malformed"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Erfolgreich geschnittene Datei: "), std::string::npos) << result.out << result.err;
  const auto cut_files = list_dir(home.cut());
  // Has to stop the test on failure, since cut_files[0] is read next.
  ASSERT_EQ(cut_files.size(), 1u);
  // Comparing frame numbers instead of a count also catches a cut of the right length in the wrong
  // place.
  EXPECT_EQ(test::frame_numbers(home.cut(cut_files[0])), kept_frames());
}

// The shapes differ in form or in descriptive fields, not in their cuts, so one expected frame
// list serves them all. The row with only a rating cuts the text off at [Info], which drops [Meta]
// as well.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ServerCutlists,
    testing::Values(
        Shape{"as_handed_out", SERVER_CUTLIST},
        Shape{"without_ActualContent", replaced(SERVER_CUTLIST, "ActualContent=Der Film\n", "")},
        Shape{"without_Author", replaced(SERVER_CUTLIST, "Author=Anna\n", "")},
        Shape{"without_SuggestedMovieName", replaced(SERVER_CUTLIST, "SuggestedMovieName=Der Film (2024)\n", "")},
        Shape{"Info_with_only_a_rating",
              SERVER_CUTLIST.substr(0, SERVER_CUTLIST.find("[Info]")) + "[Info]\nRatingByAuthor=5\n"},
        Shape{"lone_percent_sign_in_the_comment",
              replaced(SERVER_CUTLIST, "UserComment=sauber geschnitten", "UserComment=100% sauber geschnitten")},
        Shape{"CRLF_line_ends", replaced(SERVER_CUTLIST, "\n", "\r\n")},
        Shape{"byte_order_mark", "\xEF\xBB\xBF" + replaced(SERVER_CUTLIST, "\n", "\r\n")}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
