#pragma once
// Real players, headless, for tests: mplayer with null outputs from its own
// configuration file, and cvlc with dummy outputs on a private D-Bus session
// bus, run as an unprivileged user when the tests run as root (cvlc refuses
// root). Each helper says why it cannot work on this machine instead of
// pretending: tests GTEST_SKIP with skip_reason() when it is not empty.
#include <memory>
#include <string>
#include <vector>

namespace bw {
class ChildProcess;
}

namespace bw::test {

// Sets (or with nullptr removes) an environment variable of this process for
// the life of the object and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

// `folder` (created) as MPLAYER_HOME: its "config" selects null video and
// audio, and plays `speed` times as fast.
class MplayerHome {
 public:
  explicit MplayerHome(const std::string& folder, double speed = 1.0);
  std::string env() const { return "MPLAYER_HOME=" + folder_; }  // for run_bramwelder
  const std::string& skip_reason() const { return skip_reason_; }

 private:
  std::string folder_;
  std::string skip_reason_;
};

// A session bus of our own (dbus-run-session with a configuration that lets
// every user in), listening in `folder` (created, open to all users). Ends
// with the object.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::string& folder);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  const std::string& skip_reason() const { return skip_reason_; }

 private:
  std::unique_ptr<ChildProcess> session_;
  std::string address_;
  std::string skip_reason_;
};

// `folder`/bin (to put first on PATH) holds a "cvlc" that runs the real one
// with its own HOME (`folder`/home, whose vlcrc selects dummy video and audio
// outputs and plays `speed` times as fast), as the user nobody when we are
// root. `folder` is opened to all users; what cvlc plays must be readable by
// nobody too (see open_to_all).
class HeadlessVlc {
 public:
  explicit HeadlessVlc(const std::string& folder, double speed = 1.0);
  std::string bin() const { return folder_ + "/bin"; }
  const std::string& skip_reason() const { return skip_reason_; }

 private:
  std::string folder_;
  std::string skip_reason_;
};

// Lets every user read and enter `path` (chmod 0755).
void open_to_all(const std::string& path);

// The full path of a program on the search path, or "" when there is none.
std::string find_program(const std::string& name);

}  // namespace bw::test
