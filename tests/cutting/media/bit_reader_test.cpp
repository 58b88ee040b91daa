#include "cutting/media/bit_reader.h"

#include <gtest/gtest.h>

#include "support/bit_writer.h"

namespace bw {
namespace {

using test::BitWriter;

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

}  // namespace
}  // namespace bw
