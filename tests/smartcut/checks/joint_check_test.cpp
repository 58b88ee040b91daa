#include "smartcut/checks/joint_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/process.h"
#include "smartcut/checks/copy_check.h"
#include "smartcut/checks/cut_file_check.h"
#include "smartcut/steps/join.h"
#include "smartcut/plan/picture_times.h"
#include "support/support.h"

namespace bw {
namespace {

Piece encode(long start, long frames) { return {true, start, frames, "e"}; }
Piece copy(long first, long behind, long leading = 0) { return {false, first + 1, behind + 1, "c", leading}; }

// Key frames 0, 100 (an IDR picture), 200 and 300 (recovery points, whose recording
// is decoded from the key frame before).
const std::vector<CopyStart> KEYS{{0, 0}, {100, 0}, {200, 2, PictureOrderStart{8, 64, 4}},
                                  {300, 0, PictureOrderStart{4, 64, 4}}};

TEST(JointCheck, JointsOfAPlan) {
  const std::vector<PlannedPart> parts{
      // re-encoded head, copy from 100 up to 200 (stored 198), re-encoded tail
      {80, 230, {encode(80, 20), copy(100, 198), encode(198, 32)}},
      // a copy from 200 behind a head of two pieces, then a copy that goes on from it
      {150, 350, {encode(150, 40), encode(190, 10), copy(198, 298, 2), copy(298, 350)}},
      // re-encoded whole
      {360, 370, {encode(360, 10)}},
  };
  const std::vector<Joint> want{
      {0, 100, 0, 20, 0, 80},       // behind an IDR picture the packets tell the copy: the head alone
      {0, 230, 118, 32, 0, 198},    // the tail alone
      {1, 200, 150, 50, 100, 100},  // a recovery point: its first GOP, its recording from the key frame before
      {2, 370, 350, 10, 0, 360},
  };
  EXPECT_EQ(joints_of_plan(parts, KEYS), want);
  // Joints of re-encoded pictures alone are held by pieces, counted in the order of the join.
  const std::vector<std::vector<std::size_t>> held_by{{0}, {2}, {}, {7}};
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(pieces_of_joint(parts, want[k]), held_by[k]) << k;
  const std::vector<PlannedPart> two_piece_head{{60, 130, {encode(60, 30), encode(90, 10), copy(100, 130)}}};
  EXPECT_EQ(pieces_of_joint(two_piece_head, joints_of_plan(two_piece_head, KEYS).front()),
            (std::vector<std::size_t>{0, 1}));
  // A copy that opens the cut at a recovery point is looked at from the cut's start; at an IDR picture not at all.
  EXPECT_EQ(joints_of_plan({{200, 250, {copy(198, 250, 2)}}}, KEYS), (std::vector<Joint>{{0, 200, 0, 0, 50, 100}}));
  EXPECT_EQ(joints_of_plan({{100, 150, {copy(100, 150)}}}, KEYS), std::vector<Joint>{});
  // Re-encoded from an IDR picture on: its recording is decoded from there, nothing before; not so
  // from a recovery point, which may keep what came before it.
  EXPECT_EQ(joints_of_plan({{100, 130, {encode(100, 30)}}}, KEYS),
            (std::vector<Joint>{{0, 130, 0, 30, 0, 100, true}}));
  EXPECT_EQ(joints_of_plan({{300, 330, {encode(300, 30)}}}, KEYS),
            (std::vector<Joint>{{0, 330, 0, 30, 0, 300, false}}));
}

std::string flat(int value) { return std::string(THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT, static_cast<char>(value)); }

// A recording whose picture n shows a grey of 10 n, and hashes to n.
std::vector<DecodedPicture> recording(long first, long count) {
  std::vector<DecodedPicture> pictures;
  for (long n = first; n < first + count; ++n)
    pictures.push_back({static_cast<std::uint64_t>(n), flat(static_cast<int>(10 * n % 250))});
  return pictures;
}

TEST(JointCheck, ComparesCopiedPicturesExactlyAndReEncodedOnesByLikeness) {
  // Pictures 2..4 re-encoded (a grey one off), 5..9 copied; the recording decoded from 0.
  const Joint joint{0, 5, 40, 3, 5, SOURCE_SLACK};
  const std::vector<DecodedPicture> source = recording(0, 40);
  std::vector<DecodedPicture> right;
  for (long n = 2; n < 5; ++n) right.push_back({static_cast<std::uint64_t>(1000 + n), flat(static_cast<int>(10 * n + 1))});
  for (long n = 5; n < 10; ++n) right.push_back(source[static_cast<std::size_t>(n)]);

  struct Row {
    const char* name;
    std::vector<DecodedPicture> cut;
    bool copy_wrong;
    std::optional<long> wrong_picture;
  };
  std::vector<Row> rows{{"right", right, false, std::nullopt}};
  Row changed{"a copied picture differs", right, true, std::nullopt};
  changed.cut[6].hash = 999;
  rows.push_back(changed);
  Row shifted{"a re-encoded picture shows the next one", right, false, 3};
  shifted.cut[1].thumbnail = flat(40);
  rows.push_back(shifted);
  Row still{"a still scene: the next picture looks the same", right, false, std::nullopt};
  for (auto& picture : still.cut) picture.thumbnail = flat(7);
  std::vector<DecodedPicture> still_source = source;
  for (auto& picture : still_source) picture.thumbnail = flat(7);
  for (const Row& row : rows) {
    const JointFinding finding = compare_joint(row.cut, source, joint);
    EXPECT_EQ(finding.copy_wrong, row.copy_wrong) << row.name;
    EXPECT_EQ(finding.wrong_picture, row.wrong_picture) << row.name;
  }
  const JointFinding in_still = compare_joint(still.cut, still_source, joint);
  EXPECT_FALSE(in_still.wrong_picture);
}

TEST(JointCheck, StretchesThatFollowOnEachOtherAreDecodedInOneRun) {
  // A part's re-encoded tail with the next part's head right behind it; then a joint further on.
  const std::vector<Joint> joints{{0, 100, 0, 20, 30, 80}, {0, 230, 50, 32, 0, 198}, {1, 300, 82, 18, 40, 250},
                                  {1, 400, 200, 10, 0, 390}};
  EXPECT_EQ(cut_windows(joints), (std::vector<CutWindow>{{0, 3}, {3, 1}}));
}

// The cut's decode begins at the picture asked for, wherever that lies: at a key
// frame (the seek aims behind it, past ffmpeg's allowance for reordered pictures,
// so that no GOP before it is decoded), at a key frame with another close behind
// it, between key frames. Checked against one decode of the whole file.
TEST(CutDecode, BeginsAtThePictureAskedFor) {
  test::ScratchDir dir;
  // Grain, B-frames, a key frame every 50 pictures and one forced close behind the second.
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=7", "-vf",
                  "noise=alls=40:allf=t", "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "50",
                  "-x264-params", "scenecut=0", "-force_key_frames", "expr:eq(n,52)", dir / "made.mp4"});
  test::run_tool({"mkvmerge", "-q", "-o", dir / "cut.mkv", dir / "made.mp4"});
  const auto census = census_of_matroska(dir / "cut.mkv");
  ASSERT_TRUE(census) << census.error;
  const CutDecoding decoding = cut_decoding("ffmpeg", dir / "cut.mkv", *census, 25);

