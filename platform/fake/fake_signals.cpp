#include "platform/fake/fake_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace qb {

FakeTerminationSignals::FakeTerminationSignals() {
  int fds[2];
  // A test fake that cannot make its descriptor is of no use; stop the test program loudly.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) std::abort();
  readFd_ = fds[0];
  writeFd_ = fds[1];
}

FakeTerminationSignals::~FakeTerminationSignals() {
  // Closing a pipe end cannot fail in a way a test could act on.
  (void)close(readFd_);
  (void)close(writeFd_);
}

void FakeTerminationSignals::Raise(int signal) {
  if (pending_ == 0) pending_ = signal;
  const char b = 1;
  // The pipe holds far more than a test raises; a full pipe would still be readable.
  (void)write(writeFd_, &b, 1);
}

bool FakeTerminationSignals::Received() {
  char buf[64];
  while (read(readFd_, buf, sizeof buf) > 0) {
  }
  if (signal_ == 0) signal_ = pending_;
  pending_ = 0;
  return signal_ != 0;
}

}  // namespace qb
