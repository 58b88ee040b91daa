#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "frame/files.h"
#include "frame/input.h"
#include "frame/process.h"
#include "frame/text.h"
#include "workflows/workflows.h"

namespace bw {

namespace {

// The recording-service account handed to the decoder. The password goes
// nowhere else: never printed, never written to the settings.
struct Account {
  std::string email;
  std::string password;
};

// The settings' account, with what they leave empty asked for this run only.
// Nothing when the input ends at a question.
std::optional<Account> account_for_this_run(const Config& config) {
  Account account{config.get_text("general", "email"), config.get_text("general", "password")};
  if (account.email.empty()) {
    const auto typed = input_line("OTR Emailadresse : ");
    if (!typed) return std::nullopt;
    account.email = *typed;
  }
  if (account.password.empty()) {
    const auto typed = input_password("OTR Passwort : ");
    if (!typed) return std::nullopt;
    account.password = *typed;
  }
  return account;
}

std::string decoded_name(const std::string& key) { return replace_every(key, ".otrkey", ""); }

// Keys of the download folder in byte order, without those whose decoded
// recording is already in the uncut folder.
std::vector<std::string> new_keys(const std::string& downloads, const std::string& uncut) {
  std::vector<std::string> keys;
  for (const auto& name : sorted_folder_names(downloads))
    if (name.ends_with(".otrkey") && !anything_at(join_path(uncut, decoded_name(name)))) keys.push_back(name);
  return keys;
}

// The uncut folder held exclusively while a run makes its folder and locks
// it, and while a run clears leftovers: so a clean-up never finds a folder
// that its run has not locked yet.
class UncutFolderHold {
 public:
  explicit UncutFolderHold(const std::string& uncut)
      : fd_(::open(uncut.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(errno) {
    if (fd_ < 0) return;
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked == 0) return;
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
  }
  ~UncutFolderHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  UncutFolderHold(const UncutFolderHold&) = delete;
  UncutFolderHold& operator=(const UncutFolderHold&) = delete;
  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }  // why it is not held

 private:
  int fd_;
  int error_;
};

// Where the decoder writes: a folder of this run's own inside the uncut folder,
// locked while the run lives. A recording is moved into the uncut folder only
// once its decoder has ended well, so nothing half-decoded ever stands under a
// recording's name, whatever ends the run.
class DecodeFolder {
 public:
  static constexpr const char* PREFIX = ".bramwelder-decode-";

  static Result<DecodeFolder> make(const std::string& uncut) {
    const UncutFolderHold hold(uncut);
    if (!hold.held())
      return Result<DecodeFolder>::fail("Fehler: Kein Ordner zum Dekodieren in " + uncut + " (" +
                                        system_reason(hold.error()) + ").");
    std::string path = join_path(uncut, std::string(PREFIX) + "XXXXXX");
    if (!::mkdtemp(path.data()))
      return Result<DecodeFolder>::fail("Fehler: Kein Ordner zum Dekodieren in " + uncut + " (" +
                                        system_reason(errno) + ").");
    DecodeFolder folder(path, ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd_ < 0 || ::flock(folder.fd_, LOCK_EX | LOCK_NB) != 0)
      return Result<DecodeFolder>::fail("Fehler: Kein Ordner zum Dekodieren in " + uncut + ".");
    return Result<DecodeFolder>::ok(std::move(folder));
  }

  // What runs that were killed left: folders no living run holds.
  static void remove_leftovers(const std::string& uncut) {
    const UncutFolderHold hold(uncut);
    if (!hold.held()) return;  // unheld, a new run's folder may not be locked yet
    for (const auto& name : sorted_folder_names(uncut)) {
      if (!name.starts_with(PREFIX)) continue;
      const std::string path = join_path(uncut, name);
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_folder(path);
      ::close(fd);
    }
  }