  const auto probed = run_capture({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                   "packet=pts_time,flags", "-of", "csv=p=0", dir / "cut.mkv"},
                                  {.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(probed && probed->status == 0);
  std::vector<double> keys;
  for (const std::string& line : test::split_lines(probed->out))
    if (line.find(",K") != std::string::npos) keys.push_back(std::stod(line));
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(decoding.key_times.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(decoding.key_times[i], keys[i], 1e-6);
  ASSERT_GE(keys.size(), 4u);
  ASSERT_NEAR(keys[2] - keys[1], 0.08, 1e-6) << "the forced key frame";

  const DecodedWindow whole = std::move(decode_windows({cut_decode_command(decoding, 0, 175)}).front());
  ASSERT_TRUE(whole && whole->size() == 175u);
  const long after_close_key = std::lround(keys[3] * 25);
  // Where no key frame follows closely, the seek aims past ffmpeg's allowance for reordered pictures.
  const auto aim_past_allowance = [&decoding](long start) {
    const auto command = cut_decode_command(decoding, start, 20);
    const auto seek = std::find(command.begin(), command.end(), "-ss");
    if (seek == command.end() || seek + 1 == command.end()) return false;
    const std::string& aim = *(seek + 1);  // HH:MM:SS.ffffff
    const double seconds = std::stod(aim.substr(0, 2)) * 3600 + std::stod(aim.substr(3, 2)) * 60 + std::stod(aim.substr(6));
    return seconds > decoding.cut_time(start) + 3.0 / 23;
  };
  EXPECT_TRUE(aim_past_allowance(after_close_key));
  EXPECT_TRUE(aim_past_allowance(77));
  EXPECT_FALSE(aim_past_allowance(50));
  EXPECT_FALSE(aim_past_allowance(149));
  for (const long start : {50L, 52L, after_close_key, 77L, 149L}) {
    const auto command = cut_decode_command(decoding, start, 20);
    const DecodedWindow window = std::move(decode_windows({command}).front());
    ASSERT_TRUE(window && window->size() == 20u) << start;
    for (std::size_t i = 0; i < 20; ++i)
      EXPECT_EQ((*window)[i].hash, (*whole)[static_cast<std::size_t>(start) + i].hash) << start << "+" << i;
  }
}

// The recording's stretches decoded beside a join (several through one decoder)
// are the same pictures as each decoded on its own, in the order of the joints,
// also where one runs past the recording's end and comes up short.
TEST(SourceWindows, StretchesDecodedTogetherAreEachStretchsOwnPictures) {
  test::ScratchDir dir;
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=7", "-vf",
                  "noise=alls=40:allf=t", "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "50",
                  dir / "source.mp4"});
  const SourceDecoding decoding{"ffmpeg", dir / "source.mp4", [](long picture) { return picture / 25.0; }};
  // Decoded from two pictures before `source_from` to two behind the copied ones; the last runs past picture 174.
  const std::vector<Joint> joints{{0, 20, 0, 10, 0, 10},  {0, 60, 0, 12, 0, 48},  {1, 120, 0, 20, 10, 100},
                                  {1, 150, 0, 8, 0, 142}, {2, 174, 0, 10, 0, 164}};
  const std::vector<long> sizes{14, 16, 34, 12, 13};
  const std::vector<long> firsts{8, 46, 98, 140, 162};

  std::vector<std::string> whole_decode{"ffmpeg", "-nostdin", "-v", "error", "-i", dir / "source.mp4", "-vf", LUMA_FILTER};
  for (const std::string& word : luma_output_options()) whole_decode.push_back(word);
  const DecodedWindow whole = std::move(decode_windows({whole_decode}).front());
  ASSERT_TRUE(whole && whole->size() == 175u);

  SourceWindows together(decoding, joints);
  together.decode_rest_meanwhile();
  const std::vector<DecodedWindow> beside_the_join = together.take(false);
  SourceWindows in_turn(decoding, joints);
  const std::vector<DecodedWindow> one_decoder = in_turn.take(true);
  SourceWindows alone(decoding, joints);
  for (std::size_t k = 0; k < joints.size(); ++k) alone.decode_next();
  const std::vector<DecodedWindow> each_alone = alone.take(true);

  for (const auto* windows : {&beside_the_join, &one_decoder, &each_alone}) {
    ASSERT_EQ(windows->size(), joints.size());
    for (std::size_t k = 0; k < joints.size(); ++k) {
      const DecodedWindow& window = (*windows)[k];
      ASSERT_TRUE(window && static_cast<long>(window->size()) == sizes[k]) << k;
      for (std::size_t i = 0; i < window->size(); ++i)
        EXPECT_EQ((*window)[i].hash, (*whole)[static_cast<std::size_t>(firsts[k]) + i].hash) << k << "+" << i;
    }
  }
}

// A joint of re-encoded pictures alone: the pieces' own pictures are taken for
// the cut's only where its packets prove the pieces held as they are; otherwise
// the cut itself is decoded.
TEST(CheckJoints, PiecePicturesStandForTheCutOnlyWhereProven) {
  test::ScratchDir dir;
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=4", "-vf",
                  "noise=alls=40:allf=t", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", dir / "source.mp4"});
  // The cut re-encodes pictures 20 to 49; a wrong piece holds 23 to 52.
  const auto encode = [&dir](long first, const std::string& name) {
    test::run_tool({"ffmpeg", "-v", "error", "-y", "-i", dir / "source.mp4", "-vf",
                    "select=between(n\\," + std::to_string(first) + "\\," + std::to_string(first + 29) +
                        "),setpts=N/25/TB",
                    "-c:v", "libx264", "-preset", "veryfast", dir / name});
    const auto census = census_of_matroska(dir / name);
    EXPECT_TRUE(census) << census.error;
    return census ? cut_decoding("ffmpeg", dir / name, *census, 25) : CutDecoding{};
  };
  const CutDecoding cut = encode(20, "cut.mkv");
  const CutDecoding wrong = encode(23, "wrong.mkv");
  const DecodedWindow wrong_pictures = std::move(decode_windows({cut_decode_command(wrong, 0, 30)}).front());
  ASSERT_TRUE(wrong_pictures && wrong_pictures->size() == 30u);
  const Joint joint{0, 50, 0, 30, 0, 20};
  for (const bool proven : {false, true}) {
    SCOPED_TRACE(proven);
    SourceWindows sources({"ffmpeg", dir / "source.mp4", [](long picture) { return picture / 25.0; }}, {joint});
    const JointVerdict verdict = check_joints(cut, sources, {PieceDecode{{0}, wrong_pictures}},
                                              [proven] { return std::vector<bool>{proven}; });
    EXPECT_TRUE(verdict.wrong_copies.empty());
    if (proven) {
      ASSERT_TRUE(verdict.wrong_picture);
      EXPECT_EQ(verdict.wrong_picture->second, 20);
    } else {
      EXPECT_FALSE(verdict.wrong_picture) << verdict.wrong_picture->second;
    }
  }
}

// ffmpeg's grey pictures as YUV4MPEG: a header, then each picture behind its frame line.
std::string luma_stream(const std::vector<std::string>& planes, int width, int height, const char* colour = "mono") {
  std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 Ip A1:1 C" +
                       colour + "\n";
  for (const std::string& plane : planes) stream += "FRAME\n" + plane;
  return stream;
}

TEST(LumaReader, ReadsPicturesFedInPiecesOfAnySize) {
  // 64 x 36: each cell of the small picture is 2 x 2 pixels.
  std::string dark(64 * 36, '\x10');
  std::string split = dark;
  for (int y = 0; y < 36; ++y)
    for (int x = 32; x < 64; ++x) split[static_cast<std::size_t>(y * 64 + x)] = static_cast<char>(x % 2 ? 200 : 100);
  const std::string stream = luma_stream({dark, split, dark}, 64, 36);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
    LumaReader reader;
    for (std::size_t at = 0; at < stream.size(); at += piece) reader.feed(std::string_view(stream).substr(at, piece));
    ASSERT_FALSE(reader.failed()) << piece;
    const auto& pictures = reader.pictures();
    ASSERT_EQ(pictures.size(), 3u) << piece;
    EXPECT_EQ(pictures[0].hash, pictures[2].hash);
    EXPECT_NE(pictures[0].hash, pictures[1].hash);
    ASSERT_EQ(pictures[1].thumbnail.size(), static_cast<std::size_t>(THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT));
    EXPECT_EQ(static_cast<unsigned char>(pictures[1].thumbnail[0]), 0x10);
    EXPECT_EQ(static_cast<unsigned char>(pictures[1].thumbnail[THUMBNAIL_WIDTH - 1]), 150);  // the mean of its cell
  }
  // A picture cut short is none; pictures in colour, or no header, are not what was asked for.
  LumaReader short_one;
  short_one.feed(stream.substr(0, stream.size() - 1));
  EXPECT_EQ(short_one.pictures().size(), 2u);
  for (const std::string& wrong : {luma_stream({dark}, 64, 36, "420jpeg"), std::string("FRAME\n") + dark}) {
    LumaReader reader;
    reader.feed(wrong);
    EXPECT_TRUE(reader.failed());
  }
}

