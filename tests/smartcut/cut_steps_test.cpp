// Command lines and choices of the cut's steps: encoder options, video pieces,
// sound and final join.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "cutting/cutlist.h"
#include "cutting/format.h"
#include "cutting/probe/keyframes.h"
#include "frame/settings.h"
#include "smartcut/commands/sound_commands.h"
#include "smartcut/steps/sound.h"
#include "smartcut/cutter.h"
#include "smartcut/steps/encoder.h"
#include "smartcut/steps/inband_copies.h"
#include "smartcut/steps/join.h"
#include "smartcut/commands/video_commands.h"
#include "smartcut/steps/video.h"
#include "smartcut/steps/video_layout.h"
#include "support/support.h"

namespace bw {

// Forwards to single steps of the cutter, so that a test can run one of them on a CutValues it
// filled itself. It must stay outside the unnamed namespace below, since a type in there would be
// a different one from any bw::CutterTestAccess named elsewhere.
struct CutterTestAccess {
  static Status choose_encoder_options(CutRezovEdazuriz& cutter, CutValues& cut) {
    return cutter.choose_encoder_options_(cut);
  }
  static Status choose_video_source(CutRezovEdazuriz& cutter, CutValues& cut) {
    return cutter.choose_video_source_(cut);
  }
  static Status plan_video_pieces(CutRezovEdazuriz& cutter, CutValues& cut) { return cutter.plan_video_pieces_(cut); }
};

namespace {

using test::ScratchDir;
using test::write_file;
using Words = std::vector<std::string>;

// ---- step C

TEST(EncoderOptions, FfmpegEngineTakesProfileAndLevelThenLibx264WithTheSettingsOptions) {
  struct Row {
    Words report;
    Words expected;
  };
  // The empty option among the three passed in the loop below must vanish without leaving a double
  // colon: "crf=23", "" and "trellis=0" become "crf=23:trellis=0".
  const Words tail{"-vcodec", "libx264", "-x264-params", "crf=23:trellis=0"};
  // The head comes in by value, so the tail is appended to a copy and the rows stay independent of
  // each other.
  const auto with_tail = [&](Words head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // A profile counts where its label opens the line and one "@L" part follows: "Main@L3" gives
  // main and 3.0, while "Main@L4@Main" or a label further along the line gives nothing. Two
  // matching lines give both pairs in their order, and an empty report leaves just the tail.
  const std::vector<Row> table{
      {{"Format profile                           : High@L4.0"}, with_tail({"-profile:v", "high", "-level", "4.0"})},
      {{"Format profile : Main@L3"}, with_tail({"-profile:v", "main", "-level", "3.0"})},
      {{"Format profile : Main@L4@Main"}, tail},
      {{"Writing library : x264 core 164 Format profile : High@L4.0"}, tail},
      {{"Color primaries : BT.709 Format profile : High@L4.0"}, tail},
      {{"Format profile : High@L4.0", "Format profile : Main@L3.1"},
       with_tail({"-profile:v", "high", "-level", "4.0", "-profile:v", "main", "-level", "3.1"})},
      {{}, tail},
  };
  for (const Row& row : table) EXPECT_EQ(ffmpeg_codec_words(row.report, {"crf=23", "", "trellis=0"}), row.expected);
}

void write_script(const std::string& path, const std::string& body) {
  // The shebang line and the execute permission set next let the cutter start the file like the
  // real program.
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// One case of the step: the recording's name and engine go in, and either an error or the codec
// words, the engine and the delay come out. Rows that expect an error leave out the later fields,
// which are not compared for them.
struct StepC {
  std::string recording;
  std::string engine;
  std::string mediainfo_report;  // printed by a stand-in; empty: the stand-in is missing
  std::string error;
  Words codec;                   // checked on success
  std::string engine_after = "";
  int bframe_delay = 0;
};

TEST(EncoderOptions, StepChoosesByFormatAndEngineAndRefusesWhatCannotBeCut) {
  const std::string x264_core_148 =
      "Writing library                          : x264 core 148 r2748 97eaef2\n";
  // The file name decides the format and, with the engine, the branch. Plain .mpg.avi ends up with
  // ffmpeg and mpeg4 whether the engine reads "x264" or "X264", and does so without mediainfo; for
  // HQ the spelling "X264" is refused. Core 148 is accepted for HQ but refused for HD, and a
  // report that names no core is refused as "-1".
  const std::vector<StepC> table{
      {"Film.mpg.avi", "x264", "", "",
       {"-c:v", "mpeg4", "-vtag", "DX50", "-qscale:v", "5", "-g", "300", "-f", "avi"}, "ffmpeg", 2},
      {"Film.mpg.avi", "X264", "", "",
       {"-c:v", "mpeg4", "-vtag", "DX50", "-qscale:v", "5", "-g", "300", "-f", "avi"}, "ffmpeg", 2},
      {"Film.mpg.HQ.avi", "X264", "x", ENGINE_NOT_SUPPORTED},
      {"Film.mpg.mp4", "", "x", ENGINE_NOT_SUPPORTED},
      {"Film.mpg.ts", "x264", "x", FORMAT_NOT_SUPPORTED},
      {"Film.mpg.HQ.avi", "ffmpeg", "Format profile : High@L4.0\n", "",
       {"-profile:v", "high", "-level", "4.0", "-vcodec", "libx264", "-x264-params",
        "crf=23:deblock=-1/-1:psy-rd=1/0.15:direct=auto:force-cfr=1:b-adapt=2:rc-lookahead=60:weightp=0"},
       "ffmpeg", 2},
      {"Film.mpg.mp4", "ffmpeg", "\n", "", {"-vcodec", "libx264", "-x264-params", "crf=23:force-cfr=1:trellis=0"},
       "ffmpeg", 0},
      {"Film.mpg.HQ.avi", "ffmpeg", "",
       codec_core_message("Fehler: 2 Filename: None Error: No such file or directory")},
      {"Film.mpg.HD.avi", "x264", x264_core_148, codec_core_message("148")},
      {"Film.mpg.HD.avi", "x264", "Format profile : High@L4.0\n", codec_core_message("-1")},
      {"Film.mpg.HQ.avi", "x264", x264_core_148, "",
       {"--tune", "film", "--direct", "auto", "--force-cfr", "--rc-lookahead", "60", "--b-adapt", "2", "--aq-mode", "2",
        "--weightp", "0", "--sps-id", "1", "--stitchable"},
       "x264", 2},
  };
  for (const StepC& row : table) {
    ScratchDir dir;
    Config config;
    // The path is set even when no script is written there, so an empty report in a row tests the
    // failing start of mediainfo.
    config.setvalue("programs", "mediainfo", dir / "mediainfo");
    // The report stands between single quotes in the script, so it may hold line breaks but no
    // single quote. A report of just "\n" is not empty: the script exists and prints a blank line,
    // which yields no profile words.
    if (!row.mediainfo_report.empty()) write_script(dir / "mediainfo", "printf '%s' '" + row.mediainfo_report + "'\n");
    CutRezovEdazuriz cutter(config);
    CutValues cut;
    cut.filename = dir / row.recording;
    cut.encoder_engine = row.engine;
    const Status status = CutterTestAccess::choose_encoder_options(cutter, cut);
    EXPECT_EQ(status.error, row.error) << row.recording << " " << row.engine;
    // After a refusal the remaining values have no expectation, so the row ends here.
    if (!row.error.empty()) continue;
    EXPECT_EQ(cut.codec, row.codec) << row.recording << " " << row.engine;
    EXPECT_EQ(cut.encoder_engine, row.engine_after);
    EXPECT_EQ(cut.bframe_delay, row.bframe_delay);
    EXPECT_FALSE(cut.ac3_file.has_value());
  }
}

// ---- steps F to I

TEST(VideoPieces, CutlistFramesBeyondThePlannersCountDoNotFit) {
  ScratchDir dir;
  const std::string recording = dir / "Film.mpg.HQ.avi";
  write_file(recording, "");
  write_file(recording + KEYFRAME_LIST_SUFFIX,
             list_with_stamp("# keyframe format v1\nfps 0\n0\n50\n100\n", *recording_stamp(recording)));
  std::string times = "# timecode format v2\n";
  for (int picture = 0; picture < 150; ++picture) times += std::to_string(picture * 40) + ".00\n";
  write_file(recording + ".ffindex_track00.tc.txt", list_with_stamp(times, *recording_stamp(recording)));
  // ffprobe as it reads the first pictures of a recording without B-frames.
  const std::string ffprobe = dir / "ffprobe";
  write_script(ffprobe, "printf '1,0\\n0,100\\n0,200\\n'\n");
  // ffmpeg's copy of the key frames: none that is no IDR picture.
  const std::string ffmpeg = dir / "ffmpeg";
  write_script(ffmpeg, "exit 0\n");
  struct Row {
    std::int64_t start, frames;
    std::string error;
  };
  // Told as parts past the recording's 150 pictures, never wrapped round into it.
  const std::string past_the_end = ") reicht über das Ende der Aufnahme hinaus, sie hat nur 150 Bilder (0 bis 149). "
                                   "Die Aufnahme ist vielleicht unvollständig, oder die Cutlist gehört zu einer "
                                   "anderen Fassung.";
  const std::vector<Row> table{
      {50, 25, ""},
      // frame 50 again, cut off to 32 bits
      {(std::int64_t{1} << 32) + 50, 25, "Teil 1 der Cutlist (Bilder 4294967346 bis 4294967370" + past_the_end},
      // its end past 2^31 - 1
      {2147483600, 100, "Teil 1 der Cutlist (Bilder 2147483600 bis 2147483699" + past_the_end},
  };
  for (const Row& row : table) {
    Config config;
    config.setvalue("programs", "ffprobe", ffprobe);
    config.setvalue("programs", "ffmpeg", ffmpeg);
    Cutlist cutlist(dir / "Film.cutlist");
    cutlist.cuts_frames = {{row.start, row.frames}};
    CutRezovEdazuriz cutter(config);
    CutValues cut;
    cut.filename = recording;
    cut.cutlist = &cutlist;
    EXPECT_EQ(CutterTestAccess::plan_video_pieces(cutter, cut).error, row.error) << row.start;
  }
}

TEST(VideoPieces, HqAndHdTakeAnExistingConvertedCopyOnly) {
  ScratchDir dir;
  test::make_dirs(dir / "decoded");
  test::make_dirs(dir / "converted");
  write_file(dir / "converted/F.mpg.HQ.mkv", "copy");
  // The target is missing, so a test that merely asks whether the directory entry exists would
  // take this link for a copy.
  std::filesystem::create_symlink(dir / "gone.mkv", dir / "converted/D.mpg.HQ.mkv");
  // A copy lies ready for the plain AVI as well, so the last row shows that the format, not a lack
  // of a copy, keeps the recording as source.
  write_file(dir / "converted/P.mpg.mkv", "copy");
  Config config;
  config.setvalue("general", "folder_uncut_avis", dir / "decoded");
  config.setvalue("general", "folder_converted_avis", dir / "converted");
  const struct {
    std::string recording;
    int format;
    std::string source;
  } rows[] = {
      {"F.mpg.HQ.avi", Format::HQ, dir / "converted/F.mpg.HQ.mkv"},
      {"D.mpg.HQ.avi", Format::HQ, dir / "decoded/D.mpg.HQ.avi"},  // a dangling link is no copy
      {"N.mpg.HD.avi", Format::HD, dir / "decoded/N.mpg.HD.avi"},
      {"P.mpg.avi", Format::AVI, dir / "decoded/P.mpg.avi"},
  };
  for (const auto& row : rows) {
    CutRezovEdazuriz cutter(config);
    CutValues cut;
    cut.filename = dir / ("decoded/" + row.recording);
    cut.format = row.format;
    cut.encoder_engine = "x264";
    ASSERT_TRUE(CutterTestAccess::choose_video_source(cutter, cut));
    EXPECT_EQ(cut.filename, row.source) << row.recording;
  }
}

TEST(VideoPieces, SeekDelayIsTheOffsetMostFramesShow) {
  // Builds ffprobe's flat output: one time for each frame, then the start time of the file, which
  // is subtracted before the frames are numbered.
  const auto report = [](const std::vector<std::string>& times, const std::string& start) {
    std::string text;
    for (std::size_t n = 0; n < times.size(); ++n)
      text += "frames.frame." + std::to_string(n) + ".best_effort_timestamp_time=\"" + times[n] + "\"\n";
    // In the first report below, 0.08, 0.12, 0.16 and 0.40 s are pictures 2, 3, 4 and 10 at 25 a
    // second. Less their positions 0 to 3 that gives offsets 2, 2, 2 and 7, so the outlier is
    // outvoted.
    return text + "format.start_time=\"" + start + "\"\n";
  };
  // An H.264 AVI with B-frames, a Matroska copy, an MPEG-4 AVI that stamps its first frame apart.
  EXPECT_EQ(first_frame_delay_from_report(report({"0.080000", "0.120000", "0.160000", "0.400000"}, "0.000000"), 25),
            2);
  EXPECT_EQ(first_frame_delay_from_report(report({"0.000000", "0.040000", "0.080000"}, "0.000000"), 25), 0);
  // Offsets 0, 1 and 1: the first frame, stamped apart, must not decide alone.
  EXPECT_EQ(first_frame_delay_from_report(report({"0.000000", "0.080000", "0.120000"}, "0.000000"), 25), 1);
  // Less the start of 1.4 s the times are 0.08 and 0.12 s, so both frames show an offset of 2.
  EXPECT_EQ(first_frame_delay_from_report(report({"1.480000", "1.520000"}, "1.400000"), 25), 2);
  // No usable time gives no value, which differs from a measured delay of 0.
  EXPECT_EQ(first_frame_delay_from_report(report({"N/A"}, "0.0"), 25), std::nullopt);
  EXPECT_EQ(first_frame_delay_from_report("", 25), std::nullopt);
}

TEST(VideoPieces, SeekTimesOfTheFirstPicturesAreTheirOwn) {
  // libxvid's AVI: the first pictures stamped 0.12, 0.16, then every 40 ms from 0.24 on.
  const std::string report = "frames.frame.0.best_effort_timestamp_time=\"0.120000\"\n"
                             "frames.frame.1.best_effort_timestamp_time=\"0.160000\"\n"
                             "frames.frame.2.best_effort_timestamp_time=\"N/A\"\n"
                             "frames.frame.3.best_effort_timestamp_time=\"0.280000\"\n"
                             "format.start_time=\"0.040000\"\n";
  const auto times = first_picture_times_from_report(report);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_NEAR(*times[0], 0.08, 1e-9);
  EXPECT_FALSE(times[2]);
  EXPECT_NEAR(*picture_time(times, 3), 0.24, 1e-9);
  EXPECT_FALSE(picture_time(times, 4));  // behind the read: the delay decides
  Piece piece{true, 1, 10, "video_encode-001.mkv"};
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, piece, 4, 25.0, "1:1", "/w", "s", picture_time(times, 1))[6],
            "trim=start_frame=1,setpts=round(N/(25*TB)),setsar=1/1");  // picture 0 dropped by count
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, piece, 4, 25.0, "1:1", "/w", "s", picture_time(times, 3))[2],
            "00:00:0.240000");
  piece.start = 100;
  EXPECT_EQ(ffmpeg_piece_command("ffmpeg", {}, piece, 4, 25.0, "1:1", "/w", "s", picture_time(times, 100))[2],
            "00:00:4.160000");

