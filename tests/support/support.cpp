#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

#include "frame/files.h"
#include "frame/settings.h"

extern char** environ;

namespace bw::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name over the X's, so it needs a string it may change.
  std::string pattern = (fs::temp_directory_path() / "bramwelder-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Errors go into `ec` and are passed over, since a destructor must not throw.
  std::error_code ec;
  // Make everything writable again so a test that removed rights still cleans up.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The rights are added before the iterator steps on, so it can then enter the folder. Links
    // are left out, as changing their rights would change a folder that may lie outside.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += text + "\n";
  return out;
}

std::string times(int n, const std::string& text) {
  std::string out;
  while (n-- > 0) out += text;
  return out;
}

// "a\nb\n" and "a\nb" both give two lines; an empty line in the middle is kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

void write_program(const std::string& path, const std::string& script) {
  write_file(path, script);
  ::chmod(path.c_str(), 0755);
}

std::string shell_quoted(const std::string& text) {
  std::string result = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still exists here.
  return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
  // The order in which a directory gives its entries is not fixed; sorting lets tests compare the
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> target_command(const std::vector<std::string>& words) {
  std::vector<std::string> command;
  // Split at blanks, so an emulator may bring options of its own, but none that contain blanks.
  std::istringstream emulator(BRAMWELDER_EMULATOR);
  for (std::string word; emulator >> word;) command.push_back(word);
  command.insert(command.end(), words.begin(), words.end());
  return command;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  // A log that nobody has written yet counts as empty, where read_file would throw.
  if (!exists(path)) return lines;
  std::istringstream text(read_file(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> logged_argument_lists(const std::string& path, const std::string& end_marker) {
  // Starts with one open list, so there is something to drop even for an empty log. The lines a,
  // b, marker, c give {a, b} and {c}; the second has no marker yet and is dropped, so a run still
  // being logged is not reported.
  std::vector<std::vector<std::string>> lists(1);
  for (auto& line : read_lines(path)) {
    if (line == end_marker)
      lists.emplace_back();
    else
      lists.back().push_back(std::move(line));
  }
  lists.pop_back();  // the list being logged, or the empty one after the last marker
  return lists;
}

namespace {

// Our environment with HOME and the extra "NAME=value" entries put in.
std::vector<std::string> environment_for(const std::string& home, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "HOME";
    for (const auto& x : extra_env) replaced = replaced || x.substr(0, x.find('=')) == name;
    // An inherited variable that gets a new value is left out, since with two entries of one name
    // it would be open which one the program sees.
    if (!replaced) env.push_back(entry);
  }
  env.push_back("HOME=" + home);
  for (const auto& x : extra_env) env.push_back(x);
  return env;
}

// Null-terminated pointers into `texts`, for exec.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  // The pointers are good only as long as `texts` lives and is not changed.
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> bramwelder_command(const std::vector<std::string>& words) {
  std::vector<std::string> argv{BRAMWELDER_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  return target_command(argv);
}

// A program ended by a signal gets the number a shell would give: 128 + 9 = 137 for SIGKILL.
int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

// Keeps a copy of the real standard input and puts an unlinked temporary file in its place. A file
// takes the whole text before anyone reads it, where a pipe would block once full.
FedInput::FedInput(const std::string& text) : saved_(::dup(STDIN_FILENO)) {
  char name[] = "/tmp/bramwelder-input-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  // Writing leaves the position at the end of the file; without the step back the reader would
  // find nothing.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(fd, 0, SEEK_SET) != 0)
    throw std::runtime_error("input file not written");
  ::dup2(fd, STDIN_FILENO);
  ::close(fd);
}

FedInput::~FedInput() {
  // There is nothing to put back when standard input could not be copied.
  if (saved_ >= 0) {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
}

void run_tool(const std::vector<std::string>& argv) {
  const auto ran = run_capture(argv, {.in = Io::null, .out = Io::pipe, .err = Io::merge});
  // Status 1 passes as well; only higher ones fail the test.
  ASSERT_TRUE(ran && ran->status <= 1) << argv.front() << ": " << (ran ? ran->out : ran.error);
}

RunResult run_bramwelder(const std::string& home, const std::vector<std::string>& words, const std::string& input,
                         const std::vector<std::string>& extra_env, const std::vector<std::string>& wrapper) {
  std::vector<std::string> env = environment_for(home, extra_env);
  std::vector<std::string> argv_s = wrapper;
  for (std::string& word : bramwelder_command(words)) argv_s.push_back(std::move(word));
  std::vector<char*> argv = pointers_to(argv_s), envp = pointers_to(env);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec leaves the child just the three copies made by dup2. If it inherited the writing
  // end of its own input, it would never see that input end.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid;
  // Searches PATH, so a wrapper or emulator may be given by its bare name.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Our copies of the child's ends have to go, or reading its output would never come to an end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));

  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With nothing to feed, the pipe is closed at once, so a program that reads finds the end of its
  // input instead of waiting.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  struct pollfd fds[3];
  bool out_open = true, err_open = true;
  // Both outputs are watched together: reading one to its end first could leave the child stuck on
  // the other, full pipe.
  while (out_open || err_open) {
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    // revents may also hold only a hang-up; the read then gives 0 and closes this side of the
    // loop.
    if (out_i >= 0 && fds[out_i].revents) {
      ssize_t k = read(out_pipe[0], buf, sizeof buf);
      if (k > 0) result.out.append(buf, k); else out_open = false;
    }
    if (err_i >= 0 && fds[err_i].revents) {
      ssize_t k = read(err_pipe[0], buf, sizeof buf);
      if (k > 0) result.err.append(buf, k); else err_open = false;
    }
    if (in_i >= 0 && fds[in_i].revents) {
      ssize_t k = write(in_fd, input.data() + written, input.size() - written);
      if (k > 0) written += k;
      // Closing after the last byte shows the child the end of its input. A partial write is
      // continued in the next round from `written`.
      if (k <= 0 || written == input.size()) { close(in_fd); in_fd = -1; }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // Waiting comes after both outputs have ended, so the child cannot be stuck writing while we
  // wait.
  waitpid(pid, &status, 0);
  result.status = exit_status(status);
  return result;
}

namespace {

// Whether the terminal echoes what is typed now.
bool echoes(int terminal) {
  struct termios settings;
  // A terminal whose settings cannot be read counts as one that does not echo.
  return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO);
}

// Runs `argv` as the leader of a session of its own on a fresh pseudo-terminal
// and types the dialogue's answers.
TerminalRun run_in_terminal(std::vector<std::string> argv_s, std::vector<std::string> env,
                            const std::vector<Keystrokes>& dialogue) {
  // Built before the fork, so the child has only system calls left to make before it becomes the
  // program.
  std::vector<char*> argv = pointers_to(argv_s), envp = pointers_to(env);
  int master = -1, terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child's own session, with the pseudo-terminal as its controlling terminal.
    setsid();
    // Only a session leader without a terminal can take one, hence after setsid. From then on keys
    // such as Ctrl-C reach the program as signals.
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    close(master);
    if (terminal > 2) close(terminal);
    const struct rlimit no_core = {0, 0};  // a run ended by Ctrl-\ leaves no core file behind
    setrlimit(RLIMIT_CORE, &no_core);
    execve(argv[0], argv.data(), envp.data());
    // _exit leaves out the exit handlers and buffers copied from the test process; 127 is what a
    // shell gives for a command it cannot run.
    _exit(127);
  }

  // We keep our end of the terminal open to read its settings after the run,
  // so the end of the run is learnt from the child, not from the terminal.
  TerminalRun result;
  std::size_t next_step = 0, searched_from = 0;
  int raw = 0;
  bool ended = false;
  int waited_for_echo_off = 0;
  // Counts rounds of 100 ms without output and starts again whenever something is read, so a run
  // is given up after about a minute of silence, however long it lasts in all.
  for (int idle = 0; idle < 600;) {
    struct pollfd fd = {master, POLLIN, 0};
    const int ready = poll(&fd, 1, 100);
    if (ready > 0 && (fd.revents & POLLIN)) {
      char buf[4096];
      const ssize_t k = read(master, buf, sizeof buf);
      if (k > 0) {
        result.screen.append(buf, static_cast<std::size_t>(k));
        idle = 0;
      }
    } else if (ended) {
      break;  // everything the child wrote has been read
    } else {
      ++idle;
    }
    if (next_step < dialogue.size()) {
      const Keystrokes& step = dialogue[next_step];
      // Looks only behind the last prompt answered, so a prompt that appears twice needs two steps
      // and one appearance is not answered twice.
      const auto at = result.screen.find(step.prompt, searched_from);
      // A step that waits for the echo to go off types anyway after 5 seconds.
      const bool echo_ready = !step.when_echo_off || !echoes(terminal) || ++waited_for_echo_off > 50;
      if (at != std::string::npos && echo_ready) {
        searched_from = at + step.prompt.size();
        waited_for_echo_off = 0;
        ++next_step;
        if (write(master, step.keys.data(), step.keys.size()) != static_cast<ssize_t>(step.keys.size()))
          throw std::runtime_error("typing failed");
      }
    }
    // Once the child has been waited for, its process number must not be used again; `ended` sees
    // to that.
    if (!ended && waitpid(pid, &raw, WNOHANG) == pid) ended = true;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    // The note on the screen tells a hung run from a program that was killed by itself; both have
    // status 137.
    result.screen += "\n[the run hung and was killed]";
  }
  result.status = exit_status(raw);
  // qemu-arm says on the terminal when a signal has ended its program with a
  // core dump (Ctrl-\); that line is the emulator's, not the program's.
  const std::string emulator_note = "qemu: uncaught target signal ";
  if (const auto at = result.screen.find(emulator_note); at != std::string::npos) {
    const auto line_end = result.screen.find("\r\n", at);
    // Takes out the line with its line end, or everything to the end of the screen when the line
    // is not finished.
    result.screen.erase(at, line_end == std::string::npos ? std::string::npos : line_end + 2 - at);
  }
  // Read before the terminal is closed: it shows whether the program left the echo on.
  result.echo_after = echoes(terminal);
  close(master);
  close(terminal);
  return result;
}

}  // namespace

TerminalRun run_bramwelder_in_terminal(const std::string& home, const std::vector<std::string>& words,
                                       const std::vector<Keystrokes>& dialogue,
                                       const std::vector<std::string>& extra_env) {
  return run_in_terminal(bramwelder_command(words), environment_for(home, extra_env), dialogue);
}

TerminalRun run_shell_in_terminal(const std::string& home, const std::vector<Keystrokes>& dialogue,
                                  const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = extra_env;
  // The dialogue waits for this prompt; bash is started without its startup files, which could set
  // another.
  env.push_back("PS1=" + std::string(SHELL_PROMPT));
  return run_in_terminal({"/bin/bash", "--norc", "--noprofile", "-i"}, environment_for(home, env), dialogue);
}

std::string bramwelder_shell_words(const std::vector<std::string>& words) {
  std::string line;
  // Each word is quoted by itself, so blanks and special characters survive when the line is typed
  // at a shell.
  for (const std::string& word : bramwelder_command(words)) line += (line.empty() ? "" : " ") + shell_quoted(word);
  return line;
}

namespace {

struct ChildOfOurs {
  pid_t pid;
  std::string name;
  bool zombie;
};

// Our children as /proc shows them.
std::vector<ChildOfOurs> children_of_ours() {
  std::vector<ChildOfOurs> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename().string();
    // Only names made of digits are processes; /proc holds much else.
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat;
    // A process may end between the listing and the reading; it is then passed over.
    if (!std::getline(stat_file, stat)) continue;
    // "pid (name) state ppid ...", the name may hold blanks and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // Reading goes on behind the last closing parenthesis: "42 (a) b) S 7" gives the name "a) b",
    // state S and parent 7.
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid())
      children.push_back({static_cast<pid_t>(std::stol(pid_text)), stat.substr(open + 1, close - open - 1), state == 'Z'});
  }
  return children;
}

}  // namespace

LeftBehind::LeftBehind() {
  // Children that exist already are remembered, so running() neither reports nor kills them.
  for (const ChildOfOurs& child : children_of_ours()) children_before_.push_back(child.pid);
  // From now on a descendant whose own parent ends becomes our child instead of that of the init
  // process, which is how background processes left by a run come into view.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

LeftBehind::~LeftBehind() {
  // Ends what is left while orphans still come to us; giving up that role first would let them
  // slip away.
  running(0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Gives the names of processes still alive after the grace time and kills them, so a second call
// does not report them again.
std::vector<std::string> LeftBehind::running(double grace_seconds) {
  const auto handed_over = [&] {
    std::vector<ChildOfOurs> found;
    for (const ChildOfOurs& child : children_of_ours()) {
      if (std::find(children_before_.begin(), children_before_.end(), child.pid) != children_before_.end()) continue;
      // A zombie has already ended and only waits to be collected, so it does not count as left
      // behind.
      if (child.zombie)
        waitpid(child.pid, nullptr, WNOHANG);
      else
        found.push_back(child);
    }
    return found;
  };
  std::vector<ChildOfOurs> found = handed_over();
  // Looks again every 50 ms and stops early when all are gone; a grace time of zero means a single
  // look.
  for (double waited = 0; !found.empty() && waited < grace_seconds; waited += 0.05) {
    usleep(50'000);
    found = handed_over();
  }
  std::vector<std::string> names;
  for (const ChildOfOurs& child : found) {
    names.push_back(child.name);
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
  }
  return names;
}

ChildProcess start_bramwelder(const std::string& home, const std::vector<std::string>& words,
                              const std::vector<std::string>& extra_env, bool own_process_group, Io in) {
  std::vector<std::string> argv = bramwelder_command(words);
  // setsid execs in place: the process number stays the one we started.
  if (own_process_group) argv.insert(argv.begin(), "setsid");
  SpawnOptions options;
  options.in = in;
  // Both outputs go into one pipe, so the caller reads messages and errors in the order they were
  // written.
  options.out = Io::pipe;
  options.err = Io::merge;
  options.env_set = {{"HOME", home}};
  for (const std::string& entry : extra_env) {
    // Split at the first equals sign, so the value may hold more of them.
    const auto equals = entry.find('=');
    options.env_set.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  auto started = ChildProcess::spawn(argv, options);
  if (!started) throw std::runtime_error("bramwelder: " + started.error);
  return std::move(*started);
}

void write_settings_with_folders(const std::string& home, const std::string& base) {
  Config config;
  // With the base /x, folder_cut_avis becomes /x/cut. The folder names must match those the path
  // methods of TestHome use.
  const std::pair<const char*, const char*> folders[] = {
      {"folder_new_otrkeys", "Downloads"}, {"folder_uncut_avis", "decoded"},   {"folder_cut_avis", "cut"},
      {"folder_trash_avis", "trash"},      {"folder_converted_avis", "converted"}, {"folder_uploads", "upload"},
  };
  config.setvalue("general", "folder_otr", base);
  make_dirs(base + "/mediathek");
  for (const auto& [key, name] : folders) {
    config.setvalue("general", key, base + "/" + name);
    make_dirs(base + "/" + name);
  }
  config.setvalue("rezovedazuriz", "workingdir", base + "/tmp");
  make_dirs(base + "/tmp");
  config.save(settings_path(home));
}

TestHome::TestHome(const std::vector<std::pair<std::string, std::string>>& programs, const std::string& base_name)
    : base_name_(base_name) {
  // The settings file must be there before set() is called, because each call loads it, changes
  // one value and saves it again.
  write_settings_with_folders(path(), base());
  set("general", "play_cut_videos", false);
  for (const auto& [key, command] : programs) set("programs", key, command);
}

// With an empty name the result is the folder itself with a slash at the end.
std::string TestHome::folder(const std::string& folder, const std::string& name) const {
  return base() + "/" + folder + "/" + name;
}

std::string TestHome::downloads(const std::string& name) const { return folder("Downloads", name); }
std::string TestHome::uncut(const std::string& name) const { return folder("decoded", name); }
std::string TestHome::cut(const std::string& name) const { return folder("cut", name); }
std::string TestHome::trash(const std::string& name) const { return folder("trash", name); }
std::string TestHome::work(const std::string& name) const { return folder("tmp", name); }

Config TestHome::config() const {
  Config config;
  // Read anew from the file at each call, so it also shows what the program has saved in the
  // meantime.
  config.load(settings_path(path()));
  return config;
}

void TestHome::set(const std::string& section, const std::string& key, const Value& value) const {
  Config config;
  // Loading first keeps the other settings, including those a run has changed.
  config.load(settings_path(path()));
  config.setvalue(section, key, value);
  config.save(settings_path(path()));
}

RunResult TestHome::run(const std::vector<std::string>& words, const std::string& input,
                        const std::vector<std::string>& extra_env) const {
  return run_bramwelder(path(), words, input, extra_env);
}

std::string from_bits(std::string bits) {
  std::erase(bits, ' ');
  while (bits.size() % 8) bits.push_back('1');
  std::string bytes;
  for (std::size_t at = 0; at < bits.size(); at += 8)
    bytes.push_back(static_cast<char>(std::stoi(bits.substr(at, 8), nullptr, 2)));
  return bytes;
}

}  // namespace bw::test
