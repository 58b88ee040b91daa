#pragma once
// A file read through a window of its bytes: a walk over every header or packet
// of a large recording costs one read per window, and each byte is read once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// A file opened for reading, with its size; closed with the object.
class OpenedFile {
 public:
  explicit OpenedFile(const std::string& path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  int error() const { return error_; }  // errno of a failed open, 0 when open

 private:
  int fd_;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

class FileWindow {
 public:
  FileWindow(const OpenedFile& file, std::size_t window) : fd_(file.fd()), size_(file.size()), window_(window) {}
  std::uint64_t size() const { return size_; }

  // Exactly `length` bytes at `offset`; nothing when they are not all in the file or a read fails.
  std::optional<std::string_view> bytes(std::uint64_t offset, std::size_t length);
  // Up to `length` bytes at `offset`, fewer at the end of the file.
  std::optional<std::string_view> head(std::uint64_t offset, std::size_t length);
  // Whether a read failed, or the file shrank under us.
  bool failed() const { return failed_; }

 private:
  bool fill(std::uint64_t offset, std::size_t length);

  int fd_;
  std::uint64_t size_;
  std::size_t window_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
  bool failed_ = false;
};

}  // namespace bw
