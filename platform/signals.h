// Termination signals (SIGHUP, SIGTERM) as readable events instead of asynchronous handlers.
//
// The door watches Fd() together with its other inputs and asks Received() once a pass; the
// first signal that arrived decides how the task ends (SIGHUP: the caller's line is gone).
//
// Real back end: RealTerminationSignals (platform/linux, a signalfd). Tests use
// FakeTerminationSignals (platform/fake), which they raise by hand.
#pragma once

namespace qb {

class TerminationSignals {
 public:
  virtual ~TerminationSignals() = default;
  // A descriptor that is readable while a signal is pending (for the clock's waits); -1
  // when there is none (then Received() is always false).
  [[nodiscard]] virtual int Fd() const = 0;
  // True once SIGHUP or SIGTERM has arrived (checked without blocking; stays true). Takes
  // every pending signal off the descriptor, so it is readable again only for a new one.
  [[nodiscard]] virtual bool Received() = 0;
  // The first signal received (SIGHUP or SIGTERM), 0 before.
  [[nodiscard]] virtual int Signal() const = 0;
};

}  // namespace qb
