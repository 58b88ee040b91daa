#pragma once
// Within the process toolkit only: our ends of a child's pipes.
#include <unistd.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bw {

inline void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Reads what is there into `buffer`, at most its size; nothing at end of stream or on a read error.
std::optional<std::string_view> read_chunk(int fd, std::span<char> buffer);
// The same appended to `into`, at most 64 KiB; false at end of stream or on a read error.
bool read_some(int fd, std::string& into);

}  // namespace bw
