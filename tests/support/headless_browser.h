#pragma once
// Debian's Chromium, headless, as the browser that follows our file://
// addresses: each load in a fresh profile, its timers (a page's refresh too)
// run on virtual time, and the document it ends on is what a test looks at.
// Tests GTEST_SKIP with skip_reason() when it is not empty.
#include <string>
#include <vector>

namespace bw::test {

class HeadlessChromium {
 public:
  // Profiles go below `folder` (created).
  explicit HeadlessChromium(std::string folder);
  const std::string& skip_reason() const { return skip_reason_; }

  // The documents the browser ends on for each address, loaded side by side;
  // the text of an error page when it cannot open one.
  std::vector<std::string> documents(const std::vector<std::string>& urls) const;

  // Writes a browser program to `script` that shows its one argument like
  // documents() and writes the document to `document`.
  void write_browser_program(const std::string& script, const std::string& document) const;

 private:
  std::vector<std::string> command_line(const std::string& profile) const;
  std::string folder_;
  std::string skip_reason_;
};

// The text of a document's title element; "" when it has none.
std::string title_of(const std::string& document);

}  // namespace bw::test
