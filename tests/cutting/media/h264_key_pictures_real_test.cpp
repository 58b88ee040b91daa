// Key frames of open-GOP H.264 made by the real x264, read as the cut reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "frame/process.h"
#include "frame/settings.h"
#include "smartcut/steps/encoder.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/keyframe_layout.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

// Where copies may begin and the picture order they start at; how many leading
// pictures each has is x264's choice.
using Starts = std::vector<std::pair<long, std::optional<PictureOrderStart>>>;

Starts starts_of(const KeyframeLayout& layout) {
  Starts starts;
  for (const CopyStart& key : layout.keyframes) starts.emplace_back(key.picture, key.order);
  return starts;
}

KeyframeLayout layout_of(const ScratchDir& dir, const std::string& x264_params) {
  const std::string file = dir / (x264_params + ".mkv");
  auto made = run_capture({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                           "testsrc2=size=320x240:rate=25:duration=8", "-c:v", "libx264", "-preset", "veryfast", "-bf",
                           "2", "-x264-params", x264_params, file},
                          {.out = Io::pipe, .err = Io::merge});
  EXPECT_TRUE(made && made->status == 0) << (made ? made->out : made.error);
  const auto layout = matroska_keyframes(Config(), file);
  EXPECT_TRUE(layout.has_value());
  return layout.value_or(KeyframeLayout{});
}

TEST(MatroskaKeyframes, RecoveryPointsWithTheirPictureOrder) {
  ScratchDir dir;
  // x264 counts the order in a window of 64 with two B-frames: picture n has 2n mod 64;
  // with B-frames as references its SPS allows 4 reference frames. Its frame numbers count in a window of 16.
  const KeyframeLayout open = layout_of(dir, "keyint=50:min-keyint=50:scenecut=0:open-gop=1");
  EXPECT_EQ(starts_of(open), (Starts{{0, std::nullopt},
                                     {50, PictureOrderStart{36, 64, 4, 1, 16}},
                                     {100, PictureOrderStart{8, 64, 4, 4, 16}},
                                     {150, PictureOrderStart{44, 64, 4, 6, 16}}}));
  EXPECT_EQ(open.pictures, 200);
  // Closed GOPs: every key frame an IDR picture.
  const KeyframeLayout closed = layout_of(dir, "keyint=50:min-keyint=50:scenecut=0");
  EXPECT_EQ(starts_of(closed),
            (Starts{{0, std::nullopt}, {50, std::nullopt}, {100, std::nullopt}, {150, std::nullopt}}));
}

void must_make(const std::vector<std::string>& argv) {
  const auto made = run_capture(argv, {.out = Io::pipe, .err = Io::merge});
  ASSERT_TRUE(made && made->status == 0) << argv[0] << ": " << (made ? made->out : made.error);
}

// Recordings whose SPS allow from one to six reference frames, read as the cut reads
// their key frames; pieces encoded by x264 and by ffmpeg with the words the cut adds
// for them stay within those and at their level, whatever their own settings want.
TEST(SequenceLimits, PiecesStayWithinThoseOfTheCopies) {
  ScratchDir dir;
  const std::string frames = dir / "frames.y4m";
  must_make({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
             "-f", "yuv4mpegpipe", frames});
  const std::vector<std::pair<std::string, unsigned>> recordings{{"ref=1:bframes=0", 1},
                                                                 {"ref=2:bframes=2:b-pyramid=none", 2},
                                                                 {"ref=3:bframes=3:b-pyramid=strict", 3},
                                                                 {"ref=1:bframes=3:b-pyramid=normal", 4},
                                                                 {"ref=6:bframes=3", 6}};
  for (const auto& [params, reference_frames] : recordings) {
    SCOPED_TRACE(params);
    const std::string recording = dir / "recording.mkv";
    must_make({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", frames, "-c:v", "libx264", "-preset", "veryfast",
               "-x264-params", "keyint=25:open-gop=1:level=2.1:" + params, recording});
    const auto stream = key_pictures_beside(Config(), recording, [] {});
    ASSERT_TRUE(stream && stream->limits);
    EXPECT_EQ(*stream->limits, (SequenceLimits{reference_frames, 21}));

    // Settings that by themselves would use five reference frames and a higher level.
    const std::string by_ffmpeg = dir / "ffmpeg.264", by_x264 = dir / "x264.264";
    std::vector<std::string> ffmpeg{"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", frames};
    for (const std::string& word : within_copy_limits({"-vcodec", "libx264", "-preset", "slow", "-x264-params",
                                                       "crf=23"}, false, *stream->limits))
      ffmpeg.push_back(word);
    ffmpeg.insert(ffmpeg.end(), {"-f", "h264", by_ffmpeg});
    must_make(ffmpeg);
    std::vector<std::string> x264 = within_copy_limits({"x264", "--quiet", "--preset", "slow"}, true, *stream->limits);
    x264.insert(x264.end(), {"--output", by_x264, frames});
    must_make(x264);
    for (const std::string& piece : {by_ffmpeg, by_x264}) {
      const auto limits = sequence_limits_of_stream(test::read_file(piece));
      ASSERT_TRUE(limits) << piece;
      EXPECT_LE(limits->reference_frames, reference_frames) << piece;
      EXPECT_EQ(limits->level, 21u) << piece;
    }
  }
}


