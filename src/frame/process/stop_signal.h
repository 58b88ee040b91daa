#pragma once
// Stop requests by SIGINT, SIGTERM or SIGHUP during long work such as a cut.
#include <signal.h>

namespace bw {

// While a guard lives, the signal does not end bramwelder at once: the handler notes it
// and sends SIGTERM to every child started here that still runs, and SIGKILL to
// those still running END_GRACE_SECONDS later (SIGALRM); no child starts after it. The work notices stop_signal(), removes what it made and then calls
// end_by_signal, so the program still ends with the signal's usual status.
class StopOnSignals {
 public:
  StopOnSignals();   // installs the handler for SIGINT, SIGTERM and SIGHUP
  ~StopOnSignals();  // restores the handling found before
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction saved_[3];
  struct sigaction saved_alarm_;
};
// The signal that asked to stop; 0 when none did.
int stop_signal();
// What work ended by a stop request says.
inline constexpr const char* STOPPED = "Abgebrochen";
// Waits until `fd` has something to read (or its end), unless a stop is asked
// for: false then. The stop signals are held back between the look at the
// request and the wait, so a stop that comes just before the wait is not missed.
bool wait_readable_unless_stopped(int fd);
// Ends the program as `signal` would have: output flushed, default action, raised.
[[noreturn]] void end_by_signal(int signal);

}  // namespace bw
