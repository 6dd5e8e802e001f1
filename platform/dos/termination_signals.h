// TerminationSignals: SIGHUP and SIGTERM as readable events instead of asynchronous handlers.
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

namespace qb {

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The signalfd; readable when a signal is pending (for poll). -1 when it could not be
  // opened (then Received() is always false).
  int Fd() const { return fd_; }
  // True once SIGHUP or SIGTERM has arrived (checked without blocking; stays true). Takes
  // every pending signal off the descriptor, so it is readable again only for a new one.
  bool Received();
  // The first signal received (SIGHUP or SIGTERM), 0 before.
  int Signal() const { return signal_; }

 private:
  int fd_ = -1;
  int signal_ = 0;
  sigset_t oldMask_;
  struct sigaction oldPipe_;
};

}  // namespace qb
