/*
 * Serves byte ranges from one buffer that is refilled from the requested offset whenever a request
 * is not wholly inside it. A returned view points into that buffer and holds only until the next
 * refill.
 */
#include "frame/file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frame/files.h"

namespace bw {

OpenedFile::OpenedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  struct stat st;
  // If fstat fails the descriptor stays in fd_, and the destructor closes it.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error_ = errno;
    return;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string_view> FileWindow::bytes(std::uint64_t offset, std::size_t length) {
  // Subtracting after the first test avoids the overflow that offset + length could have.
  if (offset > size_ || length > size_ - offset) return std::nullopt;
  if (offset < start_ || offset - start_ > filled_ || length > filled_ - (offset - start_)) {
    if (!fill(offset, length)) return std::nullopt;
  }
  return std::string_view(buffer_.get() + (offset - start_), length);
}

std::optional<std::string_view> FileWindow::head(std::uint64_t offset, std::size_t length) {
  if (offset > size_) return std::nullopt;
  return bytes(offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)));
}

bool FileWindow::fill(std::uint64_t offset, std::size_t length) {
  // With 100 bytes, a window of 64 and 10 wanted at 80, this reads min(64, 20) = 20.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, window_), size_ - offset));
  if (wanted > capacity_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(wanted);
    capacity_ = wanted;
  }
  start_ = offset;
  const std::optional<std::size_t> got = read_at(fd_, offset, buffer_.get(), wanted);
  filled_ = got.value_or(0);
  failed_ = failed_ || got != wanted;  // a read error, or a file shrinking under us
  return got == wanted;
}

}  // namespace bw
