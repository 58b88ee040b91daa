// Readings of ffprobe's decode of a recording's first pictures.
#include "cutting/probe/picture_order.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Pictures in display order: key frame, position in the file.
TEST(PictureOrder, TellsBFramesAndLeadingPictures) {
  const auto order = [](const std::string& report) {
    const PictureOrder found = picture_order_in_report(report);
    return std::make_pair(found.reordered, found.leading);
  };
  // No B-frames: stored as shown.
  EXPECT_EQ(order("1,0\n0,100\n0,200\n1,300\n0,400\n"), std::make_pair(false, false));
  // Closed GOPs: B-frames stored behind the P-frame they precede, none behind a key frame.
  EXPECT_EQ(order("1,0\n0,200\n0,300\n0,100\n1,400\n0,600\n0,500\n"), std::make_pair(true, false));
  // Open GOP: the pictures shown 2 and 3 stored behind the key frame shown 4.
  EXPECT_EQ(order("1,0\n0,100\n0,500\n0,600\n1,400\n0,700\n"), std::make_pair(true, true));
  EXPECT_EQ(order(""), std::make_pair(false, false));
}

}  // namespace
}  // namespace bw
