#include "frame/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace bw {
namespace {

TEST(NumberText, WritesTwelveSignificantDigitsAndMarksWholeNumbers) {
  struct Case {
    double value;
    const char* general;
    const char* number;
  };
  // 7.199999999999999 rounds to 7.2 at twelve digits. 123456789012 just fits, while 1234567890123
  // has thirteen digits and takes an exponent, to which no ".0" is added.
  const Case cases[] = {
      {10, "10", "10.0"},
      {49.36, "49.36", "49.36"},
      {1234 / 29.97, "41.1745078412", "41.1745078412"},
      {7.199999999999999, "7.2", "7.2"},
      {-4.5, "-4.5", "-4.5"},
      {25, "25", "25.0"},
      {29.97, "29.97", "29.97"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "1e-05"},
      {123456789012.0, "123456789012", "123456789012.0"},
      {1234567890123.0, "1.23456789012e+12", "1.23456789012e+12"},
      {-0.0, "-0", "-0.0"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {std::nan(""), "nan", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    EXPECT_EQ(general_number_text(c.value), c.general);
    EXPECT_EQ(number_text(c.value), c.number);
  }
}

TEST(NumberText, IgnoresTheProcessLocale) {
  // A German LC_NUMERIC would make printf write a comma.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
  EXPECT_EQ(number_text(3.25), "3.25");
  EXPECT_EQ(parse_decimal("3.25"), 3.25);
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberText, ReadsDecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // 1e999 is well formed but too large for a double, and gives no value instead of infinity.
  const Case cases[] = {
      {"12.5", 12.5}, {" 12.5\r\n", 12.5}, {"+3", 3.0},     {"-.5", -0.5},   {"5.", 5.0},
      {"1e3", 1000.0}, {"2.5E-1", 0.25},   {"", {}},        {" ", {}},       {".", {}},
      {"12,5", {}},   {"abc", {}},         {"1e", {}},      {"12.5;x", {}},  {"inf", {}},
      {"nan", {}},    {"0x10", {}},        {"1e999", {}},   {"1 2", {}},     {"+-1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text), c.value);
  }
}

TEST(NumberText, ReadsWholeNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // "4.0" is refused although its value is whole, and "007" is read as decimal. The last text
  // exceeds the 64-bit maximum of 9223372036854775807 and gives no value.
  const Case cases[] = {
      {"4", 4},   {" -12 ", -12}, {"+7", 7},  {"007", 7},  {"4.0", {}},     {"4.5", {}},
      {"", {}},   {"-", {}},      {"1e3", {}}, {"x1", {}}, {"99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_whole(c.text), c.value);
  }
}

// Numbers in messages stand as a German reader writes them; the locale is not asked.
TEST(NumberText, WritesNumbersForGermanReaders) {
  struct Case {
    double value;
    std::optional<int> decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.12, 3, "0,120"},   {0.0955, 3, "0,096"}, {5.2, 3, "5,200"},   {-1.5, 1, "-1,5"},    {42.0, 0, "42"},
      {0.5, {}, "0,5"},     {20.0, {}, "20"},     {1234.25, {}, "1234,25"}, {0.00001, {}, "1e-05"},
      {std::numeric_limits<double>::infinity(), 3, "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(german_number_text(c.value, c.decimals), c.text);
  }
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) return;
  EXPECT_EQ(german_number_text(3.25, 2), "3,25");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace bw
