#include "cutting/media/h264_piece_order.h"

#include <gtest/gtest.h>

#include <climits>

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