  DecodeFolder(DecodeFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}
  DecodeFolder& operator=(DecodeFolder&&) = delete;
  ~DecodeFolder() {
    if (!path_.empty()) remove_folder(path_);
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& path() const { return path_; }

 private:
  DecodeFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  static void remove_folder(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // links inside are removed, never followed
  }
  std::string path_;
  int fd_ = -1;
};

// Runs the decoder on one key, sharing our terminal, and waits for it; its
// output goes to `folder`. Success is status 0 with the decoded recording
// written, moved into the uncut folder: deleting a key that left nothing
// behind would lose the recording.
bool decode_key(const std::string& decoder, const Account& account, const DecodeFolder& folder,
                const std::string& key_path, const std::string& decoded_path) {
  const std::string written = join_path(folder.path(), std::filesystem::path(decoded_path).filename().string());
  const Result<int> status = run_inherit(
      {decoder, "-d", "-e", account.email, "-p", account.password, "-D", folder.path(), key_path});
  if (stop_signal()) return false;
  const bool decoded = status && *status == 0 && is_regular_file(written);
  Status moved = Status::fail("");
  if (decoded) moved = rename_without_replacing(written, decoded_path);
  if (decoded && moved) return true;
  std::cout << "Fehler beim Dekodieren von " << key_path << std::endl;
  if (!status) std::cout << "Konnte den Dekoder " << decoder << " nicht starten: " << status.error << std::endl;
  if (decoded) std::cout << moved.error << std::endl;
  if (anything_at(written)) remove_file(written);  // the decoder's partial output
  return false;
}

bool is_yes(const std::optional<std::string>& answer) {
  return answer && (*answer == "j" || *answer == "J" || *answer == "y" || *answer == "Y");
}

void decode_new_keys(const Config& config, const Account& account, const std::string& downloads,
                     const std::string& uncut) {
  const bool delete_at_once = config.get_bool("general", "delete_otrkeys");
  const std::string decoder = config.get_program("decoder");
  DecodeFolder::remove_leftovers(uncut);
  const std::vector<std::string> keys = new_keys(downloads, uncut);
  if (keys.empty()) {
    std::cout << "Keine OTR-Keys gefunden" << std::endl;
    return;
  }

  std::optional<DecodeFolder> folder;
  if (auto made = DecodeFolder::make(uncut)) {
    folder.emplace(std::move(*made));
  } else {
    std::cout << made.error << std::endl;
    return;
  }

  std::vector<std::string> kept;
  {
    // SIGINT, SIGTERM and SIGHUP stop the decoder; its partial output goes with the
    // run's folder, the key stays for the next run.
    const StopOnSignals stop_guard;
    for (const auto& key : keys) {
      const std::string decoded_path = join_path(uncut, decoded_name(key));
      // Two keys can share a decoded name ("a.otrkey", "a.otrkey.otrkey"): the
      // recording the first one made is never replaced by the second's.
      if (anything_at(decoded_path)) continue;
      const std::string key_path = join_path(downloads, key);
      std::cout << key << std::endl;
      const bool decoded = decode_key(decoder, account, *folder, key_path, decoded_path);
      if (const int signal = stop_signal()) {
        folder.reset();
        end_by_signal(signal);
      }
      if (!decoded) continue;
      if (delete_at_once)
        remove_file(key_path);
      else
        kept.push_back(key_path);
    }
  }
  folder.reset();

  if (kept.empty()) return;
  if (is_yes(input_line("OTR-Keys löschen? (y,j) : ")))
    for (const auto& key_path : kept) remove_file(key_path);
}

}  // namespace

void decode(Config& config) {
  const std::optional<Account> account = account_for_this_run(config);
  const std::string downloads = config.get_text("general", "folder_new_otrkeys");
  const std::string uncut = config.get_text("general", "folder_uncut_avis");
  if (account && !account->email.empty() && !account->password.empty() && is_folder(downloads) && is_folder(uncut))
    decode_new_keys(config, *account, downloads, uncut);
  else
    std::cout << "Fehler: Konnte nichts dekodieren." << std::endl;
  std::cout << std::endl;
}

}  // namespace bw
