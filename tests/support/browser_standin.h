#pragma once
// A stand-in for a web browser: a shell script that writes its arguments,
// one a line, to "<script>.args", copies the page it was given to
// "<script>.page", writes a line to each of its outputs, stays open while
// "<script>.hold" exists, touches "<script>.ended" and ends with the given status.
#include <string>

namespace bw::test {

struct BrowserStandIn {
  explicit BrowserStandIn(std::string script_path, int exit_status = 0);

  std::string path;
  std::string args_file() const { return path + ".args"; }
  std::string hold_file() const { return path + ".hold"; }
  std::string page_copy() const { return path + ".page"; }
  std::string ended_file() const { return path + ".ended"; }
  bool started() const;
  std::string args() const;  // "" until it started

  // Browser output, which must never reach our terminal.
  static constexpr const char* OUTPUT = "browser stand-in output";
  static constexpr const char* ERROR_OUTPUT = "browser stand-in error output";
};

}  // namespace bw::test