TEST(CopyCheck, FindsTheFirstPieceNotHeld) {
  // Source packets 0..9, one picture each; a copy of packets 4..7 whose picture 5 is a leading one.
  std::vector<CodedPicture> source;
  for (std::size_t p = 0; p < 10; ++p) source.push_back({p, 100 + p});
  const Piece piece{false, 5, 9, "c", 1};
  EXPECT_EQ(copied_pictures(source, piece, true), (std::vector<std::uint64_t>{104, 106, 107}));
  EXPECT_EQ(copied_pictures(source, piece, false), (std::vector<std::uint64_t>{104, 105, 106, 107}));

  const std::vector<PieceContent> pieces{{0, false, {1, 2}}, {0, true, {104, 106, 107}}, {1, false, {3}}};
  const auto cut = [](std::vector<std::uint64_t> hashes) {
    std::vector<CodedPicture> pictures;
    for (std::size_t i = 0; i < hashes.size(); ++i) pictures.push_back({i, hashes[i]});
    return pictures;
  };
  EXPECT_EQ(first_piece_not_held(cut({1, 2, 104, 106, 107, 3}), pieces), std::nullopt);
  EXPECT_EQ(first_piece_not_held(cut({1, 2, 105, 106, 107, 3}), pieces), 1u);    // another picture copied
  EXPECT_EQ(first_piece_not_held(cut({1, 2, 104, 106, 107}), pieces), 2u);       // a piece missing
  EXPECT_EQ(first_piece_not_held(cut({1, 2, 104, 106, 107, 3, 3}), pieces), 3u);  // more than the pieces
}

