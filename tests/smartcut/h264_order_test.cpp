#include "smartcut/h264_order.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// x264 numbers a piece's pictures 0, 2, 4, ...; a key frame's order after the
// piece is read against the piece's last reference picture, which may be its
// last shown picture or one of the B-frames in front of it.
TEST(ReencodedPieceFits, WhereTheKeyFrameFollowsEveryPictureOfThePiece) {
  struct Row {
    long length;
    unsigned lsb;
    bool fits;
  };
  const Row table[] = {
      {1, 8, true},     // 0, then 8
      {1, 40, false},   // 40 lies more than half a window ahead of 0: read as 40 - 64
      {8, 40, false},   // a last reference at 6 still reads 40 as -24
      {9, 40, true},    // 16 down to 8: 40 follows
      {20, 40, true},   // up to 38
      {21, 40, false},  // the piece's own picture 40 is the key frame's count
      {28, 16, false},  // 46 to 54: 16 is read as 16, before them
      {29, 16, true},   // 48 to 56: 16 is read as 16 + 64
      {32, 16, true},
      {33, 16, false},  // the piece's order would run past the window
      {0, 16, false},
  };
  for (const Row& row : table)
    EXPECT_EQ(reencoded_piece_fits(row.length, PictureOrderStart{row.lsb, 64}), row.fits)
        << row.length << " pictures before " << row.lsb;
}

}  // namespace
}  // namespace bw
