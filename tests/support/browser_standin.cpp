#include "support/browser_standin.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/support.h"

namespace bw::test {

BrowserStandIn::BrowserStandIn(std::string script_path, int exit_status) : path(std::move(script_path)) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The arguments file appears whole, so a test that sees it can read it.
  write_file(path,
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n"
             "echo '" + std::string(OUTPUT) + "'\n"
             "echo '" + std::string(ERROR_OUTPUT) + "' >&2\n"
             "while [ -e \"$0.hold\" ]; do sleep 0.05; done\n"
             "exit " + std::to_string(exit_status) + "\n");
  chmod(path.c_str(), 0755);
}

bool BrowserStandIn::started() const { return exists(args_file()); }

std::string BrowserStandIn::args() const { return started() ? read_file(args_file()) : ""; }

}  // namespace bw::test
