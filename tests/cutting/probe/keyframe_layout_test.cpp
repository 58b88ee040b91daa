// Key frames a copy may begin at, from ffprobe's reports of packets and pictures.
#include "cutting/probe/keyframe_layout.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(KeyframeLayout, FromDisplayTimesInStoredOrder) {
  // Stored: I0 P3 B1 B2 I4(clean) P7 B5 B6 | I10 B8 B9 (leading) P13 B11 B12
  const std::string packets =
      "0,K_\n120,__\n40,__\n80,__\n160,K_\n280,__\n200,__\n240,__\n400,K_\n320,__\n360,__\n520,__\n440,__\n480,__\n";
  const KeyPicture idr{true, std::nullopt};
  const PictureOrderStart at_36{36, 64};
  const KeyPicture recovery_point{false, at_36};
  const KeyPicture other{false, std::nullopt};
  const KeyframeLayout layout = keyframes_from_packets(packets, {idr, idr, idr});
  EXPECT_EQ(layout.keyframes, (std::vector<CopyStart>{{0, 0}, {4, 0}, {10, 2}}));
  EXPECT_EQ(layout.pictures, 14);
  // A key frame that is no IDR picture starts a copy only with a recovery point whose order is known.
  EXPECT_EQ(keyframes_from_packets(packets, {idr, other, idr}).keyframes, (std::vector<CopyStart>{{0, 0}, {10, 2}}));
  EXPECT_EQ(keyframes_from_packets(packets, {idr, idr, recovery_point}).keyframes,
            (std::vector<CopyStart>{{0, 0}, {4, 0}, {10, 2, at_36}}));
  // One stored before it and shown after it: no start either.
  EXPECT_EQ(keyframes_from_packets("0,K_\n200,__\n160,K_\n40,__\n", {idr, idr}).keyframes,
            (std::vector<CopyStart>{{0, 0}}));
  // Recovery points of an intra refresh: no starts, told apart by their pictures in shown order.
  const KeyPicture refresh{false, std::nullopt, true};
  const KeyframeLayout refreshed = keyframes_from_packets(packets, {idr, refresh, refresh});
  EXPECT_EQ(refreshed.keyframes, (std::vector<CopyStart>{{0, 0}}));
  EXPECT_EQ(refreshed.refresh_points, (std::vector<long>{4, 10}));
  EXPECT_EQ(layout.refresh_points, std::vector<long>{});
}

TEST(KeyframeLayout, FromPicturesInDisplayOrder) {
  // Display 0..6; the key frame at 4 is stored behind 2 and 3 (its leading pictures), the one at 0 is clean.
  EXPECT_EQ(keyframes_from_pictures("1,0\n0,100\n0,500\n0,600\n1,400\n0,700\n0,800\n").keyframes,
            (std::vector<CopyStart>{{0, 0}, {4, 2}}));
  const KeyframeLayout closed = keyframes_from_pictures("1,0\n0,200\n0,100\n1,300\n0,500\n0,400\n");
  EXPECT_EQ(closed.keyframes, (std::vector<CopyStart>{{0, 0}, {3, 0}}));
  EXPECT_EQ(closed.pictures, 6);
  // Shown after the key frame at 2 but stored before it: no start there.
  EXPECT_EQ(keyframes_from_pictures("1,0\n0,100\n1,300\n0,200\n").keyframes, (std::vector<CopyStart>{{0, 0}}));
}

}  // namespace
}  // namespace bw
