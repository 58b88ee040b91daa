#include "smartcut/matroska_codec_data.h"

#include <gtest/gtest.h>

#include "frame/process.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;
using test::write_file;

void run_ok(const std::vector<std::string>& argv) {
  const auto ran = run_capture(argv, {.in = Io::null, .out = Io::pipe, .err = Io::merge});
  ASSERT_TRUE(ran && ran->status <= 1) << argv.front() << ": " << (ran ? ran->out : ran.error);
}

// Pieces as a cut makes them: two x264 encodes with the same options, and
// stretches that mkvmerge copies out of the recording.
TEST(MatroskaCodecData, PiecesOfOneKindShareTheirsTheKindsDiffer) {
  ScratchDir dir;
  const std::string recording = dir / "Film.mpg.mp4";
  test::make_tv_recording(recording, "aac", "", 8);
  for (const char* piece : {"encode-1.mkv", "encode-2.mkv"}) {
    run_ok({"x264", "--quiet", "--preset", "veryfast", "--demuxer", "ffms", "--index", dir / "x264.index", "--seek",
            piece[7] == '1' ? "3" : "120", "--frames", "20", "--output", dir / piece, recording});
  }
  run_ok({"mkvmerge", "-q", "-A", "--split", "parts-frames:51-101,151-201", "-o", dir / "copy.mkv", recording});

  const auto encode_1 = first_track_codec_data(dir / "encode-1.mkv");
  const auto copy_1 = first_track_codec_data(dir / "copy-001.mkv");
  ASSERT_TRUE(encode_1 && copy_1);
  EXPECT_EQ(encode_1->front(), 1) << "an AVC configuration record starts with its version, 1";
  EXPECT_EQ(first_track_codec_data(dir / "encode-2.mkv"), encode_1);
  EXPECT_EQ(first_track_codec_data(dir / "copy-002.mkv"), copy_1);
  EXPECT_NE(encode_1, copy_1);
}

TEST(MatroskaCodecData, NothingFromWhatIsNoMatroskaHead) {
  ScratchDir dir;
  write_file(dir / "text.mkv", "no Matroska at all");
  write_file(dir / "empty.mkv", "");
  for (const std::string& path : {dir / "text.mkv", dir / "empty.mkv", dir / "missing.mkv"})
    EXPECT_EQ(first_track_codec_data(path), std::nullopt) << path;

  // EBML header, a segment of unknown size, tracks, one entry with codec data "AB".
  const std::string ebml("\x1A\x45\xDF\xA3\x80", 5);
  const std::string segment("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12);
  const std::string tracks("\x16\x54\xAE\x6B\x87\xAE\x85\x63\xA2\x82" "AB", 12);
  EXPECT_EQ(first_track_codec_data_of(ebml + segment + tracks), "AB");
  // Cut off inside the codec data, or a cluster before the tracks.
  EXPECT_EQ(first_track_codec_data_of(ebml + segment + tracks.substr(0, 11)), std::nullopt);
  const std::string cluster("\x1F\x43\xB6\x75\x80", 5);
  EXPECT_EQ(first_track_codec_data_of(ebml + segment + cluster + tracks), std::nullopt);
}

}  // namespace
}  // namespace bw
