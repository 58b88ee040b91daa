#pragma once
// Text form of a floating-point value shared by every file and command line the
// program writes: %.12g in the C locale, with ".0" added to plain whole numbers.
#include <string>

namespace bw {

std::string number_text(double value);

}  // namespace bw