TEST(CopyCheck, ReEncodedPiecesDecodeAsTheirOwnOnlyWithTheirSetsHeld) {
  // Two sequence and two picture parameter sets, each pair under id 0.
  const std::string sps_a("\x67\x64\x00\x1f\x80", 5), sps_b("\x67\x64\x00\x28\x80", 5);
  const std::string pps_a("\x68\xc0", 2), pps_b("\x68\xc8", 2);
  const auto sets = [](const std::string& sps, const std::string& pps) {
    ParameterSets held;
    EXPECT_TRUE(add_parameter_set(held, sps) && add_parameter_set(held, pps));
    return held;
  };
  using Stored = std::vector<std::vector<std::string>>;  // in front of each picture
  struct Row {
    const char* name;
    std::optional<ParameterSets> cut_codec;
    Stored cut;  // a copy of two pictures, then the re-encoded piece's two
    std::optional<ParameterSets> piece_start;
    Stored piece;
    bool as_own;
  };
  const std::vector<Row> table{
      {"its own sets in-band", sets(sps_a, pps_a), {{}, {}, {sps_b, pps_b}, {}}, sets(sps_b, pps_b), {{sps_b, pps_b}, {}},
       true},
      {"its in-band sets lost", sets(sps_a, pps_a), {{}, {}, {}, {}}, sets(sps_b, pps_b), {{sps_b, pps_b}, {}}, false},
      {"the cut's codec data", sets(sps_a, pps_a), {{}, {}, {}, {}}, sets(sps_a, pps_a), {{}, {}}, true},
      {"other sets in-band before it", sets(sps_a, pps_a), {{sps_b, pps_b}, {}, {}, {}}, sets(sps_a, pps_a), {{}, {}},
       false},
      {"other sets in-band within it", sets(sps_a, pps_a), {{}, {}, {}, {sps_b}}, sets(sps_a, pps_a), {{}, {}}, false},
      {"a seek to it finds other sets", sets(sps_b, pps_b), {{sps_a, pps_a}, {}, {}, {}}, sets(sps_a, pps_a), {{}, {}},
       false},
      {"the cut's codec data unread", std::nullopt, {{}, {}, {sps_b, pps_b}, {}}, sets(sps_b, pps_b),
       {{sps_b, pps_b}, {}}, false},
      {"the piece's sets unread", sets(sps_a, pps_a), {{}, {}, {sps_b, pps_b}, {}}, std::nullopt, {{sps_b, pps_b}, {}},
       false},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    CodedVideo cut{{}, row.cut_codec};
    for (std::size_t i = 0; i < row.cut.size(); ++i) cut.pictures.push_back({i, 10 + i, row.cut[i]});
    const std::vector<PieceContent> pieces{{0, true, {10, 11}, std::nullopt, {}},
                                           {0, false, {12, 13}, row.piece_start, row.piece}};
    EXPECT_EQ(pieces_decoding_as_own(cut, pieces), (std::vector<bool>{false, row.as_own}));
  }
}

