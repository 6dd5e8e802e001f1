// RealTerminationSignals: SIGHUP and SIGTERM through a signalfd.
//
// The constructor blocks SIGHUP and SIGTERM in the calling thread and opens a signalfd for
// them (non-blocking, close-on-exec); it sets SIGPIPE to be ignored, so a write to a closed
// pipe or socket fails with EPIPE instead of ending the program. The program creates this
// object first in main, before it starts any other thread, so that every later thread
// inherits the blocked mask and a signal sent to the process stays pending for the signalfd.
// Only one object should exist at a time. The destructor takes pending signals of the two
// kinds off the queue, closes the descriptor and restores the earlier mask and the earlier
// SIGPIPE disposition.
#pragma once

#include <signal.h>

#include "platform/signals.h"
#include "platform/unique_fd.h"

namespace qb {

class RealTerminationSignals : public TerminationSignals {
 public:
  RealTerminationSignals();
  ~RealTerminationSignals() override;
  RealTerminationSignals(const RealTerminationSignals&) = delete;
  RealTerminationSignals& operator=(const RealTerminationSignals&) = delete;

  // The signalfd; -1 when it could not be opened.
  [[nodiscard]] int Fd() const override { return fd_.get(); }
  [[nodiscard]] bool Received() override;
  [[nodiscard]] int Signal() const override { return signal_; }

 private:
  UniqueFd fd_;
  int signal_ = 0;
  sigset_t oldMask_;
  struct sigaction oldPipe_;
};

}  // namespace qb
