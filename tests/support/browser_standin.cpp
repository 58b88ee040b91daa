#include "support/browser_standin.h"

#include <filesystem>

#include "support/support.h"

namespace bw::test {

BrowserStandIn::BrowserStandIn(std::string script_path, int exit_status) : path(std::move(script_path)) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The arguments file appears whole and last: a test that sees it knows that
  // the page was copied and the outputs written.
  write_program(path,
             "#!/bin/sh\n"
             "page=\"${1#file://}\"\n"
             "if [ -f \"$page\" ]; then cp \"$page\" \"$0.page\"; fi\n"
             "echo '" + std::string(OUTPUT) + "'\n"
             "echo '" + std::string(ERROR_OUTPUT) + "' >&2\n"
             "printf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n"
             "while [ -e \"$0.hold\" ]; do sleep 0.05; done\n"
             "touch \"$0.ended\"\n"
             "exit " + std::to_string(exit_status) + "\n");
}

bool BrowserStandIn::started() const { return exists(args_file()); }

std::string BrowserStandIn::args() const { return started() ? read_file(args_file()) : ""; }

}  // namespace bw::test
