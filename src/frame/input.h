#pragma once
// The one way the tool asks the user something on the terminal.
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Writes `prompt` without a line break (flushed), then reads one line of
// standard input and returns it without its line feed. Returns nothing at the
// end of input, so a question loop can stop instead of asking forever.
std::optional<std::string> input_line(std::string_view prompt = {});

}  // namespace bw
