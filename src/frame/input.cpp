#include "frame/input.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include "frame/files.h"

namespace bw {

std::optional<std::string> input_line(std::string_view prompt) {
  std::cout << prompt << std::flush;
  std::string line;
  // A last line without a line feed still counts; only a read that gets nothing is the end.
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

std::optional<std::string> ask_closed(std::string_view prompt, const std::vector<std::string_view>& accepted) {
  while (true) {
    std::optional<std::string> answer = input_line(prompt);
    if (!answer) return std::nullopt;
    if (std::find(accepted.begin(), accepted.end(), *answer) != accepted.end()) return answer;
  }
}

std::optional<std::string> ask_existing_path(std::string_view prompt, std::string_view refusal, bool empty_keeps) {
  std::optional<std::string> answer = input_line(prompt);
  if (!answer || (answer->empty() && empty_keeps)) return answer;
  while (answer->empty() || !path_exists(*answer)) {
    std::cout << refusal << "\n\n";
    answer = input_line(prompt);
    if (!answer) return answer;
  }
  return answer;
}

namespace {

// The terminal state to put back; only touched while a password is read.
struct termios saved_terminal;
volatile sig_atomic_t echo_is_off = 0;

void restore_echo() {
  if (echo_is_off) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    echo_is_off = 0;
  }
}

// Ctrl-C at the password prompt: give the terminal its echo back, then end as the signal would.
extern "C" void restore_echo_and_reraise(int sig) {
  restore_echo();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::optional<std::string> input_password(std::string_view prompt) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return input_line(prompt);

  struct sigaction on_signal {}, old_int{}, old_term{}, old_hup{};
  on_signal.sa_handler = restore_echo_and_reraise;
  sigemptyset(&on_signal.sa_mask);
  sigaction(SIGINT, &on_signal, &old_int);
  sigaction(SIGTERM, &on_signal, &old_term);
  sigaction(SIGHUP, &on_signal, &old_hup);

  struct termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  echo_is_off = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);

  std::optional<std::string> answer = input_line(prompt);

  restore_echo();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  std::cout << '\n' << std::flush;
  return answer;
}

}  // namespace bw
