#include "frame/number_text.h"

#include <charconv>
#include <cmath>

namespace bw {

std::string number_text(double value) {
  // std::to_chars never looks at the locale, so a German LC_NUMERIC cannot
  // turn the point into a comma.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace bw
