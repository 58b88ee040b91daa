// The run without a command, from a downloaded key and its cutlist to a cut
// file, with the real media tools and a stand-in decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recordings.h"
#include "support/stand_in_decoder.h"
#include "support/support.h"

namespace bw {
namespace {

using test::list_dir;
using test::write_file;
using Names = std::vector<std::string>;

const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";

// Frames 50 to 124 and 175 to 249: one cut off a key frame, one between.
const std::string CUTLIST =
    "[General]\nApplication=bramwelder\nFramesPerSecond=25\nNoOfCuts=2\nApplyToFile=" + REC +
    "\n\n[Cut0]\nStart=2.0\nStartFrame=50\nDuration=3.0\nDurationFrames=75\n\n"
    "[Cut1]\nStart=7.0\nStartFrame=175\nDuration=3.0\nDurationFrames=75\n\n"
    "[Info]\nAuthor=\nRatingByAuthor=0\nActualContent=\nUserComment=\nSuggestedMovieName=\n";

// Each of `parts` in `text`, in this order.
::testing::AssertionResult in_order(const std::string& text, const Names& parts) {
  std::size_t from = 0;
  for (const auto& part : parts) {
    const auto at = text.find(part, from);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "'" << part << "' missing or out of order";
    from = at + part.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(WholeChain, FromADownloadedKeyToAFrameExactCutFile) {
  test::ScratchDir tools;
  test::StandInDecoder decoder(tools.path());
  test::make_tv_recording(tools / "decoded.mp4", "aac", "mp4");
  decoder.decode_to_copy_of(tools / "decoded.mp4");

  test::TestHome home;
  home.set("programs", "decoder", decoder.program());
  home.set("general", "email", "me@example.org");
  home.set("general", "password", "geheim");
  home.set("general", "preview_cuts", false);
  write_file(home.downloads(REC + ".otrkey"), "encrypted");
  write_file(home.downloads(REC + ".cutlist"), CUTLIST);

  const auto result = home.run({});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(in_order(result.out, {"1 Cutlists kopiert\n", REC + ".otrkey\n\n", "Schneide: " + REC + "\n",
                                    "Erfolgreich geschnittene Datei: Film_24.01.01_20-15_ard_90.mkv\n"}))
      << result.out;
  EXPECT_EQ(result.out.find("geheim"), std::string::npos);

  EXPECT_EQ(decoder.runs().size(), 1u);
  EXPECT_EQ(list_dir(home.downloads()), Names{});  // the key went right after decoding (the default)
  EXPECT_EQ(list_dir(home.uncut()), Names{});
  EXPECT_EQ(list_dir(home.trash()), (Names{REC, REC + ".cutlist"}));
  ASSERT_EQ(list_dir(home.cut()), Names{"Film_24.01.01_20-15_ard_90.mkv"});
  EXPECT_EQ(test::count_video_frames(home.cut("Film_24.01.01_20-15_ard_90.mkv")), 150);
}

}  // namespace
}  // namespace bw
