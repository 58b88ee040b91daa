#pragma once
// Within the process toolkit only: the children the stop handler reaches, noted
// when they start and forgotten when they are reaped.
#include <signal.h>
#include <sys/types.h>

namespace bw {

void note_running_child(pid_t pid);
void forget_running_child(pid_t pid);

// The stop signals held back while a child starts and is noted, so the
// handler never misses a child that was just started.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  const sigset_t& before() const { return saved_; }

 private:
  sigset_t saved_;
};

}  // namespace bw
