#pragma once
// Children watched side by side: their outputs read together (poll), so that
// none stalls on a full pipe, each child's own bound holding meanwhile; and
// ended together.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frame/process/child_process.h"

namespace bw {

class ChildSet {
 public:
  // Reads at most `read_bytes` from an output at a time.
  explicit ChildSet(std::size_t read_bytes = 65536) : buffer_(read_bytes, '\0') {}
  explicit ChildSet(const std::vector<ChildProcess*>& children, std::size_t read_bytes = 65536);

  // The set reads the child's piped outputs; what it has read of them before stays with the child.
  void add(ChildProcess& child, OutputHandlers handlers = {});
  std::size_t size() const { return members_.size(); }

  // Reads until every child has closed its outputs (or was ended for its bound).
  void read_until_all_close();
  // Reads until one has closed its outputs (or was ended for its bound): the place of that one.
  std::size_t read_until_one_closes();
  // All that still run asked to end at once (SIGTERM), so that they end side by
  // side; one that ignores it is killed after END_GRACE_SECONDS. All are reaped.
  void end_all();

 private:
  struct Member {
    ChildProcess* child;
    OutputHandlers handlers;
  };
  // One poll of every open output, until the nearest bound at most, and a read
  // of each child with one ready: the places of those whose outputs ended so;
  // nothing when poll failed.
  std::optional<std::vector<std::size_t>> read_ready_();
  std::vector<Member> members_;
  std::string buffer_;
};

// ChildSet(children).read_until_one_closes(), the written output thrown away.
std::size_t drain_until_one_closes(const std::vector<ChildProcess*>& children);

}  // namespace bw
