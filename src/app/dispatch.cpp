/*
 * Turns the words of a command line into a sequence of steps from a Commands table. run_program
 * prepares the settings through start_up, splits the words into options and arguments, and lets
 * dispatch choose the sequence by the first argument. Where a command takes options, they are
 * written into the shared Config before its first step, so the steps read them as ordinary
 * settings. The menu calls back into dispatch with the same Config.
 */
#include "app/dispatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/help.h"
#include "app/menu.h"
#include "app/options.h"
#include "frame/input.h"
#include "frame/state.h"

namespace bw {

namespace {

constexpr std::array<std::string_view, 16> allowed_commands{
    "decode", "cut",  "cutsel", "preview", "previewsel", "convert", "init", "clean",
    "get",    "search", "help", "-h",      "--help",     "menu",    "-i",   "creategui"};
constexpr std::array<std::string_view, 6> allowed_options{"-m", "-s", "-a", "-l", "-r", "-v"};
constexpr std::array<std::string_view, 7> init_options{"paths",   "otr",     "threads", "options",
                                                       "encoder", "cutlist", "webgui"};

template <std::size_t N>
bool member(const std::array<std::string_view, N>& table, const std::string& word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// Only ENOENT counts as missing. After any other failure, such as a folder without search
// permission, start_up tries to load the file instead of saving over it.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

void convert_when_set(Config& config, const Commands& c) {
  if (config.get_bool("general", "convert_after_decode")) c.convert(config, std::nullopt);
}

void full_chain(Config& config, const Commands& c) {
  c.copycutlists(config);
  c.decode(config);
  convert_when_set(config, c);
  c.convert_cutpoints(config);
  c.preview(config, std::nullopt, std::nullopt, false);
  c.cut(config, std::nullopt, std::nullopt);
  c.playvideos(config);
}

}  // namespace

CommandLine split_command_line(const std::vector<std::string>& words) {
  CommandLine line;
  // Options may stand anywhere: "cut -a x.avi" gives the options {-a} and the arguments {cut,
  // x.avi}.
  for (const auto& word : words) (member(allowed_options, word) ? line.options : line.args).push_back(word);
  return line;
}

void start_up(Config& config, const std::string& home, const Commands& commands) {
  // homedir is shared state from which init builds the path it saves to, so it must be set before
  // the folder step below.
  homedir = home;
  const std::string path = settings_path(homedir);
  if (exists(path))
    config.load(path);
  else
    config.save(path);
  if (!checkpaths(config)) commands.init(config, std::string("paths"));
}

int dispatch(Config& config, const CommandLine& line, const Commands& c) {
  const auto& args = line.args;
  // An argument that was not given becomes nullopt instead of an access past the end: after "cut
  // x.avi", arg(1) is "x.avi" and arg(2) is empty.
  auto arg = [&](std::size_t i) -> OptText { return i < args.size() ? OptText(args[i]) : std::nullopt; };
  auto apply_options = [&] { set_options(config, line.options); };

  // A line of options alone, such as "-s", also lands here and runs the full chain.
  if (args.empty()) {
    apply_options();
    full_chain(config, c);
    return 0;
  }
  const std::string& cmd = args[0];
  if (!member(allowed_commands, cmd) || cmd == "help" || cmd == "-h" || cmd == "--help") {
    usage();
  } else if (cmd == "menu" || cmd == "-i") {
    menu(config, c);
  } else if (cmd == "decode") {
    apply_options();
    c.copycutlists(config);
    c.decode(config);
    convert_when_set(config, c);
  } else if (cmd == "get") {
    c.copycutlists(config);
  } else if (cmd == "init") {
    if (args.size() < 2)
      c.init(config, std::nullopt);
    else if (member(init_options, args[1]))
      c.init(config, args[1]);
    else
      usage();
  } else if (cmd == "clean") {
    c.emptytrash(config);
  } else if (cmd == "cut") {
    apply_options();
    c.copycutlists(config);
    // Cut points are converted only when no file is named; "cut x.avi" goes straight on to the
    // preview.
    if (args.size() < 2) c.convert_cutpoints(config);
    c.preview(config, arg(1), arg(2), false);
    c.cut(config, arg(1), arg(2));
    c.playvideos(config);
  } else if (cmd == "cutsel") {
    apply_options();
    c.copycutlists(config);
    c.convert_cutpoints(config);
    c.cutsel(config);
    c.playvideos(config);
  } else if (cmd == "preview") {
    apply_options();
    c.copycutlists(config);
    c.convert_cutpoints(config);
    // The forced flag is true only here; cut and the full chain pass false.
    c.preview(config, arg(1), arg(2), true);
  } else if (cmd == "previewsel") {
    apply_options();
    c.copycutlists(config);
    c.convert_cutpoints(config);
    c.previewsel(config);
  } else if (cmd == "convert") {
    apply_options();
    c.convert(config, arg(1));
  } else if (cmd == "search") {
    apply_options();
    c.copycutlists(config);
    c.search(config, false);
  } else if (cmd == "creategui") {
    c.create_webgui(config);
  }
  return 0;
}

int run_program(const std::vector<std::string>& words, const Commands& commands) {
  try {
    const char* home = std::getenv("HOME");
    Config config;
    start_up(config, home ? home : "", commands);
    const int status = dispatch(config, split_command_line(words), commands);
    // What nobody could read did not reach the user: that is no success.
    std::cout.flush();
    // Buffered output may fail only when it is written out, so the stream is tested after the
    // flush. The throw is caught just below and becomes status 1.
    if (!std::cout) throw OutputClosed("Ausgabe nicht möglich");
    return status;
  } catch (const OutputClosed& e) {
    // One write, so that what others print on the same terminal cannot split it.
    std::cerr << "bramwelder: " + std::string(e.what()) + "\n" << std::flush;
    return 1;
  } catch (const std::exception& e) {
    // Flushed first so that earlier output appears ahead of the error message.
    std::cout.flush();
    std::cerr << "bramwelder: unerwarteter Fehler: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace bw