TEST(PictureTimes, FramesAndSecondsByThePicturesOwnTimes) {
  // 25 a second, pictures 5 to 7 dropped while the times ran on: picture 5 at 0.32 s.
  std::vector<double> times;
  for (int n = 0; n < 12; ++n) times.push_back((n < 5 ? n : n + 3) * 0.04);
  const PictureTimes gap(times, {25, 1});
  EXPECT_FALSE(gap.evenly_spaced());
  EXPECT_TRUE(gap.increasing());
  EXPECT_TRUE(PictureTimes({0, 0.04, 0.08}, {25, 1}).evenly_spaced());
  EXPECT_FALSE(PictureTimes({0, 0.04, 0.04}, {25, 1}).increasing());

  EXPECT_NEAR(gap.time_of(5), 0.32, 1e-9);
  EXPECT_NEAR(gap.time_of(13), 0.64, 1e-9);  // behind the last listed, by the rate
  EXPECT_EQ(gap.picture_at(0.32), 5);
  EXPECT_EQ(gap.picture_at(0.30), 4);  // the last picture before the gap is shown until then
  EXPECT_EQ(gap.picture_at(0.3199999), 5);
  EXPECT_NEAR(gap.gap_before(5), 0.12, 1e-9);
  // A part's seconds end a frame behind its last picture.
  const auto seconds = gap.seconds_of({{3, 4}});
  ASSERT_EQ(seconds.size(), 1u);
  EXPECT_NEAR(seconds[0].first, 0.12, 1e-9);
  EXPECT_NEAR(seconds[0].second, 0.28, 1e-9);  // pictures 3..6: 0.12 to 0.36 + 0.04
  EXPECT_EQ(gap.frames_of({{0.32, 0.08}}), (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 2}}));
  EXPECT_TRUE(gap.agree({{3, 4}}, {{0.12, 0.28}}));
  EXPECT_FALSE(gap.agree({{3, 4}}, {{0.12, 0.16}}));  // the seconds of the rate alone
  // The piece that begins behind the gap is joined that much later; the first of a part never is.
  const std::vector<PlannedPart> parts{{0, 12, {encode(0, 5), encode(5, 7)}}, {5, 8, {encode(5, 3)}}};
  EXPECT_EQ(piece_delays_ms(parts, gap), (std::vector<long>{0, 120, 0}));
}

