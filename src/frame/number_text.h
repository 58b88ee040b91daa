#pragma once
// Text forms of numbers shared by every file and command line the program
// writes and reads. None of them looks at the process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// printf "%.12g": 12 significant digits, no trailing zeros, exponent form
// only below 1e-4 or from 1e12 on.
std::string general_number_text(double value);

// general_number_text with ".0" added when the text holds neither a point
// nor an exponent (and is no inf/nan): 4 gives "4.0", 3.2 gives "3.2".
std::string number_text(double value);

// A number as a German reader reads it, with a decimal comma: `decimals`
// digits behind it (0.12 with 3 gives "0,120"), or without `decimals` the
// twelve significant digits of general_number_text ("2,5", "20").
std::string german_number_text(double value, std::optional<int> decimals = std::nullopt);

// A decimal number with optional sign, fraction and exponent, white space
// around it allowed; nothing for anything else (inf, nan, out of range included).
std::optional<double> parse_decimal(std::string_view text);

// A decimal whole number with optional sign, white space around it allowed;
// nothing for anything else ("4.0", out of range included).
std::optional<std::int64_t> parse_whole(std::string_view text);

}  // namespace bw
