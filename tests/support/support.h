#pragma once
// Shared test helpers: scratch folders, small files, and runs of the real binary.
#include <string>
#include <vector>

namespace bw::test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted, without . and ..

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// True when the test programs run under an emulator (qemu-arm on the armhf
// build). There a program that cannot be started is not reported by the spawn:
// qemu runs the vfork of posix_spawn as a plain fork, so the failure reaches
// only the child, which ends with status 127. Cases about that skip there.
bool emulated();

// The words that start a program built by this build: behind the emulator of a
// cross-build (qemu-arm for armhf), which the host cannot start by itself.
std::vector<std::string> target_command(const std::vector<std::string>& words);

// Runs the built bramwelder with HOME set to `home`, the given words and
// standard input; extra "NAME=value" environment entries replace or add.
RunResult run_bramwelder(const std::string& home, const std::vector<std::string>& words,
                         const std::string& input = "", const std::vector<std::string>& extra_env = {});

// A settings file in `home` whose working folders all lie below `base` (and exist).
void write_settings_with_folders(const std::string& home, const std::string& base);

}  // namespace bw::test