  // A read cut off after 64 pictures ends with those the decoder flushed, in its
  // own order: picture 63 reported at picture 64's time. The last 16 are not taken.
  std::string cut_off;
  for (int n = 0; n < 64; ++n)
    cut_off += "frames.frame." + std::to_string(n) + ".best_effort_timestamp_time=\"" +
               std::to_string((n == 63 ? 64 : n) * 0.04) + "\"\n";
  const auto held = first_picture_times_from_report(cut_off);
  EXPECT_EQ(held.size(), 48u);
  EXPECT_FALSE(picture_time(held, 63));
}

// ---- steps E and J

TEST(AudioTrack, SplitRanges) {
  EXPECT_EQ(audio_timecodes({{10.0, 50.5}, {3725.5, 120.0}}),
            "00:00:10.000000-00:01:0.500000,+01:02:5.500000-01:04:5.500000");
  EXPECT_EQ(audio_timecodes({{6.08, 1.0}}), "00:00:6.080000-00:00:7.080000");
}

TEST(AudioTrack, CopyCaseAndAacRows) {
  // Copying needs both settings to ask for the original track; removing the AC3 track already
  // means another way.
  EXPECT_TRUE(audio_copied("originale MP3 Spur kopieren", "originale AC3 Spur kopieren"));
  EXPECT_FALSE(audio_copied("originale MP3 Spur kopieren", "AC3 Spur entfernen"));
  struct Row {
    const char *first, *second, *selector;
    std::vector<int> measured;
  };
  // The selector names the output streams to encode and the list those whose loudness is measured.
  // AAC in both settings covers all streams, AAC in one of them its own index. Index 2 lies behind
  // the two possible streams, so there the encoder options match nothing and nothing is measured.
  const std::vector<Row> table{
      {"MP3 und AAC", "AAC", "-c:a", {0, 1}},
      {"MP3 Spur kopieren", "AAC", "-c:a:1", {1}},
      {"AAC", "AC3 Spur kopieren", "-c:a:0", {0}},
      {"2-Kanal", "AAC", "-c:a:2", {}},
      {"originale MP3 Spur kopieren", "AC3 Spur entfernen", "-c:a:2", {}},
  };
  for (const Row& row : table) {
    const AacChoice choice = aac_choice(row.first, row.second);
    EXPECT_EQ(choice.selector, row.selector) << row.first << " / " << row.second;
    EXPECT_EQ(choice.measured, row.measured) << row.first << " / " << row.second;
  }
}

