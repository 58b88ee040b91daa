#include "cutting/media/h264_headers.h"

#include <gtest/gtest.h>

#include <climits>

#include "cutting/media/bit_reader.h"

namespace bw {
namespace {

// x264 numbers a piece's pictures 0, 2, 4, ...; a key frame's order after the
// piece is read against the piece's last reference picture, which may be its
// last shown picture or one of the B-frames in front of it. Behind that come
// the reference pictures a decoder invents for the frame_num gap, 2 apart.
TEST(ReencodedPieceFits, WhereTheKeyFrameFollowsEveryPictureOfThePiece) {
  struct Row {
    long length;
    unsigned lsb;
    unsigned reference_frames;
    bool fits;
  };
  const Row table[] = {
      {1, 8, 0, true},     // 0, then 8
      {1, 40, 0, false},   // 40 lies more than half a window ahead of 0: read as 40 - 64
      {8, 40, 0, false},   // a last reference at 6 still reads 40 as -24
      {9, 40, 0, true},    // 16 down to 8: 40 follows
      {20, 40, 0, true},   // up to 38
      {21, 40, 0, false},  // the piece's own picture 40 is the key frame's count
      {28, 16, 0, false},  // 46 to 54: 16 is read as 16, before them
      {29, 16, 0, true},   // 48 to 56: 16 is read as 16 + 64
      {32, 16, 0, true},
      {33, 16, 0, false},  // the piece's order would run past the window
      {0, 16, 0, false},
      // Invented pictures up to the last shown picture + 2 x reference_frames.
      {16, 40, 4, true},    // up to 30, invented up to 38
      {17, 40, 0, true},    // up to 32
      {17, 40, 4, false},   // invented up to 40
      {9, 40, 16, false},   // invented up to 48: 40 would have to lie more than half a window ahead
      {29, 16, 11, true},   // 80 after invented ones up to 78
      {29, 16, 12, false},  // invented up to 80
      // What no reader gives: nothing undefined either.
      {LONG_MAX, 8, 0, false},
      {2, 8, UINT_MAX, false},
      {2, 70, 0, false},
  };
  for (const Row& row : table)
    EXPECT_EQ(reencoded_piece_fits(row.length, PictureOrderStart{row.lsb, 64, row.reference_frames}), row.fits)
        << row.length << " pictures before " << row.lsb << " with " << row.reference_frames << " reference frames";
}

// Writes fields as an H.264 encoder does.
class BitWriter {
 public:
  BitWriter& u(int count, unsigned long long value) {
    for (int i = count; i-- > 0;) bits_.push_back((value >> i) & 1);
    return *this;
  }
  BitWriter& ue(unsigned long long value) {
    int length = 0;
    while ((value + 1) >> (length + 1)) ++length;
    return u(length, 0).u(length + 1, value + 1);
  }
  BitWriter& se(long long value) { return ue(value > 0 ? 2 * value - 1 : -2 * value); }
  // The bits, a stop bit and zeros up to a whole byte.
  std::string bytes() const {
    std::vector<bool> bits = bits_;
    bits.push_back(true);
    while (bits.size() % 8) bits.push_back(false);
    std::string out;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
      unsigned byte = 0;
      for (std::size_t i = 0; i < 8; ++i) byte = byte << 1 | bits[at + i];
      out.push_back(static_cast<char>(byte));
    }
    return out;
  }
  // A NAL unit behind its header byte, with emulation prevention bytes.
  std::string nal(unsigned char header) const {
    std::string out(1, static_cast<char>(header));
    int zeros = 0;
    for (const char byte : bytes()) {
      if (zeros >= 2 && static_cast<unsigned char>(byte) <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

TEST(BitReader, RefusesWhatLiesOutsideItsRange) {
  const std::string codes = BitWriter().ue(0xFFFFFFFEull).ue(0xFFFFFFFFull).bytes();
  BitReader exp_golomb(codes);
  EXPECT_EQ(exp_golomb.ue(), 0xFFFFFFFEu);  // 31 leading zeros
  EXPECT_EQ(exp_golomb.ue(), std::nullopt);  // 32: beyond 32 bits
  const std::string deltas = BitWriter().se(127).se(-128).se(128).se(-129).ue(13).bytes();
  BitReader signed_codes(deltas);
  EXPECT_EQ(signed_codes.se(-128, 127), 127);
  EXPECT_EQ(signed_codes.se(-128, 127), -128);
  EXPECT_EQ(signed_codes.se(-128, 127), std::nullopt);
  EXPECT_EQ(signed_codes.se(-128, 127), std::nullopt);
  EXPECT_EQ(signed_codes.ue(12), std::nullopt);
  const std::string ones(8, '\xFF');
  BitReader wide(ones);
  EXPECT_EQ(wide.bits(33), std::nullopt);
  EXPECT_EQ(wide.bits(-1), std::nullopt);
  EXPECT_EQ(wide.bits(32), 0xFFFFFFFFu);
}

// The headers of one picture, each field as written; the defaults make a key
// frame with a recovery point whose order starts at 36 in a window of 64.
struct Headers {
  bool idr = false;
  unsigned profile = 100;
  unsigned long long sps_id = 0;
  unsigned long long chroma_format = 1;
  unsigned long long bit_depth = 0;  // of luma and chroma, minus 8
  std::optional<long long> delta_scale = std::nullopt;  // the first of a scaling list
  unsigned long long frame_num_bits = 0;  // minus 4
  unsigned long long order_type = 0;
  unsigned long long order_lsb_bits = 2;  // minus 4
  unsigned long long reference_frames = 4;
  bool frames_only = true;
  unsigned long long pps_sps_id = 0;
  unsigned long long first_mb = 0;
  unsigned long long slice_type = 7;
  unsigned long long slice_pps_id = 0;
  unsigned colour_plane = 0;
  bool field = false;
  unsigned long long lsb = 36;
  bool recovery_point = true;
  unsigned long long recovery_frames = 0;
  unsigned slice_group_change = 0;
  unsigned sei_size_beyond = 0;  // bytes the recovery point's size claims past the unit
};

std::string sps_of(const Headers& h) {
  BitWriter sps;
  sps.u(8, h.profile).u(8, 0).u(8, 40).ue(h.sps_id);
  if (h.profile == 100) {
    sps.ue(h.chroma_format);
    if (h.chroma_format == 3) sps.u(1, 1);  // separate colour planes
    sps.ue(h.bit_depth).ue(h.bit_depth).u(1, 0).u(1, h.delta_scale.has_value());
    for (int i = 0; h.delta_scale && i < (h.chroma_format == 3 ? 12 : 8); ++i) {
      sps.u(1, i == 0);
      if (i != 0) continue;
      sps.se(*h.delta_scale);
      if ((8 + *h.delta_scale) % 256 != 0)
        for (int j = 1; j < 16; ++j) sps.se(0);
    }
  }
  sps.ue(h.frame_num_bits).ue(h.order_type);
  if (h.order_type == 0) sps.ue(h.order_lsb_bits);
  if (h.order_type == 1) sps.u(1, 0).se(0).se(0).ue(1).se(2);
  sps.ue(h.reference_frames).u(1, 0).ue(19).ue(14).u(1, h.frames_only);
  if (!h.frames_only) sps.u(1, 0);
  return sps.u(1, 1).u(1, 0).u(1, 0).nal(0x67);  // direct 8x8, no cropping, no VUI
}

std::string sei_of(const Headers& h) {
  const std::string message = BitWriter().ue(h.recovery_frames).u(1, 1).u(1, 0).u(2, h.slice_group_change).bytes();
  return std::string("\x06\x06", 2) + static_cast<char>(message.size() + h.sei_size_beyond) + message + "\x80";
}

std::string slice_of(const Headers& h) {
  BitWriter slice;
  slice.ue(h.first_mb).ue(h.slice_type).ue(h.slice_pps_id);
  if (h.chroma_format == 3) slice.u(2, h.colour_plane);
  slice.u(static_cast<int>(h.frame_num_bits + 4), h.idr ? 0 : 5);
  if (!h.frames_only) slice.u(1, h.field).u(h.field ? 1 : 0, 0);
  if (h.idr) slice.ue(0);
  if (h.order_type == 0) slice.u(static_cast<int>(h.order_lsb_bits + 4), h.lsb);
  return slice.ue(0).nal(h.idr ? 0x65 : 0x61);
}

// Start codes and the units of the picture: its SPS, PPS, recovery point and slice.
std::string picture_of(const Headers& h) {
  // Ids, then CABAC, one slice group, one reference each, no weights, QP offsets 0, deblocking control.
  const std::string pps =
      BitWriter().ue(0).ue(h.pps_sps_id).u(1, 1).u(1, 0).ue(0).ue(0).ue(0).u(3, 0).se(0).se(0).se(0).u(3, 4).nal(0x68);
  std::string stream;
  for (const std::string& nal : {sps_of(h), pps, h.recovery_point ? sei_of(h) : std::string(), slice_of(h)})
    if (!nal.empty()) stream += std::string("\0\0\0\1", 4) + nal;
  return stream;
}

// Each picture follows an IDR picture with good headers: its own sets replace those
// the decoder holds, so a set out of range is no copy start even where one was in range before.
TEST(KeyPicturesOfStream, OnlyWhereEveryHeaderIsInRange) {
  struct Row {
    const char* name;
    Headers headers;
    KeyPicture key;
  };
  const KeyPicture none{};
  const KeyPicture refresh{false, std::nullopt, true};
  // The slices are frame 5 in a window of 16.
  const auto at = [](unsigned lsb, unsigned window = 64, unsigned reference_frames = 4, unsigned frame_nums = 16) {
    return KeyPicture{false, PictureOrderStart{lsb, window, reference_frames, 5, frame_nums}};
  };
  const Row table[] = {
      {"recovery point", {}, at(36)},
      {"main profile", {.profile = 77}, at(36)},
      {"IDR picture", {.idr = true, .recovery_point = false}, KeyPicture{true, std::nullopt}},
      {"scaling list", {.delta_scale = 127}, at(36)},
      {"scaling list ends", {.delta_scale = -8}, at(36)},
      {"4:4:4 in colour planes", {.chroma_format = 3, .colour_plane = 2}, at(36)},
      {"widest fields",
       {.bit_depth = 6, .frame_num_bits = 12, .order_lsb_bits = 12, .reference_frames = 16, .lsb = 40000,
        .recovery_frames = 0},
       at(40000, 65536, 16, 65536)},
      {"frame of a field stream", {.frames_only = false}, at(36)},
      {"no reference frames", {.reference_frames = 0}, at(36, 64, 0)},
      // Not a start, though every field is in range.
      {"no recovery point", {.recovery_point = false}, none},
      {"field picture", {.frames_only = false, .field = true}, none},
      {"order counted otherwise", {.order_type = 1}, none},
      {"order counted from frame_num", {.order_type = 2}, none},
      // Out of range.
      {"SPS id", {.sps_id = 32, .pps_sps_id = 32}, none},
      {"PPS id", {.slice_pps_id = 256}, none},
      {"chroma_format_idc", {.chroma_format = 4}, none},
      {"bit depth", {.bit_depth = 7}, none},
      {"scale delta above", {.delta_scale = 128}, none},
      {"scale delta below", {.delta_scale = -129}, none},
      {"scale delta of 31 bits", {.delta_scale = INT_MAX}, none},
      {"log2_max_frame_num_minus4", {.frame_num_bits = 13}, none},
      {"pic_order_cnt_type", {.order_type = 3}, none},
      {"log2_max_pic_order_cnt_lsb_minus4", {.order_lsb_bits = 13}, none},
      {"log2_max_pic_order_cnt_lsb_minus4 of 28", {.order_lsb_bits = 28}, none},
      {"max_num_ref_frames", {.reference_frames = 17}, none},
      {"slice type", {.slice_type = 10}, none},
      {"colour plane", {.chroma_format = 3, .colour_plane = 3}, none},
      {"Exp-Golomb code beyond 32 bits", {.first_mb = 0xFFFFFFFFull}, none},
      {"recovery_frame_cnt", {.frame_num_bits = 0, .recovery_frames = 16}, none},
      {"changing_slice_group_idc", {.slice_group_change = 3}, none},
      {"SEI message past the unit", {.sei_size_beyond = 1}, none},
      {"IDR picture with an SPS out of range", {.idr = true, .order_lsb_bits = 28, .recovery_point = false}, none},
      // Pictures whole only frames later (periodic intra refresh): no start, whatever else they hold.
      {"recovery point of a refresh", {.frame_num_bits = 2, .slice_type = 5, .recovery_frames = 46}, refresh},
      {"refresh of the widest recovery_frame_cnt", {.frame_num_bits = 12, .recovery_frames = 65535}, refresh},
      {"refresh counted from frame_num", {.order_type = 2, .recovery_frames = 9}, refresh},
      {"refresh of an I-picture", {.recovery_frames = 1}, refresh},
  };
  const std::string idr = picture_of(Headers{.idr = true, .recovery_point = false});
  for (const Row& row : table) {
    const std::vector<KeyPicture> keys = key_pictures_of_stream(idr + picture_of(row.headers));
    ASSERT_EQ(keys.size(), 2u) << row.name;
    EXPECT_EQ(keys[0], (KeyPicture{true, std::nullopt})) << row.name;
    EXPECT_EQ(keys[1], row.key) << row.name;
  }
}

// A picture's shape comes from its SPS (the aspect of its VUI, whether fields are
// coded) and its slice (which field comes first); an SPS of other bytes under an
// id already held is a replacement, one of the same bytes is none.
TEST(PictureShapesOfStream, AspectAndFieldsFromTheSetsInForce) {
  const auto sps = [](bool frames_only, unsigned aspect_idc, unsigned width, unsigned height) {
    BitWriter bits;
    bits.u(8, 66).u(8, 0).u(8, 30).ue(0);  // baseline: no chroma fields; level, id 0
    bits.ue(0).ue(0).ue(2).ue(1).u(1, 0).ue(21).ue(5).u(1, frames_only);  // frame_num, order lsb, refs, size
    if (!frames_only) bits.u(1, 1);                                         // field and frame macroblock pairs
    bits.u(1, 1).u(1, 0).u(1, 1).u(1, 1).u(8, aspect_idc);                  // no cropping; VUI with its aspect
    if (aspect_idc == 255) bits.u(16, width).u(16, height);
    return bits.nal(0x67);
  };
  const std::string pps = BitWriter().ue(0).ue(0).u(1, 1).u(1, 1).nal(0x68);  // bottom field order given
  const auto slice = [](bool idr, bool interlaced, int bottom_order) {
    BitWriter bits;
    bits.ue(0).ue(idr ? 7 : 5).ue(0).u(4, idr ? 0 : 1);
    if (interlaced) bits.u(1, 0);  // a frame, not a field
    if (idr) bits.ue(0);
    bits.u(6, idr ? 0 : 4).se(bottom_order);
    return bits.nal(idr ? 0x65 : 0x41);
  };
  const std::string start("\0\0\0\1", 4);
  const std::string stream = start + sps(false, 255, 16, 15) + start + pps + start + slice(true, true, 1) + start +
                             slice(false, true, -1) + start + sps(false, 255, 64, 45) + start + pps + start +
                             slice(true, true, 1);
  const StreamShapes interlaced = picture_shapes_of_stream(stream);
  EXPECT_EQ(interlaced.pictures, (std::vector<std::optional<PictureShape>>{
                                     PictureShape{16, 15, true, false}, PictureShape{16, 15, true, true},
                                     PictureShape{64, 45, true, false}}));
  EXPECT_TRUE(interlaced.sequence_replaced);

  // Aspect 14 of the table is 4:3; a frame-coded stream orders no fields.
  const std::string progressive_pps = BitWriter().ue(0).ue(0).u(1, 1).u(1, 0).nal(0x68);
  const auto frame = BitWriter().ue(0).ue(7).ue(0).u(4, 0).ue(0).u(6, 0).nal(0x65);
  const std::string again = start + sps(true, 14, 0, 0) + start + progressive_pps + start + frame;
  const StreamShapes frames = picture_shapes_of_stream(again + again);
  EXPECT_EQ(frames.pictures,
            (std::vector<std::optional<PictureShape>>{PictureShape{4, 3, false, false}, PictureShape{4, 3, false, false}}));
  EXPECT_FALSE(frames.sequence_replaced);
  EXPECT_EQ(shape_text(PictureShape{64, 45, true, false}), "64:45, Halbbilder oben zuerst");
  EXPECT_EQ(shape_text(PictureShape{16, 15, false, false}), "16:15, Vollbilder");
}

// Key frames pair with their pictures' shapes; a shape holds up to the key frame where another begins.
TEST(ShapesOfKeyFrames, WhereTheShapeChanges) {
  const PictureShape narrow{16, 15, false, false}, wide{64, 45, false, false};
  const std::vector<ShapeFrom> shapes = shapes_of_key_frames({0, 100, 150, 225}, {narrow, narrow, wide, wide});
  EXPECT_EQ(shapes, (std::vector<ShapeFrom>{{0, narrow}, {150, wide}}));
  EXPECT_EQ(shape_at(shapes, 149), narrow);
  EXPECT_EQ(shape_at(shapes, 150), wide);
  EXPECT_EQ(shape_at({}, 3), std::nullopt);
  EXPECT_TRUE(shapes_of_key_frames({0, 100}, {narrow}).empty());            // they do not pair
  EXPECT_TRUE(shapes_of_key_frames({0, 100}, {narrow, std::nullopt}).empty());  // one is unknown
  // A recording that names no aspect leaves it to the container.
  EXPECT_TRUE(same_shape(wide, PictureShape{0, 0, false, false}));
  EXPECT_FALSE(same_shape(wide, narrow));
  EXPECT_FALSE(same_shape(PictureShape{64, 45, true, false}, PictureShape{64, 45, true, true}));
}

// Such a piece is coded in a fixed pattern: before a key frame of the order
// window 64, I, then 6 B-frames and a P-frame by turns, its order in a window of 64 too.
TEST(ReencodedPieceFits, KeyFrameNumberedOtherwiseThanThePiecesEndAsksFor) {
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 16, 2, 0, 16}), 1u);
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 32, 2, 0, 16}), 2u);
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 64, 2, 0, 16}), 6u);
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 128, 2, 0, 16}), 14u);
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 256, 2, 0, 16}), 16u);
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 64, 1, 0, 16}), 0u);
  EXPECT_EQ(pattern_bframes(PictureOrderStart{40, 64, 2, 0, 0}), 0u);
  // 9 pictures end on the P-frame numbered 2.
  EXPECT_TRUE(reencoded_piece_fits(9, PictureOrderStart{40, 64, 2, 3, 16}));
  EXPECT_FALSE(reencoded_piece_fits(9, PictureOrderStart{40, 64, 2, 2, 16}));
  // 14: the P-frame numbered 2, then B-frames numbered 3, right before which frame 4 would come.
  EXPECT_TRUE(reencoded_piece_fits(14, PictureOrderStart{40, 64, 2, 3, 16}));
  EXPECT_FALSE(reencoded_piece_fits(14, PictureOrderStart{40, 64, 2, 4, 16}));
  // The IDR picture alone is frame 0.
  EXPECT_FALSE(reencoded_piece_fits(1, PictureOrderStart{20, 64, 2, 0, 16}));
  EXPECT_TRUE(reencoded_piece_fits(1, PictureOrderStart{20, 64, 2, 1, 16}));
  // 65 pictures would run past the order window of 128 that x264 gives 16 B-frames.
  EXPECT_FALSE(reencoded_piece_fits(65, PictureOrderStart{200, 256, 2, 9, 16}));
  // Where the key frame's frame number is not known, its order alone decides.
  EXPECT_TRUE(reencoded_piece_fits(65, PictureOrderStart{200, 256, 2, 9, 0}));
}

