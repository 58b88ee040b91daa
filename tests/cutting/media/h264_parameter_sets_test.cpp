#include "cutting/media/h264_parameter_sets.h"
#include "smartcut/commands/join_commands.h"
#include "smartcut/commands/video_commands.h"
#include "smartcut/steps/join.h"
#include "smartcut/steps/video.h"

#include <gtest/gtest.h>

#include "frame/process.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;
using test::write_file;

// Pieces as a cut makes them: two x264 encodes with the same options, and
// stretches that mkvmerge copies out of a recording whose key frames carry
// their parameter sets or not.
TEST(MatroskaHead, PiecesOfOneKindShareTheirCodecDataAndCopiesKeepInBandSets) {
  ScratchDir dir;
  const std::string recording = dir / "Film.mpg.mp4";
  test::make_tv_recording(recording, "aac", "", 8);
  for (const char* piece : {"encode-1.mkv", "encode-2.mkv"}) {
    test::run_tool({"x264", "--quiet", "--preset", "veryfast", "--demuxer", "ffms", "--index", dir / "x264.index", "--seek",
            piece[7] == '1' ? "3" : "120", "--frames", "20", "--output", dir / piece, recording});
  }
  test::run_tool({"mkvmerge", "-q", "-A", "--split", "parts-frames:51-101,151-201", "-o", dir / "copy.mkv", recording});
  const std::string inband = dir / "Inband.mpg.mp4";
  // The encoder's parameter sets in front of every key frame, as recordings of broadcasts carry them.
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-c:v",
          "libx264", "-preset", "veryfast", "-g", "50", "-bf", "2", "-bsf:v", "dump_extra=freq=keyframe", inband});
  test::run_tool({"mkvmerge", "-q", "-A", "--split", "parts-frames:51-101", "-o", dir / "inband-copy.mkv", inband});

  const PieceHead encode_1 = read_piece_head_of_file(dir / "encode-1.mkv");
  const PieceHead copy_1 = read_piece_head_of_file(dir / "copy-001.mkv");
  ASSERT_TRUE(encode_1.codec_data && copy_1.codec_data);
  EXPECT_EQ(encode_1.codec_data->front(), 1) << "an AVC configuration record starts with its version, 1";
  EXPECT_EQ(read_piece_head_of_file(dir / "encode-2.mkv").codec_data, encode_1.codec_data);
  EXPECT_EQ(read_piece_head_of_file(dir / "copy-002.mkv").codec_data, copy_1.codec_data);
  EXPECT_NE(encode_1.codec_data, copy_1.codec_data);
  EXPECT_FALSE(encode_1.sets_in_band);
  EXPECT_FALSE(copy_1.sets_in_band);
  EXPECT_TRUE(read_piece_head_of_file(dir / "inband-copy.mkv").sets_in_band);

  // The sets under their ids: x264 numbers them as told, the copies keep the recording's.
  test::run_tool({"x264", "--quiet", "--preset", "veryfast", "--sps-id", "1", "--demuxer", "ffms", "--index",
          dir / "x264.index", "--seek", "3", "--frames", "20", "--output", dir / "encode-id1.mkv", recording});
  const PieceHead encode_id1 = read_piece_head_of_file(dir / "encode-id1.mkv");
  ASSERT_TRUE(encode_1.sets && encode_id1.sets && copy_1.sets);
  const auto ids = [](const ParameterSets& sets) {
    std::vector<unsigned> found;
    for (const auto& entry : sets.sequence) found.push_back(entry.first);
    for (const auto& entry : sets.picture) found.push_back(entry.first);
    return found;
  };
  EXPECT_EQ(ids(*encode_1.sets), (std::vector<unsigned>{0, 0}));
  EXPECT_EQ(ids(*encode_id1.sets), (std::vector<unsigned>{1, 1}));
  EXPECT_EQ(ids(*copy_1.sets), (std::vector<unsigned>{0, 0}));
  EXPECT_NE(*encode_1.sets, *copy_1.sets);

  // What the in-band step makes of a piece brings its sets along as well, and so
  // do a copy trimmed with its sets put in-band and a piece encoded by ffmpeg.
  test::run_tool(inband_headers_command("ffmpeg", dir / "encode-2.mkv", dir / "inband-encode-2.mkv"));
  EXPECT_TRUE(read_piece_head_of_file(dir / "inband-encode-2.mkv").sets_in_band);
  test::run_tool(trim_leading_command("ffmpeg", dir / "copy-001.mkv", dir / "trimmed-copy.mkv", 2, false, "1/25", true));
  EXPECT_TRUE(read_piece_head_of_file(dir / "trimmed-copy.mkv").sets_in_band);
  test::run_tool(ffmpeg_piece_command("ffmpeg", {"-v", "error", "-vcodec", "libx264", "-preset", "veryfast"},
                                      Piece{true, 60, 20, "ffmpeg-encode.mkv"}, 0, 25.0, "1:1", dir.path(), recording));
  EXPECT_TRUE(read_piece_head_of_file(dir / "ffmpeg-encode.mkv").sets_in_band);
}

