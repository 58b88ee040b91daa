// The command lines of the video pieces, word for word.
#include "smartcut/commands/video_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw {
namespace {

using Words = std::vector<std::string>;

TEST(VideoPieces, EncoderCommandsSeekByFrameOrByTime) {
  const Piece piece{true, 150, 50, "video_encode-001.mkv"};
  EXPECT_EQ(x264_piece_command("x264", {"--tune", "film"}, "/w/x264.index", piece, "/w", "/u/F.HQ.avi"),
            (Words{"x264", "--tune", "film", "--demuxer", "ffms", "--index", "/w/x264.index", "--seek", "150",
                   "--frames", "50", "--output", "/w/video_encode-001.mkv", "/u/F.HQ.avi"}));
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {"-vcodec", "libx264"}, piece, 2, 25.0, "64:45", "/w", "/u/F.HQ.avi"),
            (Words{"ffmpeg", "-ss", "00:00:6.080000", "-i", "/u/F.HQ.avi", "-vcodec", "libx264", "-vframes", "50",
                   "-vf", "setsar=64/45", "-threads", "0", "-an", "-sn", "-dn", "-bsf:v", "dump_extra=freq=keyframe", "-y",
                   "/w/video_encode-001.mkv"}));
  const Piece late{true, 90000, 10, "video_encode-0010.mkv"};
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, late, 2, 25.0, "1:1", "/w", "s")[2], "01:00:0.080000");
  // Near the start ffmpeg's seek on a file with B-frames would fail: frames before the piece are dropped instead.
  const Piece first{true, 0, 12, "video_encode-001.mkv"};
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {"-vcodec", "mpeg4"}, first, 1, 25.0, "64:45", "/w", "/u/F.avi"),
            (Words{"ffmpeg", "-i", "/u/F.avi", "-vcodec", "mpeg4", "-vframes", "12", "-vf",
                   "trim=start_frame=0,setpts=round(N/(25*TB)),setsar=64/45", "-threads", "0", "-an", "-sn", "-dn",
                   "-y", "/w/video_encode-001.mkv"}));
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, Piece{true, 4, 12, "x"}, 0, 25.0, "1:1", "/w", "s")[1], "-ss");
  // Decoded from an earlier picture, where only that one decodes whole: the pictures up to the piece go by count.
  const Piece behind_refresh{true, 310, 20, "x"};
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, behind_refresh, 0, 25.0, "1:1", "/w", "s", std::nullopt, 200),
            (Words{"ffmpeg", "-ss", "00:00:8.000000", "-i", "s", "-vframes", "20", "-vf",
                   "trim=start_frame=110,setpts=round(N/(25*TB)),setsar=1/1", "-threads", "0", "-an", "-sn", "-dn",
                   "-y", "/w/x"}));
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, behind_refresh, 0, 25.0, "1:1", "/w", "s", std::nullopt, 0),
            (Words{"ffmpeg", "-i", "s", "-vframes", "20", "-vf",
                   "trim=start_frame=310,setpts=round(N/(25*TB)),setsar=1/1", "-threads", "0", "-an", "-sn", "-dn",
                   "-y", "/w/x"}));
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, behind_refresh, 0, 25.0, "1:1", "/w", "s", std::nullopt, 310),
            ffmpeg_piece_command("ffmpeg", {}, behind_refresh, 0, 25.0, "1:1", "/w", "s"));
}

TEST(VideoPieces, LeadingPicturesLeaveACopyThroughAStreamCopy) {
  EXPECT_EQ(trim_leading_command("ffmpeg", "/w/video_copy-001.mkv", "/w/trimmed-video_copy-001.mkv", 2, true, "1/25",
                                 false),
            (Words{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "/w/video_copy-001.mkv", "-map", "0:v:0", "-c",
                   "copy", "-bsf:v", "mpeg4_unpack_bframes,noise=drop=between(n\\,1\\,2),setts=ts=N:time_base=1/25",
                   "-f", "avi", "/w/trimmed-video_copy-001.mkv"}));
  EXPECT_EQ(trim_leading_command("ffmpeg", "p", "t", 3, false, "1/25", false)[12], "noise=drop=between(n\\,1\\,3)");
  EXPECT_EQ(trim_leading_command("ffmpeg", "p", "t", 3, false, "1/25", false)[14], "matroska");
  EXPECT_EQ(trim_leading_command("ffmpeg", "p", "t", 3, false, "1/25", true)[12],
            "noise=drop=between(n\\,1\\,3),h264_mp4toannexb,dump_extra=freq=keyframe");
  for (const auto& [rate, fraction] : std::vector<std::pair<FrameRate, std::string>>{
           {{25, 1}, "1/25"}, {{50, 1}, "1/50"}, {{30000, 1001}, "1001/30000"}, {{25, 2}, "2/25"}})
    EXPECT_EQ(frame_time_fraction(rate), fraction) << rate.num << "/" << rate.den;
}

TEST(VideoPieces, CopySplit) {
  EXPECT_EQ(copy_split_command("mkvmerge", "201-301,401-501", "/w", "/u/F.avi"),
            (Words{"mkvmerge", "--ui-language", "en_US", "-A", "--split", "parts-frames:201-301,401-501", "-o",
                   "/w/video_copy.mkv", "/u/F.avi"}));
}

}  // namespace
}  // namespace bw
