#include "smartcut/work_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cutting/ac3mux.h"
#include "frame/files.h"
#include "frame/process.h"
#include "frame/regex.h"
#include "frame/text.h"

namespace bw {

namespace fs = std::filesystem;

bool is_work_file_name(const std::string& name) {
  static const Regex names(std::string(R"((?:(inband-|trimmed-)?video_(copy|encode)(-\d+)?\.mkv|video_source\.(mkv|avi)|source_stretch(-\d+)?\.mkv)") +
                           R"(|audio_(copy|encode)(-\d+)?\.mkv|audio_copy_(track-\d+|recording|companion)\.mkv|x264\.index|)" +
                           AC3_SPLIT_NAME + R"(-\d+\.mka))");
  return names.fullmatch(name).has_value();
}

bool remove_work_files(const std::string& folder, const std::set<std::string>& keep) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!is_work_file_name(name) || keep.contains(name) || fs::is_directory(entry.symlink_status(ec))) continue;
    // A file already gone makes remove return false with no error set, so it does not count as a
    // refusal.
    if (!fs::remove(entry.path(), ec) && ec) return false;
  }
  return !ec;
}

WorkFolderLock::~WorkFolderLock() { release(); }

Status WorkFolderLock::take(const std::string& folder, const std::function<void()>& on_wait) {
  release();
  const std::string path = join_path(folder, WORK_FOLDER_LOCK);
  bool told = false;
  for (;;) {
    // No link followed: in a shared folder the name could point anywhere.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Status::fail("Sperrdatei " + path + " nicht nutzbar: " + system_reason(errno));
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
      if (!told) on_wait();
      told = true;
      while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR && !stop_signal()) {
      }
    }
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      if (stop_signal()) return Status::fail(STOPPED);
      return Status::fail("Sperrdatei " + path + " nicht nutzbar: " + system_reason(error));
    }
    // The run before us may have removed the file it held: then lock the new one.
    struct stat held_file, named_file;
    if (::fstat(fd, &held_file) == 0 && ::lstat(path.c_str(), &named_file) == 0 &&
        held_file.st_dev == named_file.st_dev && held_file.st_ino == named_file.st_ino) {
      path_ = path;
      fd_ = fd;
      return Status::ok();
    }
    ::close(fd);
  }
}

void WorkFolderLock::release() noexcept {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());  // still locked: a waiting run sees the name gone and starts over
  ::close(fd_);
  fd_ = -1;
}

}  // namespace bw