TEST(MatroskaHead, NothingFromWhatIsNoMatroskaHead) {
  ScratchDir dir;
  write_file(dir / "text.mkv", "no Matroska at all");
  write_file(dir / "empty.mkv", "");
  for (const std::string& path : {dir / "text.mkv", dir / "empty.mkv", dir / "missing.mkv"}) {
    EXPECT_EQ(read_piece_head_of_file(path).codec_data, std::nullopt) << path;
    EXPECT_FALSE(read_piece_head_of_file(path).sets_in_band) << path;
  }

  // EBML header, a segment of unknown size, tracks, one entry with codec data "AB".
  const std::string ebml("\x1A\x45\xDF\xA3\x80", 5);
  const std::string segment("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12);
  const std::string tracks("\x16\x54\xAE\x6B\x87\xAE\x85\x63\xA2\x82" "AB", 12);
  EXPECT_EQ(read_piece_head(ebml + segment + tracks).codec_data, "AB");
  // Cut off inside the codec data, or a cluster before the tracks.
  EXPECT_EQ(read_piece_head(ebml + segment + tracks.substr(0, 11)).codec_data, std::nullopt);
  const std::string cluster("\x1F\x43\xB6\x75\x80", 5);
  EXPECT_EQ(read_piece_head(ebml + segment + cluster + tracks).codec_data, std::nullopt);
}

TEST(MatroskaHead, ParameterSetIdsOfAConfigurationRecord) {
  const auto record = [](const std::vector<std::string>& sps, const std::vector<std::string>& pps) {
    std::string out("\x01\x64\x00\x1F\xFF", 5);
    out += static_cast<char>(0xE0 | sps.size());
    for (const auto& nal : sps) out += std::string{static_cast<char>(nal.size() >> 8), static_cast<char>(nal.size())} + nal;
    out += static_cast<char>(pps.size());
    for (const auto& nal : pps) out += std::string{static_cast<char>(nal.size() >> 8), static_cast<char>(nal.size())} + nal;
    return out;
  };
  const std::string sps5("\x67\x64\x00\x1F\x34", 5);  // ue(5) = 00110
  // profile 0, flags 0 and level 1 need an emulation prevention byte: 00 00 03 01
  const std::string sps5_escaped("\x67\x00\x00\x03\x01\x34", 6);
  const std::string pps3("\x68\x21\xA0", 3);  // ue(3) = 00100, then the SPS id ue(5)

  const auto sets = parameter_sets_of_record(record({sps5}, {pps3}));
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->sequence, (std::map<unsigned, std::string>{{5, sps5}}));
  EXPECT_EQ(sets->picture, (std::map<unsigned, std::string>{{3, pps3}}));
  const auto escaped = parameter_sets_of_record(record({sps5_escaped}, {pps3}));
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->sequence.count(5), 1u);

  for (const std::string& broken : {std::string(), std::string("\x02") + record({sps5}, {pps3}).substr(1),
                                    record({}, {pps3}), record({sps5}, {}), record({pps3}, {pps3}),
                                    record({sps5}, {pps3}).substr(0, 12)})
    EXPECT_EQ(parameter_sets_of_record(broken), std::nullopt);
}


// An open-GOP recording in an MP4 carries its parameter sets only in its codec
// data: the work copy of its video has them in front of every key frame, so a
// piece split off it at a key frame that is no IDR picture brings them along,
// where one split off mkvmerge's remux does not. Both copies time and flag the
// packets alike.
TEST(MatroskaHead, WorkCopyOfAnOpenGopVideoGivesEveryCopiedPieceItsSets) {
  ScratchDir dir;
  const std::string recording = dir / "Open.mpg.mp4";
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=320x240:rate=25:duration=6,noise=alls=20:allf=t", "-c:v", "libx264", "-preset",
                  "veryfast", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-bf", "2", "-x264-params",
                  "open-gop=1", recording});
  test::run_tool(video_with_sets_at_key_frames_command("ffmpeg", recording, dir / "work.mkv"));
  test::run_tool({"mkvmerge", "-q", "-A", "-S", "-o", dir / "remux.mkv", recording});
  for (const char* copy : {"work", "remux"})
    test::run_tool({"mkvmerge", "-q", "-A", "--split", "parts-frames:51-101",
                    "-o", dir / (std::string(copy) + "-piece.mkv"), dir / (std::string(copy) + ".mkv")});
  EXPECT_TRUE(read_piece_head_of_file(dir / "work-piece.mkv").sets_in_band);
  EXPECT_FALSE(read_piece_head_of_file(dir / "remux-piece.mkv").sets_in_band);

  const auto packets = [&dir](const char* file) {
    const auto report = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "packet=pts,flags", "-of", "csv=p=0", dir / file});
    return report ? report->out : std::string();
  };
  EXPECT_FALSE(packets("work.mkv").empty());
  EXPECT_EQ(packets("work.mkv"), packets("remux.mkv"));
}

}  // namespace
}  // namespace bw
