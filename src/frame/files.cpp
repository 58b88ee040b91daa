#include "frame/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

#include "frame/text.h"

namespace bw {

// Recordings pass 2 GiB: stat, open and readdir need 64-bit offsets also on
// 32-bit systems (the build defines _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed");

namespace {

// Puts the number before the extension: "film.avi" with 2 gives "film.2.avi", and with 0 stays as
// it is.
std::string numbered_name(const std::string& filename, unsigned long count) {
  if (count == 0) return filename;
  auto [path, extension] = split_extension(filename);
  return path + "." + std::to_string(count) + extension;
}

// EPERM is included because link reports it on file systems without hard links.
bool refused_by_file_system(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Renames without ever replacing: the kernel refuses an existing target with
// EEXIST. Where the file system knows no such rename, a hard link does the
// same job atomically. Returns 0 or the error number.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // These errors mean that the flag or the call is not supported. Any other, EEXIST above all, is
  // a real answer and goes to the caller.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) return error;
  // If hard links are not supported either, the error of the first attempt is returned, otherwise
  // that of link itself.
  if (link(from.c_str(), to.c_str()) != 0) return refused_by_file_system(errno) ? error : errno;
  if (unlink(from.c_str()) != 0) {
    const int unlink_error = errno;
    unlink(to.c_str());  // keep exactly one name for the file
    return unlink_error;
  }
  return 0;
}

// "film.avi" gives ".", "/film.avi" gives "/" and "/a/film.avi" gives "/a".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string last_component(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes a descriptor once, whatever way the scope is left.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Returns 0 or the error number of close, which can report a failed write.
  int close() {
    const int result = ::close(fd_);
    // Set even when close failed: Linux has released the number by then, and a second close by the
    // destructor could hit a file opened since.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated.
int write_all(int fd, const char* data, std::size_t size) {
  for (std::size_t written = 0; written < size;) {
    const ssize_t put = write(fd, data + written, size - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error = write_all(to, buffer.data(), static_cast<std::size_t>(got))) return error;
  }
}

// Syncing the folder makes the rename itself survive a power failure. Errors are ignored, since
// the target already has its new content.
void sync_folder(const std::string& folder) {
  FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
}

// Fills a fresh hidden file beside `target` through `fill`, gives it `mode`,
// flushes it to disk and renames it over `target`. Returns 0, or the error
// number with `target` untouched and no temporary file left behind.
int replace_whole(const std::string& target, mode_t mode, const std::function<int(int)>& fill) {
  // For "/a/b.txt" this is "/a/.b.txt.XXXXXX". It must lie in the target's folder, because rename
  // cannot cross file systems. mkostemp writes the real name over the X's, so the string is right
  // for the later rename and unlink.
  std::string temporary = folder_of(target) + "/." + last_component(target) + ".XXXXXX";
  FileDescriptor out(mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return errno;
  int error = fill(out.get());
  // mkostemp creates the file for its owner alone. The rights are set before the rename, so the
  // target never shows up with the wrong ones.
  if (!error && fchmod(out.get(), mode) != 0) error = errno;
  // Must precede the rename, or a crash could leave the new name on a file whose data never
  // reached the disk.
  if (!error && fsync(out.get()) != 0) error = errno;
  // The file is closed even after an earlier error, but the first error is the one reported.
  if (const int closed = out.close(); !error) error = closed;
  if (!error && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    unlink(temporary.c_str());
    return error;
  }
  sync_folder(folder_of(target));
  return 0;
}

// A regular file copied whole over `target`, with the source's rights.
int copy_whole(const std::string& source, const std::string& target) {
  FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat st;
  if (fstat(in.get(), &st) != 0) return errno;
  // Folders, devices and the like are not copied; the caller gets the error that a move between
  // file systems would give.
  if (!S_ISREG(st.st_mode)) return EXDEV;
  // The mask drops the file type from st_mode and keeps the permission bits, including
  // set-user-ID, set-group-ID and sticky.
  return replace_whole(target, st.st_mode & 07777, [&](int out) { return copy_contents(in.get(), out); });
}

mode_t file_mode(FileRights rights) {
  if (rights == FileRights::owner_only) return S_IRUSR | S_IWUSR;
  if (rights == FileRights::program) return 0755;
  // umask can only be read by setting it, so the old value is put back at once. It has to be
  // applied by hand because fchmod ignores it: 0666 with a mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Across file systems: the target appears complete or not at all, and the
// source goes only after the copy is safely in place.
Status move_across_file_systems(const std::string& source, const std::string& target) {
  if (const int error = copy_whole(source, target))
    return Status::fail("Fehler beim Verschieben von " + source + " nach " + target + " (" + system_reason(error) +
                        ").");
  if (unlink(source.c_str()) != 0) {
    const int error = errno;
    return Status::fail("Fehler beim Löschen von " + source + " (" + system_reason(error) + ").");
  }
  return Status::ok();
}

}  // namespace

void handle_error(const ErrorCallback& error_cb, const std::string& message) {
  if (error_cb)
    error_cb(message);
  else
    std::cout << message << std::endl;
}

void remove_file(const std::string& filename, const ErrorCallback& error_cb) {
  // unlink never takes a folder away: a folder fails with EISDIR.
  if (unlink(filename.c_str()) == 0) return;
  const int error = errno;
  handle_error(error_cb, "Fehler beim Löschen von " + filename + " (" + errno_description(error) + ": '" + filename +
                             "').");
}

bool remove_if_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return true;
  return std::filesystem::remove(path, ec) && !ec;
}

// The name is free only at the moment of the test, and nothing reserves it. rename_file deals with
// a name taken in between.
std::string make_unique_filename(const std::string& filename) {
  unsigned long count = 0;
  while (path_exists(numbered_name(filename, count))) ++count;
  return numbered_name(filename, count);
}

std::optional<std::string> rename_file(const std::string& old_filename, const std::string& new_filename,
                                       const ErrorCallback& error_cb) {
  // Without this test the loop would find the old name occupied, by the file itself, and rename
  // "film.avi" to "film.1.avi".
  if (old_filename == new_filename) {
    handle_error(error_cb, "Umbenennen: Die beiden Dateinamen stimmen überein! (" + old_filename + ")");
    return std::nullopt;
  }
  // The first free numbered name; one taken between the test and the rename
  // (or a dangling link, which the test counts as free) moves us to the next.
  for (unsigned long count = 0;; ++count) {
    const std::string target = numbered_name(new_filename, count);
    if (path_exists(target)) continue;
    const int error = rename_no_replace(old_filename, target);
    if (error == 0) return target;
    if (error == EEXIST) continue;
    handle_error(error_cb, "Fehler beim Umbenennen von " + old_filename + " nach " + target + " (" +
                               errno_description(error) + ").");
    return std::nullopt;
  }
}

Status rename_without_replacing(const std::string& source, const std::string& target) {
  const int error = rename_no_replace(source, target);
  if (error == 0) return Status::ok();
  return Status::fail("Fehler beim Umbenennen von " + source + " nach " + target + " (" + system_reason(error) +
                      ").");
}

Status move_file(const std::string& source, const std::string& target) {
  if (rename(source.c_str(), target.c_str()) == 0) return Status::ok();
  const int error = errno;
  if (error == EXDEV) return move_across_file_systems(source, target);
  return Status::fail("Fehler beim Verschieben von " + source + " nach " + target + " (" + system_reason(error) +
                      ").");
}

Status copy_file_to(const std::string& source, const std::string& target) {
  if (const int error = copy_whole(source, target))
    return Status::fail("Fehler beim Kopieren von " + source + " nach " + target + " (" + system_reason(error) +
                        ").");
  return Status::ok();
}

Status write_text_file(const std::string& path, const std::string& text, FileRights rights) {
  const int error =
      replace_whole(path, file_mode(rights), [&](int out) { return write_all(out, text.data(), text.size()); });
  if (error) return Status::fail("Fehler beim Schreiben von " + path + " (" + system_reason(error) + ").");
  return Status::ok();
}

Result<std::string> read_text_file(const std::string& path) {
  const auto failure = [&](int error) {
    return Result<std::string>::fail("Fehler beim Lesen von " + path + " (" + system_reason(error) + ").");
  };
  FileDescriptor in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failure(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in.get(), buffer, sizeof buffer);
    if (got == 0) return Result<std::string>::ok(std::move(text));
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// pread leaves the descriptor's own position alone. A count below `size` means the file ended
// there; an error gives nothing, even after some bytes have arrived.
std::optional<std::size_t> read_at(int fd, std::uint64_t offset, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Follows links, so a dangling one counts as absent; anything_at below sees the link itself.
bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool anything_at(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The order is whatever the file system delivers, and "." and ".." are not included. A folder that
// cannot be opened throws std::filesystem::filesystem_error.
std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

std::vector<std::string> sorted_folder_names(const std::string& folder) {
  std::vector<std::string> names = folder_names(folder);
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  return names;
}

Status make_folder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(folder))) return Status::ok();
  const int error = errno;
  return Status::fail("Fehler beim Anlegen des Ordners " + folder + " (" + system_reason(error) + ").");
}

Status make_folders(const std::string& folder) {
  // Slashes at the end are passed over to find the parent: for "a/b//" it is "a", not "a/b".
  const std::size_t last = folder.find_last_not_of('/');
  const std::size_t slash = last == std::string::npos ? std::string::npos : folder.rfind('/', last);
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = folder.substr(0, slash);
    // The recursion climbs until a parent exists, then the folders are made from the top down.
    // Anything at the parent stops the climb, and if it is no folder, the mkdir below it reports
    // the error.
    if (!anything_at(parent))
      if (Status made = make_folders(parent); !made) return made;
  }
  return make_folder(folder);
}

std::string join_path(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name; adding a slash would turn it into a path from the root.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace bw