// A recording with periodic intra refresh: a decode that begins at a recovery
// point shows no whole picture for a while, so the recording's stretches behind
// one are decoded from the copy start before it; they are its own pictures.
TEST(SourceWindows, StretchesBehindRefreshPointsAreDecodedWhole) {
  test::ScratchDir dir;
  // Two halves, each from an IDR picture (0 and 150), recovery points about every 50 pictures behind.
  std::string list;
  for (const char* half : {"0", "6"}) {
    const std::string file = dir / (std::string("half") + half + ".mp4");
    test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=12",
                    "-ss", half, "-t", "6", "-vf", "noise=alls=40:allf=t", "-c:v", "libx264", "-preset", "veryfast",
                    "-x264-params", "intra-refresh=1:keyint=50:scenecut=0", file});
    list += "file '" + file + "'\n";
  }
  test::write_file(dir / "halves.txt", list);
  test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", dir / "halves.txt", "-c", "copy",
                  dir / "source.mp4"});
  const std::vector<CopyStart> keys{{0, 0}, {150, 0}};
  const std::vector<long> refresh{50, 100, 200, 250};  // each at or a few pictures before the real one
  const SourceDecoding decoding{"ffmpeg", dir / "source.mp4", [](long picture) { return picture / 25.0; },
                                [&](long picture) { return whole_decode_start(keys, refresh, picture); }};
  // Pictures right behind recovery points (from the start, from the IDR picture at 150), and behind an IDR picture.
  const std::vector<Joint> joints{{0, 76, 0, 20, 0, 56}, {1, 226, 0, 20, 0, 206}, {2, 190, 0, 10, 0, 180}};
  std::vector<std::string> whole_decode{"ffmpeg", "-nostdin", "-v", "error", "-i", dir / "source.mp4", "-vf",
                                        LUMA_FILTER};
  for (const std::string& word : luma_output_options()) whole_decode.push_back(word);
  const DecodedWindow whole = std::move(decode_windows({whole_decode}).front());
  ASSERT_TRUE(whole && whole->size() == 300u);
  for (const bool one_at_a_time : {false, true}) {
    SourceWindows windows(decoding, joints);
    const std::vector<DecodedWindow> decoded = windows.take(one_at_a_time);
    ASSERT_EQ(decoded.size(), joints.size());
    for (std::size_t k = 0; k < joints.size(); ++k) {
      const long first = joints[k].source_from - SOURCE_SLACK;
      ASSERT_TRUE(decoded[k] && static_cast<long>(decoded[k]->size()) == joints[k].copy_key - first + SOURCE_SLACK)
          << k;
      for (std::size_t i = 0; i < decoded[k]->size(); ++i)
        EXPECT_EQ((*decoded[k])[i].hash, (*whole)[static_cast<std::size_t>(first) + i].hash) << k << "+" << i;
    }
  }
}

