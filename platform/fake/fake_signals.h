// FakeTerminationSignals: termination signals that a test raises by hand, without sending a
// real signal to the test process.
//
// Fd() is the read end of a pipe of its own: Raise writes one byte into it, so the
// descriptor is readable (and ends a clock's WaitReadable) exactly while a raised signal has
// not been taken by Received(), as the signalfd of the real back end is.
#pragma once

#include "platform/signals.h"
#include "platform/unique_fd.h"

namespace qb {

class FakeTerminationSignals : public TerminationSignals {
 public:
  FakeTerminationSignals();
  FakeTerminationSignals(const FakeTerminationSignals&) = delete;
  FakeTerminationSignals& operator=(const FakeTerminationSignals&) = delete;

  // A signal (SIGHUP or SIGTERM) arrives.
  void Raise(int signal);

  [[nodiscard]] int Fd() const override { return read_.get(); }
  [[nodiscard]] bool Received() override;
  [[nodiscard]] int Signal() const override { return signal_; }

 private:
  UniqueFd read_;
  UniqueFd write_;
  int pending_ = 0;  // first raised signal not yet taken, 0 when none
  int signal_ = 0;
};

}  // namespace qb
