#pragma once
// The one way the tool asks the user something on the terminal.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Standard output cannot be written any more (a closed pipe, a terminal that
// has gone): a question nobody can read is not asked, the program ends.
struct OutputClosed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes `prompt` without a line break (flushed), then reads one line of
// standard input and returns it without its line feed. Returns nothing at the
// end of input, so a question loop can stop instead of asking forever. Throws
// OutputClosed when anything written to standard output so far has failed.
std::optional<std::string> input_line(std::string_view prompt = {});

// A closed question: shows `prompt` again, with nothing else, until the answer
// equals one of `accepted` exactly (no trimming, case-sensitive). Returns
// nothing at the end of input.
std::optional<std::string> ask_closed(std::string_view prompt, const std::vector<std::string_view>& accepted);

// The folder question: shows `prompt` until the answer names an existing path
// (path_exists), printing `refusal` and an empty line before every repeat.
// When `empty_keeps` is set, an empty first answer is accepted and returned
// empty (the caller keeps its current folder); after a refusal an empty answer
// is always refused. Returns nothing at the end of input.
std::optional<std::string> ask_existing_path(std::string_view prompt, std::string_view refusal, bool empty_keeps);

// Like input_line, but a terminal does not echo the answer; a line end is
// written after it. Echo comes back on every way out: answer, end of input,
// and Ctrl-C or Ctrl-\ at the prompt (which then end the program as usual);
// back in the foreground after Ctrl-Z it is switched off again. Input that
// is no terminal is read as it is.
std::optional<std::string> input_password(std::string_view prompt);

}  // namespace bw