// The nal_ref_idc and frame_num of the last picture of an H.264 stream, as ffmpeg's trace of its headers tells.
std::pair<int, int> last_picture_numbers(const std::string& stream) {
  const auto trace = run_capture({"ffmpeg", "-nostdin", "-v", "trace", "-i", stream, "-c", "copy", "-bsf:v",
                                  "trace_headers", "-f", "null", "-"},
                                 {.out = Io::null, .err = Io::pipe});
  EXPECT_TRUE(trace && trace->status == 0) << stream;
  std::pair<int, int> last{-1, -1};
  int reference = -1;
  std::istringstream lines(trace ? trace->err : "");
  for (std::string line; std::getline(lines, line);) {
    if (line.find("trace_headers") == std::string::npos) continue;
    const auto value = [&line] { return std::atoi(line.substr(line.rfind('=') + 1).c_str()); };
    if (line.find(" nal_ref_idc ") != std::string::npos) reference = value();
    if (line.find(" frame_num ") != std::string::npos) last = {reference, value()};
  }
  return last;
}

// Pieces right before a copy from a recovery point, by x264 and by ffmpeg with
// the words the cut adds for them, from settings that would adapt their B-frames
// and cut them at scene changes: I, then B B P by turns (2 B-frames, for an
// order window of 32), as the planner counts on. 14
// pictures end on the P-frame numbered 5, 13 on a B-frame numbered 5 behind P-frame 4.
TEST(PieceBeforeRecoveryPoint, IsNumberedByItsLength) {
  ScratchDir dir;
  const std::string frames = dir / "frames.y4m";
  // 21 pictures, a scene change behind the 10th.
  must_make({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.4",
             "-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25", "-filter_complex",
             "[0:v]format=yuv420p[a];[1:v]trim=end_frame=11,setpts=PTS-STARTPTS,format=yuv420p[b];[a][b]concat",
             "-f", "yuv4mpegpipe", frames});
  const SequenceLimits limits{4, 31};
  for (const int length : {14, 13}) {
    const std::string by_ffmpeg = dir / "ffmpeg.264", by_x264 = dir / "x264.264";
    std::vector<std::string> ffmpeg{"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", frames};
    for (const std::string& word : numbered_by_length(
             within_copy_limits({"-vcodec", "libx264", "-x264-params", "bframes=3:b-adapt=2:scenecut=40:min-keyint=1"},
                                false, limits),
             false, 2))
      ffmpeg.push_back(word);
    ffmpeg.insert(ffmpeg.end(), {"-frames:v", std::to_string(length), "-f", "h264", by_ffmpeg});
    must_make(ffmpeg);
    std::vector<std::string> x264 = numbered_by_length(
        within_copy_limits({"x264", "--quiet", "--bframes", "3", "--b-adapt", "2", "--min-keyint", "1"}, true, limits),
        true, 2);
    x264.insert(x264.end(), {"--frames", std::to_string(length), "--output", by_x264, frames});
    must_make(x264);
    for (const std::string& piece : {by_ffmpeg, by_x264}) {
      const auto [reference, frame_num] = last_picture_numbers(piece);
      EXPECT_EQ(reference > 0, length % 2 == 0) << piece << ", " << length << " pictures";
      EXPECT_EQ(frame_num, 5) << piece << ", " << length << " pictures";
    }
  }
}

}  // namespace
}  // namespace bw
