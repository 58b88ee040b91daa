#include "frame/nbsr.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace bw {

void NBSR::Queue::put(std::string line) {
  {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(std::move(line));
  }
  arrived.notify_all();
}

NBSR::NBSR(int fd) : q_(std::make_shared<Queue>()) {
  if (fd < 0) return;
  try {
    std::thread(populateQueue_, fd, q_).detach();
  } catch (...) {
    close(fd);
    throw;
  }
}

// Runs on the reader thread; owns `fd` from start to end, so no other code can
// close it (or see its number reused) while a read is pending.
void NBSR::populateQueue_(int fd, std::shared_ptr<Queue> queue) {
  std::string pending;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of stream, or a read error that ends it just the same
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t feed; (feed = pending.find('\n', start)) != std::string::npos; start = feed + 1)
      queue->put(pending.substr(start, feed + 1 - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) queue->put(std::move(pending));
  close(fd);
}

std::optional<std::string> NBSR::take_locked() {
  if (q_->lines.empty()) return std::nullopt;
  std::string line = std::move(q_->lines.front());
  q_->lines.pop_front();
  return line;
}

std::optional<std::string> NBSR::readline() {
  std::lock_guard<std::mutex> guard(q_->lock);
  return take_locked();
}

std::optional<std::string> NBSR::readline(double timeout) {
  const auto limit = std::chrono::duration<double>(timeout > 0 ? timeout : 0.0);
  std::unique_lock<std::mutex> guard(q_->lock);
  q_->arrived.wait_for(guard, limit, [this] { return !q_->lines.empty(); });
  return take_locked();
}

}  // namespace bw
