#pragma once
// Start-up and command dispatch of one run.
#include <string>
#include <vector>

#include "app/commands.h"
#include "frame/settings.h"

namespace bw {

struct CommandLine {
  std::vector<std::string> options;  // option words, in order, repeats kept
  std::vector<std::string> args;     // every other word; the first is the command
};

CommandLine split_command_line(const std::vector<std::string>& words);

// Settings store made, loaded or first saved, folder step when a folder is missing.
void start_up(Config& config, const std::string& home, const Commands& commands = real_commands());

// Runs the command of the line (or the full chain); returns the exit status.
int dispatch(Config& config, const CommandLine& line, const Commands& commands = real_commands());

// The whole program: start-up and dispatch; failures nothing handled end with status 1.
int run_program(const std::vector<std::string>& words, const Commands& commands = real_commands());

}  // namespace bw
