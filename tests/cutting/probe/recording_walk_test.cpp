// One walk of an H.264 recording tells what ffmpeg's copy of its key frames and
// ffprobe's report of its packets told, and the same pictures as their own read.
#include "cutting/probe/recording_walk.h"

#include <gtest/gtest.h>

#include "frame/process.h"
#include "frame/settings.h"
#include "smartcut/commands/video_commands.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

constexpr int SECONDS = 12;

void must_run(const std::vector<std::string>& argv) {
  const auto ran = run_capture(argv, {.out = Io::pipe, .err = Io::merge});
  ASSERT_TRUE(ran && ran->status == 0) << argv[0] << ": " << (ran ? ran->out : ran.error);
}

// The recordings, made once: open and closed GOPs, sets in the header only or
// in front of every key frame too, periodic intra refresh, in MP4 and Matroska.
struct Recordings {
  ScratchDir dir;
  std::string open_mp4 = dir / "open.mp4";
  std::string closed_mp4 = dir / "closed.mp4";
  std::string open_in_band_mp4 = dir / "open_in_band.mp4";
  std::string refresh_mp4 = dir / "refresh.mp4";
  std::string open_mkv = dir / "open.mkv";                  // mkvmerge's: sets in the header only
  std::string open_in_band_mkv = dir / "open_in_band.mkv";  // ffmpeg's stream copy with sets at key frames
  std::string closed_mkv = dir / "closed.mkv";
  Recordings() {
    test::make_natural_recording(open_mp4, test::Takes::long_takes, SECONDS, test::Gops::open);
    test::make_natural_recording(closed_mp4, test::Takes::long_takes, SECONDS, test::Gops::closed);
    test::make_intra_refresh_recording(refresh_mp4, SECONDS);
    must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", open_mp4, "-c", "copy", "-bsf:v",
              "h264_mp4toannexb", open_in_band_mp4});
    must_run({"mkvmerge", "-q", "-o", open_mkv, open_mp4});
    must_run(video_with_sets_at_key_frames_command("ffmpeg", open_mp4, open_in_band_mkv));
    must_run({"mkvmerge", "-q", "-o", closed_mkv, closed_mp4});
  }
  std::vector<std::string> all() const {
    return {open_mp4, closed_mp4, open_in_band_mp4, refresh_mp4, open_mkv, open_in_band_mkv, closed_mkv};
  }
};

const Recordings& recordings() {
  static const Recordings made;
  return made;
}

TEST(RecordingWalk, KeyFramesAsFfmpegsCopyOfThemTellsThem) {
  for (const std::string& file : recordings().all()) {
    SCOPED_TRACE(file);
    const auto walk = walk_recording(file);
    ASSERT_TRUE(walk) << walk.error;
    const auto copied = key_pictures_beside(Config(), file, [] {});
    ASSERT_TRUE(copied);
    ASSERT_FALSE(copied->pictures.empty());
    EXPECT_EQ(walk->keys.pictures, copied->pictures);
    EXPECT_EQ(walk->keys.limits, copied->limits);
    EXPECT_EQ(walk->keys.shapes.pictures, copied->shapes.pictures);
    EXPECT_EQ(walk->keys.shapes.sequence_replaced, copied->shapes.sequence_replaced);
  }
}

// The pictures of the recording, as the check of the copied pieces reads them.
std::vector<std::pair<std::size_t, std::uint64_t>> hashes_of(const std::vector<CodedPicture>& pictures) {
  std::vector<std::pair<std::size_t, std::uint64_t>> hashes;
  for (const CodedPicture& picture : pictures) hashes.emplace_back(picture.packet, picture.hash);
  return hashes;
}

void expect_same_layout(const KeyframeLayout& walked, const KeyframeLayout& probed) {
  EXPECT_EQ(walked.keyframes, probed.keyframes);
  EXPECT_EQ(walked.pictures, probed.pictures);
  EXPECT_EQ(walked.refresh_points, probed.refresh_points);
}

// The cut's work copy of an MP4 (ffmpeg's stream copy into Matroska with the sets
// at every key frame) holds the recording's packets: the walk of the recording
// ranks them in shown order as ffprobe's report of the copy does, and they hash alike.
TEST(RecordingWalk, LayoutOfTheWorkCopyAsFfprobesReportOfIt) {
  ScratchDir dir;
  for (const std::string& file : {recordings().open_mp4, recordings().open_in_band_mp4, recordings().refresh_mp4}) {
    SCOPED_TRACE(file);
    const std::string copy = dir / "video_source.mkv";
    must_run(video_with_sets_at_key_frames_command("ffmpeg", file, copy));
    const auto walk = walk_recording(file);
    ASSERT_TRUE(walk) << walk.error;
    const auto probed = matroska_keyframes(Config(), copy);
    ASSERT_TRUE(probed);
    const KeyframeLayout walked = keyframes_of_walk(*walk);
    expect_same_layout(walked, *probed);
    const auto copied = coded_pictures(copy);
    ASSERT_TRUE(copied) << copied.error;
    EXPECT_EQ(hashes_of(walk->pictures), hashes_of(*copied));
    EXPECT_EQ(walk->pictures.size(), static_cast<std::size_t>(SECONDS * 25));
  }
  // Open GOPs: key frames that are no IDR pictures, numbered from their recovery points.
  const KeyframeLayout open = keyframes_of_walk(*walk_recording(recordings().open_mp4));
  EXPECT_TRUE(std::any_of(open.keyframes.begin(), open.keyframes.end(),
                          [](const CopyStart& key) { return key.order.has_value(); }));
}

TEST(RecordingWalk, LayoutOfMatroskaAsFfprobesReportOfIt) {
  for (const std::string& file : {recordings().open_mkv, recordings().open_in_band_mkv, recordings().closed_mkv}) {
    SCOPED_TRACE(file);
    const auto walk = walk_recording(file);
    ASSERT_TRUE(walk) << walk.error;
    const auto probed = matroska_keyframes(Config(), file);
    ASSERT_TRUE(probed);
    expect_same_layout(keyframes_of_walk(*walk), *probed);
    const auto own = coded_pictures(file);
    ASSERT_TRUE(own) << own.error;
    EXPECT_EQ(hashes_of(walk->pictures), hashes_of(*own));
  }
}

// Where the walk tells no times or no H.264 key frames, the cut reads them as before.
TEST(RecordingWalk, NoWalkOfAnAviOrOfMpeg4) {
  ScratchDir dir;
  const std::string avi = dir / "mpeg4.avi";
  test::make_mpeg4_avi_recording(avi, 2);
  EXPECT_FALSE(walk_recording(avi));
  const std::string mp4 = dir / "mpeg4.mp4";
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi, "-c", "copy", "-an", mp4});
  EXPECT_FALSE(walk_recording(mp4));
  EXPECT_FALSE(walk_recording(dir / "missing.mkv"));
}

}  // namespace
}  // namespace bw
