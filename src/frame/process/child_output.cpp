// Reading what a child writes: lines, everything to the end, or what is there by now.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "frame/process/child_process.h"
#include "frame/process/descriptor.h"

namespace bw {

std::optional<std::string_view> read_chunk(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return std::string_view(buffer.data(), static_cast<std::size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

bool read_some(int fd, std::string& into) {
  char buffer[65536];
  const std::optional<std::string_view> chunk = read_chunk(fd, buffer);
  if (chunk) into.append(*chunk);
  return chunk.has_value();
}

void ChildProcess::keep_tail(std::string_view read) {
  constexpr std::size_t TAIL_BYTES = 8192;
  if (read.size() >= TAIL_BYTES) {
    output_tail_.assign(read.substr(read.size() - TAIL_BYTES));
    return;
  }
  output_tail_.append(read);
  if (output_tail_.size() > TAIL_BYTES) output_tail_.erase(0, output_tail_.size() - TAIL_BYTES);
}

std::optional<std::string> ChildProcess::read_line() {
  for (;;) {
    size_t end = line_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = line_buffer_.substr(0, end + 1);
      line_buffer_.erase(0, end + 1);
      keep_tail(line);
      return line;
    }
    if (!out_eof_ && out_fd_ >= 0 && deadline_) {
      pollfd readable{out_fd_, POLLIN, 0};
      const int ready = ::poll(&readable, 1, ms_left());
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        end_if_overdue();
        continue;
      }
    }
    if (out_eof_ || out_fd_ < 0 || !read_some(out_fd_, line_buffer_)) {
      out_eof_ = true;
      if (line_buffer_.empty()) return std::nullopt;
      keep_tail(line_buffer_);
      return std::exchange(line_buffer_, {});
    }
  }
}

std::pair<std::string, std::string> ChildProcess::read_all() { return *read_all_until_(std::nullopt); }

std::optional<std::pair<std::string, std::string>> ChildProcess::read_all_within(double seconds) {
  return read_all_until_(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(seconds < 0 ? 0 : seconds)));
}

// Up to the end of the outputs; nothing when `asked` came first. The child's own
// bound ends it instead, with what it wrote by then.
std::optional<std::pair<std::string, std::string>> ChildProcess::read_all_until_(
    std::optional<Clock::time_point> asked) {
  std::string out = std::exchange(line_buffer_, {});
  std::string err;
  bool out_open = out_fd_ >= 0 && !out_eof_;
  bool err_open = err_fd_ >= 0;
  while (out_open || err_open) {
    std::optional<Clock::time_point> until = asked;
    if (deadline_ && (!until || *deadline_ < *until)) until = deadline_;
    int wait_ms = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) {
        if (overdue_()) {
          if (end_if_overdue()) break;
          continue;  // it ended by itself just now: its outputs end as well
        }
        line_buffer_ = std::move(out);  // kept for a later read; standard error is not
        return std::nullopt;
      }
      wait_ms = static_cast<int>(left);
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_open) fds[count++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      bool is_out = fds[i].fd == out_fd_;
      if (!read_some(fds[i].fd, is_out ? out : err)) (is_out ? out_open : err_open) = false;
    }
  }
  out_eof_ = true;
  close_fd(out_fd_);
  close_fd(err_fd_);
  keep_tail(out);
  keep_tail(err);
  return std::pair{std::move(out), std::move(err)};
}

void ChildProcess::drain() { read_all(); }

void ChildProcess::wait_for_output(std::chrono::milliseconds bound) {
  pollfd fds[2];
  nfds_t count = 0;
  if (out_fd_ >= 0 && !out_eof_) fds[count++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
  if (count == 0) return;
  int wait_ms = static_cast<int>(std::clamp<long long>(bound.count(), 0, 1 << 30));
  if (deadline_) wait_ms = std::min(wait_ms, ms_left());
  // A signal ends the wait early: a stop request is looked at by the caller.
  ::poll(fds, count, wait_ms);
}

bool ChildProcess::read_written(const OutputHandlers& handlers, std::span<char> buffer) {
  bool open = false;
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0 || (fd == &out_fd_ && out_eof_)) continue;
    pollfd readable{*fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) > 0) {
      const std::optional<std::string_view> chunk = read_chunk(*fd, buffer);
      if (!chunk) {
        close_fd(*fd);
        continue;
      }
      keep_tail(*chunk);
      const auto& handler = fd == &out_fd_ ? handlers.out : handlers.err;
      if (handler) handler(*chunk);
    }
    open = true;
  }
  if (!open) out_eof_ = true;
  return open;
}

bool ChildProcess::drop_written() {
  char buffer[65536];
  return read_written({}, buffer);
}

}  // namespace bw
