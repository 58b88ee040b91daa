#include "frame/number_text.h"

#include <charconv>
#include <cmath>

#include "frame/text.h"

namespace bw {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits at `pos`; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos - start;
}

}  // namespace

std::string general_number_text(double value) {
  // std::to_chars never looks at the locale, so a German LC_NUMERIC cannot
  // turn the point into a comma.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Twelve significant digits hide binary rounding, so 0.1 + 0.2 gives 0.3, but reading the text
  // back may not give the identical double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
  return std::string(buffer, ec == std::errc{} ? end : buffer);
}

std::string number_text(double value) {
  std::string text = general_number_text(value);
  // Marks whole values as decimals: 5 becomes 5.0. Texts with a point or an exponent, and inf and
  // nan, contain one of these characters and stay as they are.
  if (text.find_first_of(".ena") == std::string::npos) text += ".0";
  return text;
}

std::string german_number_text(double value, std::optional<int> decimals) {
  std::string text;
  if (!decimals || !std::isfinite(value)) {
    text = general_number_text(value);
  } else {
    char buffer[400];  // the largest double written out in full
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, *decimals);
    text.assign(buffer, ec == std::errc{} ? end : buffer);
  }
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

std::optional<double> parse_decimal(std::string_view text) {
  text = trimmed(text);
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t number_start = pos == 1 && text[0] == '+' ? 1 : 0;  // from_chars takes no "+"
  std::size_t digits = skip_digits(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    digits += skip_digits(text, pos);
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass and "." fails. This
  // also stops "inf" and "nan", which from_chars would accept.
  if (digits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (skip_digits(text, pos) == 0) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  double value = 0;
  const char* first = text.data() + number_start;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // A well-spelled number can still be out of range, such as 1e999.
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_whole(std::string_view text) {
  text = trimmed(text);
  std::size_t start = 0;
  if (!text.empty() && text[0] == '+') start = 1;
  if (!text.empty() && text[0] == '-') start = 1;
  // Catches an empty text as well as a lone sign, which makes reading text[0] below valid.
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i)
    if (!is_digit(text[i])) return std::nullopt;
  std::int64_t value = 0;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  // Fails for values beyond 64 bits; leading zeros are fine, so "007" gives 7.
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

}  // namespace bw