// Every kept picture of the cut in the shape of the recording's picture it shows:
// the first that differs is named with its part.
TEST(FirstPictureShapedOtherwise, NamesThePictureOfTheRecording) {
  const PictureShape narrow{16, 15, false, false}, wide{64, 45, false, false};
  const std::vector<ShapeFrom> shapes{{0, narrow}, {12, wide}};
  const auto cut = [](std::vector<std::optional<PictureShape>> shaped) {
    std::vector<CodedPicture> pictures;
    for (const auto& shape : shaped) pictures.push_back({pictures.size(), 0, {}, shape});
    return pictures;
  };
  const std::vector<std::pair<std::int64_t, std::int64_t>> parts{{2, 2}, {10, 4}};
  EXPECT_EQ(first_picture_shaped_otherwise(cut({narrow, narrow, narrow, narrow, wide, wide}), parts, shapes),
            std::nullopt);
  EXPECT_EQ(first_picture_shaped_otherwise(cut({narrow, narrow, narrow, narrow, narrow, wide}), parts, shapes),
            "In Teil 2 würde ein Player Bild 12 der Aufnahme anders darstellen als dort (geschnittene Datei: 16:15, "
            "Vollbilder; Aufnahme: 64:45, Vollbilder).");
  EXPECT_EQ(first_picture_shaped_otherwise(cut({narrow, std::nullopt, narrow, narrow, wide, wide}), parts, shapes),
            "In Teil 1 würde ein Player Bild 3 der Aufnahme anders darstellen als dort (geschnittene Datei: "
            "unlesbares Bild; Aufnahme: 16:15, Vollbilder).");
  // Where the recording's shapes are unknown there is nothing to compare.
  EXPECT_EQ(first_picture_shaped_otherwise(cut({wide, wide}), parts, {}), std::nullopt);
}

// A header line longer than any ffmpeg writes fails the read however the pipe splits
// it, and one that claims pictures no video has takes no memory for them.
TEST(LumaReader, RefusesHeadersNoDecodeWrites) {
  std::string long_header = "YUV4MPEG2 W64 H36 F25:1 Ip A1:1 Cmono X" + std::string(5000, 'a') + "\n";
  const std::string stream = long_header + "FRAME\n" + std::string(64 * 36, '\x10');
  for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, stream.size()}) {
    LumaReader reader;
    for (std::size_t at = 0; at < stream.size(); at += piece) reader.feed(std::string_view(stream).substr(at, piece));
    EXPECT_TRUE(reader.failed()) << piece;
    EXPECT_TRUE(reader.pictures().empty()) << piece;
  }
  for (const char* sides : {"W2000000000 H2000000000", "W99999999999999999999 H36", "W64 H16385", "W-64 H36"}) {
    LumaReader reader;
    reader.feed(std::string("YUV4MPEG2 ") + sides + " F25:1 Cmono\nFRAME\n" + std::string(64 * 36, '\x10'));
    EXPECT_TRUE(reader.failed()) << sides;
  }
}

}  // namespace
}  // namespace bw