// ---- step L

TEST(FinalJoin, TheCutFilesName) {
  ScratchDir dir;
  EXPECT_EQ(cut_file_path(dir / "F.mpg.HQ-cut.avi", false, "/w"), dir / "F.mpg.HQ-cut.mkv");
  write_file(dir / "F.mpg.HQ-cut.mkv", "earlier");
  write_file(dir / "F.mpg.HQ-cut.1.mkv", "earlier");
  EXPECT_EQ(cut_file_path(dir / "F.mpg.HQ-cut.avi", false, "/w"), dir / "F.mpg.HQ-cut.2.mkv");
  ScratchDir workingdir;
  EXPECT_EQ(cut_file_path("/c/F.mpg.HQ-cut.avi", true, workingdir.path()), workingdir / "F.mpg.HQ-cut.mkv");
}

TEST(FinalJoin, ParameterSetsInBandWhereTheDecoderLacksThem) {
  // x264 numbers its sets 1 where it may (see the stitching options), the recording 0.
  const ParameterSets x264_sets{{{1, "x264 SPS"}}, {{1, "x264 PPS"}}};
  const ParameterSets source_sets{{{0, "SPS"}}, {{0, "PPS"}}};
  const ParameterSets x264_as_0{{{0, "x264 SPS"}}, {{0, "x264 PPS"}}};
  // A piece's head holds a label for its kind, whether its key frames carry the sets themselves,
  // and the sets by id. The unknown one has neither label nor sets.
  const PieceHead encoded{"x264", false, x264_sets}, copied{"source", false, source_sets},
      copied_in_band{"source", true, source_sets}, encoded_as_0{"x264 0", false, x264_as_0}, unknown{};
  // The expected list has one entry for each piece, true where the sets must be written into the
  // stream.
  struct Case {
    const char* what;
    std::vector<PieceHead> pieces;
    std::vector<bool> needed;
  } cases[] = {
      {"nothing", {}, {}},
      {"one piece", {encoded}, {false}},
      {"one unknown piece", {unknown}, {false}},
      {"sets only in the recording's header, first piece encoded: every copy lacks them where a player starts at it",
       {encoded, copied, encoded, encoded, copied, encoded},
       {false, true, false, false, true, false}},
      {"first piece copied: every encoded piece lacks them", {copied, copied, encoded, copied, encoded},
       {false, false, true, false, true}},
      {"copies whose key frames carry their sets need nothing", {encoded, copied_in_band, encoded, copied_in_band},
       {false, false, false, false}},
      {"one id for both: every change of kind replaces the other's sets",
       {encoded_as_0, copied, encoded_as_0, encoded_as_0, copied},
       {false, true, true, false, true}},
      {"one id, copies with their sets in-band", {encoded_as_0, copied_in_band, encoded_as_0, copied_in_band},
       {false, false, true, false}},
      {"unknown sets may have replaced any", {encoded, unknown, encoded, copied, copied},
       {false, true, true, true, true}},
      {"the first piece unknown: nothing is known to be held", {unknown, encoded, encoded}, {false, true, true}},
  };
  // Take the row with one id for both. The header comes from the first piece and holds x264's set
  // 0. The copy brings another set 0 and needs it in-band; that replaces the first, so the third
  // piece needs its own again. The fourth matches what is now held and needs nothing, while the
  // last differs once more.
  for (const auto& c : cases) EXPECT_EQ(pieces_needing_inband_sets(c.pieces), c.needed) << c.what;
}

