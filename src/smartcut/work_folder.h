#pragma once
// The working folder of a cut: one cut at a time holds it, and the work files
// of fixed names found there belong to no other cut.
#include <functional>
#include <set>
#include <string>

#include "frame/result.h"

namespace bw {

// The file whose lock a cut holds while it works in the folder.
inline constexpr const char* WORK_FOLDER_LOCK = "bramwelder.lock";

// Names the cut's tools give their work files: the sound splits and their
// re-encode, the copy split and the encoded pieces with their in-band copies,
// the x264 index, the pieces of a split AC3 track, the Matroska copy of a
// recording's video (and its AVI copy with delimited pictures) and the stretches split off it.
bool is_work_file_name(const std::string& name);

// Removes the files of work-file names in `folder` (links themselves, never a
// folder nor any other name), but those named in `keep`. False when the system
// refused a removal.
bool remove_work_files(const std::string& folder, const std::set<std::string>& keep = {});

// An exclusive lock on a folder for the length of one cut; a second bramwelder
// waits for it. The lock file goes when the holder lets go.
class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  ~WorkFolderLock();
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  // Takes the lock, waiting when another run holds it; `on_wait` is called once
  // before the wait. Fails with a German message, also when a stop was
  // requested while waiting.
  Status take(const std::string& folder, const std::function<void()>& on_wait);
  void release() noexcept;
  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace bw
