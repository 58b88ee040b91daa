#include "cutting/media/start_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

using namespace std::string_literals;

TEST(StartCodes, FindsTheNextFromWhereItIsAsked) {
  const std::string data = "\x12\x00\x00\x01\x65\x00\x00\x00\x01\x41"s;
  EXPECT_EQ(next_start_code(data), 1u);
  EXPECT_EQ(next_start_code(data, 1), 1u);
  EXPECT_EQ(next_start_code(data, 2), 6u);  // a four-byte start code's three last bytes
  EXPECT_EQ(next_start_code(data, 7), std::string_view::npos);
  EXPECT_EQ(next_start_code(data, data.size()), std::string_view::npos);
  EXPECT_EQ(next_start_code("\x00\x01\x00\x00"s), std::string_view::npos);
  EXPECT_EQ(next_start_code(""), std::string_view::npos);
}

TEST(StartCodes, WalksTheUnitsWithTheirCodeBytes) {
  const std::string data = "\xFF\x00\x00\x01\xB0\x01\x00\x00\x00\x01\x20\x08\x00\x00\x01\x00\x00\x01"s;
  const auto units = start_code_units(data);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].at, 1u);
  EXPECT_EQ(units[0].bytes, "\x00\x00\x01\xB0\x01\x00"s);
  EXPECT_EQ(units[0].payload(), "\xB0\x01\x00"s);
  EXPECT_EQ(units[0].code(), 0xB0);
  EXPECT_EQ(units[1].at, 7u);
  EXPECT_EQ(units[1].end(), 12u);
  EXPECT_EQ(units[1].code(), 0x20);
  // One that ends where the next begins, and one at the very end, have no code byte.
  EXPECT_EQ(units[2].code(), std::nullopt);
  EXPECT_EQ(units[2].end(), units[3].at);
  EXPECT_EQ(units[3].code(), std::nullopt);
  EXPECT_EQ(units[3].end(), data.size());
  EXPECT_TRUE(start_code_units("\x00\x00\x02\x01"s).empty());
}

TEST(StartCodes, FirstUnitOfACode) {
  const std::string data = "\x00\x00\x01\xB6\x10\x00\x00\x01\x20\x01\x00\x00\x01\x20\x02"s;
  const auto layer = first_unit_of_code(data, 0x20);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->at, 5u);
  EXPECT_EQ(layer->bytes, "\x00\x00\x01\x20\x01"s);
  EXPECT_FALSE(first_unit_of_code(data, 0xB2));
  EXPECT_FALSE(first_unit_of_code("\x00\x00\x01"s, 0x00));
}

TEST(StartCodes, TrailingZerosBelongToTheFraming) {
  EXPECT_EQ(without_trailing_zeros("\x65\x88\x80\x00\x00"s), "\x65\x88\x80"s);
  EXPECT_EQ(without_trailing_zeros("\x00\x00"s), "");
  EXPECT_EQ(without_trailing_zeros("\x00\x41"s), "\x00\x41"s);
}

}  // namespace
}  // namespace bw