TEST(VideoPieces, X264TakesTheIndexOnlyOfItsSourceAndYoungerThanIt) {
  ScratchDir dir;
  const std::string recording = dir / "F.mpg.HQ.avi", copy = dir / "F.mpg.HQ.mkv", index = dir / "x264.index";
  for (const std::string& path : {recording, copy}) write_file(path, "video");
  EXPECT_FALSE(x264_takes_index(index, recording, recording)) << "no index";
  write_file(index, "index");
  // Sets access and modification time to whole seconds, so that the comparison does not depend on
  // how fast the test runs. It returns nothing, as ASSERT_EQ requires.
  const auto set_mtime = [](const std::string& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  set_mtime(recording, 1000);
  set_mtime(copy, 1000);
  set_mtime(index, 1000);
  // Equal times are refused, since they cannot show which file was written last.
  EXPECT_FALSE(x264_takes_index(index, recording, recording)) << "made in the same second";
  set_mtime(index, 1001);
  EXPECT_TRUE(x264_takes_index(index, recording, recording));
  // The index is younger than the copy too, 1001 against 1000, so the differing path alone
  // decides.
  EXPECT_FALSE(x264_takes_index(index, recording, copy)) << "the index of another file";
}

// ---- sound ranges in whole frames

// mkvmerge's split as observed: a range takes the frames whose time lies in it;
// the first part keeps its offset when it starts at 0 and starts at 0 otherwise;
// every later part follows the frames before it without a gap.
TEST(AudioTrack, SoundFrameRangesKeepEveryPartWithinHalfAFrame) {
  // The grid gives the time of the first sound frame and the length of a frame; the parts are
  // start and length of the pictures kept, all in seconds.
  struct Case {
    SoundGrid grid;
    std::vector<std::pair<double, double>> parts;
  };
  const std::vector<Case> cases{
      {{0.0, 0.024}, {{0.0, 0.48}, {1.96, 1.08}, {4.0, 1.24}, {6.8, 1.2}, {9.96, 2.04}}},  // MP3 from the start
      {{0.0, 0.032}, {{1.2, 4.0}, {6.4, 0.04}, {8.0, 1.6}, {9.96, 0.08}, {10.4, 1.6}}},   // AC3, short parts
      {{0.192, 0.024}, {{0.0, 2.0}, {3.0, 1.0}, {5.04, 3.0}}},                          // sound 192 ms late
      {{-0.021, 0.0213333}, {{0.0, 1.0}, {2.0, 1.0}, {4.52, 2.12}}},                     // AAC after its priming
  };
  for (const Case& c : cases) {
    const auto ranges = sound_frame_ranges(c.parts, c.grid);
    ASSERT_EQ(ranges.size(), c.parts.size());
    const double d = c.grid.frame;
    // Two positions in the finished file run along: where the next sound frame lands and where the
    // next part's pictures begin.
    double placed = 0.0, picture = 0.0;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
      const auto [start, length] = ranges[r];
      const auto [part_start, part_length] = c.parts[r];
      // The frames of the range: their times lie in [start, start + length).
      const long first = static_cast<long>(std::ceil((start - c.grid.first) / d - 1e-9));
      // The first frame at or after the end, so the range holds behind - first frames. The small
      // 1e-9 absorbs rounding: 0.48 / 0.024 may come out a hair above 20, and ceil would then make
      // it 21.
      const long behind = static_cast<long>(std::ceil((start + length - c.grid.first) / d - 1e-9));
      const double first_time = c.grid.first + first * d;
      if (r == 0) placed = start == 0.0 ? first_time : 0.0;
      // Where the sound of the part's first picture lands against where the picture lands.
      const double error = (placed - (first_time - part_start)) - picture;
      // Take the first grid's second part at 1.96 s, with 20 frames or 0.48 s placed before it.
      // Starting with frame 82 at 1.968 s puts the sound 8 ms off, within the 12 ms allowed; frame
      // 81 at 1.944 s would put it 16 ms off.
      EXPECT_LE(std::abs(error), d / 2 + 1e-6) << "part " << r << " of grid " << c.grid.first << "/" << d;
      // Sound grows by whole frames, the picture by the exact length of the part. The remainder
      // carries into the next part, so the ranges must make up for it or the error would add up
      // from joint to joint.
      placed += (behind - first) * d;
      picture += part_length;
    }
  }
}

}  // namespace
}  // namespace bw
