#include "frame/input.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iostream>

#include "frame/files.h"
#include "frame/process.h"
#include "frame/text.h"

namespace bw {

std::optional<std::string> input_line(std::string_view prompt) {
  std::cout << prompt << std::flush;
  if (!std::cout) throw OutputClosed("Ausgabe nicht möglich (" + system_reason(errno) + ")");
  // Read a byte at a time: nothing beyond the line is taken from the input, and a
  // stop asked for at the question ends it like the end of input, however soon
  // after the prompt it comes.
  std::string line;
  for (;;) {
    if (!wait_readable_unless_stopped(STDIN_FILENO)) return std::nullopt;
    char byte;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // A last line without a line feed still counts; only a read that gets nothing is the end.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (byte == '\n') return line;
    line += byte;
  }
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

// The terminal as it was before a password question and as the question
// wants it; only touched while a password is read.
struct termios saved_terminal;
struct termios quiet_terminal;
volatile sig_atomic_t echo_is_off = 0;

void restore_echo() {
  if (echo_is_off) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    echo_is_off = 0;
  }
}

// Ctrl-C or Ctrl-\ at the password prompt: give the terminal its echo back, then end as the signal would.
extern "C" void restore_echo_and_reraise(int sig) {
  restore_echo();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Back after Ctrl-Z: the shell has switched echo on again for its own prompt.
// Only a foreground process may set the terminal; `fg` continues us once more.
extern "C" void echo_off_again(int) {
  const int saved_errno = errno;
  if (echo_is_off && tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &quiet_terminal);
  errno = saved_errno;
}

// The terminal's echo is off while the object lives, and back on however the
// question ends.
class EchoOff {
 public:
  EchoOff() {
    struct sigaction ending {};
    ending.sa_handler = restore_echo_and_reraise;
    sigemptyset(&ending.sa_mask);
    for (std::size_t i = 0; i < std::size(ENDING); ++i) sigaction(ENDING[i], &ending, &saved_[i]);
    struct sigaction continued {};
    continued.sa_handler = echo_off_again;
    sigemptyset(&continued.sa_mask);
    continued.sa_flags = SA_RESTART;  // the answer is still being read
    sigaction(SIGCONT, &continued, &saved_continued_);

    quiet_terminal = saved_terminal;
    quiet_terminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echo_is_off = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet_terminal);
  }
  ~EchoOff() {
    restore_echo();
    sigaction(SIGCONT, &saved_continued_, nullptr);
    for (std::size_t i = 0; i < std::size(ENDING); ++i) sigaction(ENDING[i], &saved_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction saved_[std::size(ENDING)];
  struct sigaction saved_continued_;
};

}  // namespace

std::optional<std::string> input_password(std::string_view prompt) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return input_line(prompt);
  std::optional<std::string> answer;
  {
    const EchoOff echo_off;
    answer = input_line(prompt);
  }
  std::cout << '\n' << std::flush;
  return answer;
}

}  // namespace bw
