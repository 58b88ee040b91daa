#include "frame/process/child_set.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <optional>

namespace bw {

namespace {

bool has_outputs(const ChildProcess& child) { return child.stdout_fd() >= 0 || child.stderr_fd() >= 0; }

}  // namespace

ChildSet::ChildSet(const std::vector<ChildProcess*>& children, std::size_t read_bytes) : ChildSet(read_bytes) {
  for (ChildProcess* child : children) add(*child);
}

void ChildSet::add(ChildProcess& child, OutputHandlers handlers) { members_.push_back({&child, std::move(handlers)}); }

std::optional<std::vector<std::size_t>> ChildSet::read_ready_() {
  std::vector<pollfd> fds;
  std::vector<std::size_t> owner;
  int wait_ms = -1;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const ChildProcess& child = *members_[i].child;
    if (!has_outputs(child)) continue;
    for (const int fd : {child.stdout_fd(), child.stderr_fd()})
      if (fd >= 0) {
        fds.push_back({fd, POLLIN, 0});
        owner.push_back(i);
      }
    const int left = child.ms_left();
    if (left >= 0 && (wait_ms < 0 || left < wait_ms)) wait_ms = left;
  }
  // A signal ends the wait early; the next round looks at the bounds again.
  if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return std::nullopt;
  std::vector<std::size_t> closed;
  for (std::size_t f = 0; f < fds.size(); ++f) {
    if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    if (f > 0 && owner[f - 1] == owner[f] && (fds[f - 1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
      continue;  // both of its outputs were read just now
    Member& member = members_[owner[f]];
    if (!member.child->read_written(member.handlers, buffer_)) closed.push_back(owner[f]);
  }
  return closed;
}

void ChildSet::read_until_all_close() {
  for (;;) {
    bool open = false;
    for (Member& member : members_)
      if (has_outputs(*member.child) && !member.child->end_if_overdue()) open = true;
    if (!open || !read_ready_()) return;
  }
}

std::size_t ChildSet::read_until_one_closes() {
  if (members_.empty()) return 0;
  for (;;) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      ChildProcess& child = *members_[i].child;
      if (child.end_if_overdue() || !has_outputs(child)) return i;
    }
    const std::optional<std::vector<std::size_t>> closed = read_ready_();
    if (!closed) return 0;
    if (!closed->empty()) return closed->front();
  }
}

void ChildSet::end_all() {
  for (const Member& member : members_)
    if (member.child->pid() > 0 && !member.child->try_wait()) ::kill(member.child->pid(), SIGTERM);
  for (const Member& member : members_) member.child->terminate(END_GRACE_SECONDS);
}

std::size_t drain_until_one_closes(const std::vector<ChildProcess*>& children) {
  return ChildSet(children).read_until_one_closes();
}

}  // namespace bw
