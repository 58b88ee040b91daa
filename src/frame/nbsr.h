#pragma once
// A line reader over a child's output that never blocks its owner: a
// background thread does the blocking reads and queues the lines.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bw {

class NBSR {
 public:
  // Takes over `fd` (e.g. ChildProcess::release_stdout()): only the reader
  // thread reads it, and it closes it at the end of the stream. The thread is
  // detached, so it never keeps the program from ending. A negative fd is an
  // ended stream.
  explicit NBSR(int fd);

  // The oldest line with its line feed (the last line of the stream may lack
  // one), or nothing at once when no line is queued.
  std::optional<std::string> readline();
  // As above, but waits up to `timeout` seconds for a line (a negative one counts as 0).
  std::optional<std::string> readline(double timeout);

 private:
  // Shared with the reader thread, which outlives the reader when the stream stays open.
  struct Queue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> lines;
    void put(std::string line);
  };

  static void populateQueue_(int fd, std::shared_ptr<Queue> queue);
  std::optional<std::string> take_locked();

  std::shared_ptr<Queue> q_;
};

}  // namespace bw
