#include "smartcut/tool_failure.h"

#include <filesystem>

#include "frame/process.h"
#include "frame/text.h"

namespace bw {

namespace {

// mkvmerge's "Error: ...", ffmpeg's "Error writing ...", also behind ffmpeg's
// "[component @ 0x...] ", and x264's "x264 [error]: ...". Warnings, which may
// speak of errors too, are no cause.
bool tells_of_error(std::string_view line) {
  if (line.find("[error]") != std::string_view::npos) return true;
  if (line.starts_with("[")) {
    const auto close = line.find("] ");
    if (close != std::string_view::npos) line.remove_prefix(close + 2);
  }
  return line.starts_with("Error");
}

}  // namespace

std::optional<std::string> named_cause(std::string_view output) {
  std::optional<std::string> cause;
  while (!output.empty()) {
    const auto end = output.find_first_of("\r\n");
    const std::string_view line = trimmed(output.substr(0, end));
    if (!line.empty() && tells_of_error(line)) cause = std::string(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return cause;
}

std::string with_cause(const std::string& message, const ChildProcess& process) {
  const auto cause = named_cause(process.output_tail());
  if (!cause) return message;
  return message + " (" + std::filesystem::path(process.program()).filename().string() + ": " + *cause + ")";
}

}  // namespace bw
