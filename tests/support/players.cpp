/*
 * Prepares real players and a private session bus for tests, with their configuration below a
 * folder the test gives. Each of these constructors first looks for its program on PATH and, when
 * something is missing, sets skip_reason_ and returns early, leaving the object only partly set
 * up. The bus process lives as long as its object, and ScopedEnv puts an environment variable back
 * when its scope ends.
 */
#include "support/players.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "frame/process.h"
#include "support/support.h"

namespace bw::test {

namespace {

// The listen line goes between head and tail because it depends on the test's folder.
const char* const BUS_CONFIG_HEAD = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
)";
// Lets every user connect and own names, so a player running as nobody can use a bus started by
// root.
const char* const BUS_CONFIG_TAIL = R"(  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// A null value removes the variable. The old value is copied before the change, because the
// pointer from getenv need not stay valid after it; had_value_ tells an empty variable from an
// unset one.
ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  if (value)
    ::setenv(name_.c_str(), value, 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_value_)
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// The first match wins, as in a shell, and an empty entry stands for the current folder: "/a::/b"
// tries /a, then ".", then /b.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Others may enter and read, but only the owner may write.
void open_to_all(const std::string& path) { ::chmod(path.c_str(), 0755); }

MplayerHome::MplayerHome(const std::string& folder, double speed) : folder_(folder) {
  if (find_program("mplayer").empty()) {
    skip_reason_ = "mplayer is not installed (scripts/setup.sh installs it)";
    return;
  }
  make_dirs(folder_);
  // Null outputs let mplayer run without a screen or a sound device.
  write_file(folder_ + "/config", "vo=null\nao=null\nspeed=" + std::to_string(speed) + "\n");
}

PrivateSessionBus::PrivateSessionBus(const std::string& folder) {
  if (find_program("dbus-run-session").empty()) {
    skip_reason_ = "dbus-run-session is not installed (package dbus)";
    return;
  }
  make_dirs(folder + "/socket");
  // Another user has to pass through both folders to reach the socket.
  open_to_all(folder);
  open_to_all(folder + "/socket");
  write_file(folder + "/bus.conf", std::string(BUS_CONFIG_HEAD) + "  <listen>unix:dir=" + folder + "/socket</listen>\n" +
                                       BUS_CONFIG_TAIL);
  // The session lasts as long as `cat` reads our pipe: closing it ends the bus.
  auto session = ChildProcess::spawn({"dbus-run-session", "--config-file=" + folder + "/bus.conf", "--", "sh", "-c",
                                      "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"},
                                     {.in = Io::pipe, .out = Io::pipe, .err = Io::null});
  if (!session) {
    skip_reason_ = "dbus-run-session cannot start: " + session.error;
    return;
  }
  session_ = std::make_unique<ChildProcess>(std::move(*session));
  // The shell inside the session prints the address first. It has to be read back because the bus
  // picks the socket's name in the folder itself. If this fails, session_ stays set, so the
  // destructor still ends the process.
  const auto line = session_->read_line();
  if (!line || !line->starts_with("unix:")) {
    skip_reason_ = "the private session bus did not start";
    return;
  }
  // Drops the line's last character, the newline written by echo.
  address_ = line->substr(0, line->size() - 1);
}

// The order matters: closing the pipe ends `cat` and with it the session, draining takes what
// output is left, and only then can wait() return. Waiting first would hang.
PrivateSessionBus::~PrivateSessionBus() {
  if (!session_) return;
  session_->close_stdin();
  session_->drain();
  session_->wait();
}

// Leaves a wrapper named cvlc in bin(), which starts the real program with its own home and, under
// root, as nobody.
HeadlessVlc::HeadlessVlc(const std::string& folder, double speed) : folder_(folder) {
  const std::string cvlc = find_program("cvlc");
  if (cvlc.empty()) {
    skip_reason_ = "cvlc is not installed (packages vlc-bin, vlc-plugin-base)";
    return;
  }
  const std::string home = folder_ + "/home";
  make_dirs(home + "/.config/vlc");
  make_dirs(bin());
  write_file(home + "/.config/vlc/vlcrc", "vout=dummy\naout=dummy\nrate=" + std::to_string(speed) + "\n");
  open_to_all(folder_);
  std::string drop_rights;
  if (::geteuid() == 0) {
    // cvlc refuses to run as root.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
      skip_reason_ = "running as root, and there is no user nobody to run cvlc as";
      return;
    }
    const std::string setpriv = find_program("setpriv");
    if (setpriv.empty()) {
      skip_reason_ = "running as root, and setpriv (util-linux) is missing to run cvlc as nobody";
      return;
    }
    // The folders and the file were created by root, so each is handed over for VLC to be able to
    // write there.
    for (const std::string& path : {home, home + "/.config", home + "/.config/vlc", home + "/.config/vlc/vlcrc"})
      if (::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        skip_reason_ = "cannot hand the test's VLC home to nobody";
        return;
      }
    // Numeric ids are used, and root's supplementary groups are dropped too.
    drop_rights = shell_quoted(setpriv) + " --reuid=" + std::to_string(nobody->pw_uid) +
                  " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
  }
  // The XDG variables are removed because they would take precedence over HOME and lead VLC away
  // from the vlcrc written above. exec keeps the process id, so a signal sent to the wrapper
  // reaches the program it started.
  write_program(bin() + "/cvlc", "#!/bin/sh\nexec " + drop_rights +
                                     "env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR "
                                     "HOME=" + shell_quoted(home) + " " + shell_quoted(cvlc) + " \"$@\"\n");
}

}  // namespace bw::test