// A recording with 4 reference frames that releases its pictures by number: 17
// pictures end on the P-frame numbered 3, then B-frames numbered 4; before the
// key frame numbered 6 the decoder invents frame 5 and still holds the piece's
// frame 2, which the copy never releases. 16 end on the P-frame 3: frames 3 to 6.
TEST(ReencodedPieceFits, NoReferenceOfThePieceOlderThanTheKeyFramesOwnStaysHeld) {
  EXPECT_FALSE(reencoded_piece_fits(17, PictureOrderStart{48, 64, 4, 6, 16}));
  EXPECT_TRUE(reencoded_piece_fits(16, PictureOrderStart{48, 64, 4, 6, 16}));
  // 32 end on B-frames numbered 6, the key frame's own: nothing skipped.
  EXPECT_TRUE(reencoded_piece_fits(32, PictureOrderStart{16, 64, 4, 6, 16}));
  // 24 end on B-frames numbered 5; the gap up to 15 pushes all of the piece out.
  EXPECT_TRUE(reencoded_piece_fits(24, PictureOrderStart{56, 64, 4, 15, 16}));
}

// A piece in the pattern ends on the P-frame it shows last, and ffmpeg invents
// only the frame numbers between its last stored picture and the key frame's.
TEST(ReencodedPieceFits, ThePatternsOwnLastReferenceAndFrameNumbersCount) {
  // 13 pictures: P-frame 12 (order 24, numbered 2), B-frames numbered 3 stored last; up to frame 13 the
  // decoder invents 4 pictures, 26 to 32: 56 follows them, read against 24.
  EXPECT_TRUE(reencoded_piece_fits(13, PictureOrderStart{56, 64, 4, 13, 16}));
  // 12 end on order 22, against which 56 reads as -8.
  EXPECT_FALSE(reencoded_piece_fits(12, PictureOrderStart{56, 64, 4, 13, 16}));
  // 3 pictures: I, B, P-frame 2 (order 4, numbered 1), the B-frame numbered 2 stored last. Before the key
  // frame numbered 3 nothing is invented; before 6, frames 3 to 5 as orders 6 to 10.
  EXPECT_TRUE(reencoded_piece_fits(3, PictureOrderStart{8, 64, 4, 3, 16}));
  EXPECT_TRUE(reencoded_piece_fits(3, PictureOrderStart{12, 64, 4, 6, 16}));
  EXPECT_FALSE(reencoded_piece_fits(3, PictureOrderStart{10, 64, 4, 6, 16}));
}
}  // namespace
}  // namespace bw
