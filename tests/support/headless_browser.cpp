/*
 * Runs Chromium without a window and takes the document it prints. documents() starts it directly
 * and write_browser_program() wraps it in a shell script, both with the words of command_line(),
 * so pages are treated alike either way.
 */
#include "support/headless_browser.h"

#include <memory>

#include "frame/process.h"
#include "support/players.h"
#include "support/support.h"

namespace bw::test {

HeadlessChromium::HeadlessChromium(std::string folder) : folder_(std::move(folder)) {
  if (find_program("chromium").empty()) {
    skip_reason_ = "chromium is not installed (scripts/setup.sh installs it)";
    return;
  }
  make_dirs(folder_);
}

// The address is left out because it has to come last: callers append it. The virtual time is in
// milliseconds, so a page's timers get three seconds without the test waiting as long.
std::vector<std::string> HeadlessChromium::command_line(const std::string& profile) const {
  return {"chromium",           "--headless",          "--no-sandbox",
          "--disable-gpu",      "--disable-quic",      "--no-first-run",
          "--disable-background-networking",           "--disable-component-update",
          "--disable-sync",     "--user-data-dir=" + profile,
          "--virtual-time-budget=3000",                "--dump-dom"};
}

std::vector<std::string> HeadlessChromium::documents(const std::vector<std::string>& urls) const {
  // Shared by all objects in the process, so two of them on one folder still get different
  // profiles.
  static int loads_so_far = 0;
  std::vector<std::unique_ptr<ChildProcess>> loads;
  for (const std::string& url : urls) {
    const std::string profile = folder_ + "/profile-" + std::to_string(++loads_so_far);
    std::vector<std::string> argv = command_line(profile);
    argv.push_back(url);
    auto started = ChildProcess::spawn(argv, {.in = Io::null, .out = Io::pipe, .err = Io::null, .env_set = {{"HOME", profile}}});
    loads.push_back(started ? std::make_unique<ChildProcess>(std::move(*started)) : nullptr);
  }
  std::vector<std::string> documents;
  for (auto& load : loads) {
    // All loads are started before the first is read. Output is read to its end before wait(),
    // since a browser stuck on a full pipe would never exit. A failed start keeps its place, so
    // results line up with the addresses.
    documents.push_back(load ? load->read_all().first : "chromium did not start");
    if (load) load->wait();
  }
  return documents;
}

void HeadlessChromium::write_browser_program(const std::string& script, const std::string& document) const {
  std::string words;
  for (const std::string& word : command_line(folder_ + "/profile-browser")) words += shell_quoted(word) + " ";
  // Everything is quoted for the shell except "$1", which the script fills in when it runs.
  write_program(script, "#!/bin/sh\nHOME=" + shell_quoted(folder_ + "/profile-browser") + " exec " + words +
                            "\"$1\" >" + shell_quoted(document) + " 2>/dev/null\n");
}

// Skips the 7 characters of the opening tag: in "<title>Hi</title>" the text runs from 7 to 9.
// Without a closing tag the rest of the document is returned.
std::string title_of(const std::string& document) {
  const std::size_t open = document.find("<title>");
  if (open == std::string::npos) return "";
  const std::size_t from = open + 7;
  return document.substr(from, document.find("</title>", from) - from);
}

}  // namespace bw::test
