#pragma once
// The words of a failed tool: a full disk or a missing file is told by its
// cause, not only by the step that failed.
#include <optional>
#include <string>
#include <string_view>

namespace bw {

class ChildProcess;

// The last line of `output` that tells of an error: mkvmerge's "Error: ...",
// ffmpeg's "Error writing trailer of ...: No space left on device", x264's
// "x264 [error]: ...". Progress written with carriage returns counts as lines.
std::optional<std::string> named_cause(std::string_view output);

// `message`, followed by the cause that the failed tool named, as
// "beim Kodieren ... (ffmpeg: Error ...)"; unchanged where it named none.
std::string with_cause(const std::string& message, const ChildProcess& process);

}  // namespace bw
