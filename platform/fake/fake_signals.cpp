#include "platform/fake/fake_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace qb {

FakeTerminationSignals::FakeTerminationSignals() {
  int fds[2];
  // A test fake that cannot make its descriptor is of no use; stop the test program loudly.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) std::abort();
  read_.reset(fds[0]);
  write_.reset(fds[1]);
}

void FakeTerminationSignals::Raise(int signal) {
  if (pending_ == 0) pending_ = signal;
  const char b = 1;
  // Deliberately unchecked: the pipe holds far more than a test raises, and a full pipe
  // would still be readable, which is all the byte is for.
  if (write(write_.get(), &b, 1) < 0) return;
}

bool FakeTerminationSignals::Received() {
  char buf[64];
  while (read(read_.get(), buf, sizeof buf) > 0) {
  }
  if (signal_ == 0) signal_ = pending_;
  pending_ = 0;
  return signal_ != 0;
}

}  // namespace qb
