// The encoder an MPEG-4 stream names and the quantiser its layer header sets,
// read from real encodes, and a re-encoded AVI piece made to name another.
#include "cutting/media/encoder_identity.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "frame/process.h"
#include "cutting/media/coded_pictures.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::ScratchDir;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A few pictures of moving content encoded with `words` into `path`.
void encode(const std::string& path, const std::vector<std::string>& words, int pictures = 2) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=s=176x144:r=25", "-frames:v", std::to_string(pictures)};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(path);
  const auto made = run_capture(argv, {.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(made && made->status == 0) << path << ": " << (made ? made->err : made.error);
}

std::array<int, 64> counting_from(int first) {
  std::array<int, 64> matrix{};
  for (int i = 0; i < 64; ++i) matrix[static_cast<std::size_t>(i)] = first + i;
  return matrix;
}

std::string matrix_words(const std::array<int, 64>& matrix) {
  std::string text;
  for (const int value : matrix) text += (text.empty() ? "" : ",") + std::to_string(value);
  return text;
}

TEST(EncoderIdentity, ReadsTheQuantiserOfTheLayerHeader) {
  ScratchDir dir;
  const std::string stream = dir / "one.m4v";
  encode(stream, {"-c:v", "mpeg4", "-f", "m4v"});
  EXPECT_EQ(vol_quantiser(read_all(stream)), (VolQuantiser{false, std::nullopt, std::nullopt}));
  encode(stream, {"-c:v", "mpeg4", "-mpeg_quant", "1", "-f", "m4v"});
  EXPECT_EQ(vol_quantiser(read_all(stream)), (VolQuantiser{true, std::nullopt, std::nullopt}));
  // Matrices of its own, given in raster order, stored in zigzag order: read back as given.
  const std::array<int, 64> intra = counting_from(8), inter = counting_from(16);
  encode(stream, {"-c:v", "mpeg4", "-mpeg_quant", "1", "-intra_matrix", matrix_words(intra), "-inter_matrix",
                  matrix_words(inter), "-f", "m4v"});
  EXPECT_EQ(vol_quantiser(read_all(stream)), (VolQuantiser{true, intra, inter}));
  // Xvid's layer header of version 2, with quarter-pel and the fields of global motion compensation in front.
  encode(stream, {"-c:v", "libxvid", "-mpeg_quant", "1", "-flags", "+qpel", "-gmc", "1", "-f", "m4v"});
  EXPECT_EQ(vol_quantiser(read_all(stream)), (VolQuantiser{true, std::nullopt, std::nullopt}));
  encode(stream, {"-c:v", "libxvid", "-flags", "+qpel", "-gmc", "1", "-f", "m4v"});
  EXPECT_EQ(vol_quantiser(read_all(stream)), (VolQuantiser{false, std::nullopt, std::nullopt}));
  encode(stream, {"-c:v", "libxvid", "-intra_matrix", matrix_words(intra), "-inter_matrix", matrix_words(inter),
                  "-f", "m4v"});
  EXPECT_EQ(vol_quantiser(read_all(stream)), (VolQuantiser{true, intra, inter}));
  EXPECT_EQ(vol_quantiser("no header"), std::nullopt);
}

TEST(EncoderIdentity, ReplacesTheUserDataBehindTheLayerHeader) {
  using namespace std::string_literals;
  const std::string vol = "\x00\x00\x01\x20\x08\x88"s, lavc = "\x00\x00\x01\xb2Lavc59.37.100"s;
  const std::string gov = "\x00\x00\x01\xb3\x00\x10"s, vop = "\x00\x00\x01\xb6\x10\x20"s;
  const std::string xvid = "\x00\x00\x01\xb2" "DivX503b1393p\x00\x00\x01\xb2XviD0069"s;
  EXPECT_EQ(vol_user_data(vol + lavc + gov + vop), lavc);
  EXPECT_EQ(with_vol_user_data(vol + lavc + gov + vop, xvid), vol + xvid + gov + vop);
  EXPECT_EQ(with_vol_user_data(vol + gov + vop, xvid), vol + xvid + gov + vop);
  EXPECT_EQ(with_vol_user_data(vol + lavc + vop, ""), vol + vop);
  // A picture without the stream's headers names nothing and stays as it is.
  EXPECT_EQ(vol_user_data(vop), std::nullopt);
  EXPECT_EQ(with_vol_user_data(vop, xvid), vop);
}

// A piece of ffmpeg's MPEG-4 encoder in an AVI made to name Xvid's encoder: its
// pictures and their index stay whole, only the headers' user data and the fourcc change.
TEST(EncoderIdentity, AnAviPieceNamesTheRecordingsEncoder) {
  ScratchDir dir;
  const std::string recording = dir / "recording.avi", piece = dir / "piece.avi";
  encode(recording, {"-c:v", "libxvid", "-vtag", "XVID", "-bf", "2", "-f", "avi"}, 30);
  encode(piece, {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "2", "-g", "10", "-f", "avi"}, 30);
  const auto start = avi_video_start(recording);
  ASSERT_TRUE(start);
  const auto identity = encoder_identity(*start);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->fourcc, "XVID");
  EXPECT_NE(identity->user_data.find("XviD"), std::string::npos);
  const auto before = coded_pictures(piece);
  ASSERT_TRUE(before) << before.error;
  ASSERT_EQ(encoder_identity(*avi_video_start(piece))->fourcc, "DX50");

  ASSERT_TRUE(give_encoder_identity(piece, *identity));
  EXPECT_EQ(encoder_identity(*avi_video_start(piece)), identity);
  const auto after = coded_pictures(piece);
  ASSERT_TRUE(after) << after.error;
  EXPECT_EQ(after->size(), before->size());
  EXPECT_TRUE(*after == *before);
  // Every key frame's headers name it: none of ffmpeg's own is left.
  EXPECT_EQ(read_all(piece).find("Lavc"), std::string::npos);
  const auto decoded = run_capture({"ffmpeg", "-v", "error", "-i", piece, "-f", "null", "-"},
                                   {.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->status, 0);
  EXPECT_EQ(decoded->err, "");
  EXPECT_EQ(test::count_video_frames(piece), 30);

  test::write_file(dir / "not.avi", "RIFF....AVI LIST");
  EXPECT_EQ(give_encoder_identity(dir / "not.avi", *identity).error,
            "Ein neu kodiertes Stück ließ sich nicht so kennzeichnen, dass ein Player die kopierten Bilder wie in der "
            "Aufnahme dekodiert (Kennung des Encoders der Aufnahme).");
}

// Sizes a broken AVI claims beyond its own bytes ask no memory: the start is not readable.
TEST(EncoderIdentity, AnAviClaimingMoreThanItHoldsHasNoVideoStart) {
  ScratchDir dir;
  const auto le32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
  };
  const std::string riff = "RIFF" + le32(0xFFFFFFF0) + "AVI ";
  test::write_file(dir / "header.avi", riff + "LIST" + le32(0xFFFFFFF0) + "hdrl" + std::string(64, '\0'));
  // With room for the program but not for 4 GiB, a read that took the size at its word would throw.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  rlimit small = before;
  small.rlim_cur = std::min<rlim_t>(before.rlim_cur, rlim_t{3} << 30);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &small), 0);
  bool readable = true;
  EXPECT_NO_THROW(readable = avi_video_start(dir / "header.avi").has_value());
  ::setrlimit(RLIMIT_AS, &before);
  EXPECT_FALSE(readable);
}

}  // namespace
}  // namespace bw
