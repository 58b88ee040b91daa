#include "frame/input.h"

#include <iostream>

namespace bw {

std::optional<std::string> input_line(std::string_view prompt) {
  std::cout << prompt << std::flush;
  std::string line;
  // A last line without a line feed still counts; only a read that gets nothing is the end.
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace bw
