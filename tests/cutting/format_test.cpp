#include "cutting/format.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

const std::string REC = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.avi";
const std::string REC_HD = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HD.avi";
const std::string AC3 = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HD.ac3";
const std::string OTHER = "Serie_24.02.02_21-00_zdf_45_TVOON_DE.mpg.mp4";

TEST(CompanionAc3, OnlyForHqAndHdAviAndTheirConversions) {
  EXPECT_EQ(companion_ac3(REC), AC3);
  EXPECT_EQ(companion_ac3(REC_HD), AC3);
  EXPECT_EQ(companion_ac3("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HQ.mkv"), AC3);
  EXPECT_EQ(companion_ac3("Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.HD.mkv"), AC3);
  EXPECT_EQ(companion_ac3("Film.HQ.avi_TVOON_DE.mpg.HQ.avi"), "Film.HQ.avi_TVOON_DE.mpg.HD.ac3");
  EXPECT_EQ(companion_ac3("Film_TVOON_DE.mpg.avi"), "");
  EXPECT_EQ(companion_ac3("Film_TVOON_DE.mpg.HQ.mp4"), "");
  EXPECT_EQ(companion_ac3(OTHER), "");
}

}  // namespace
}  // namespace bw
