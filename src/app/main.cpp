#include <csignal>
#include <string>
#include <vector>

#include "app/dispatch.h"

int main(int argc, char** argv) {
  // A child that closes its input early must not kill us; writes report EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  return bw::run_program(words);
}
