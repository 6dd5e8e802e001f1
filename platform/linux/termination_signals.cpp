#include "platform/linux/termination_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace qb {

namespace {
[[nodiscard]] sigset_t TerminationSet() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGHUP);
  sigaddset(&s, SIGTERM);
  return s;
}
}  // namespace

RealTerminationSignals::RealTerminationSignals() {
  const sigset_t set = TerminationSet();
  // pthread_sigmask and sigaction fail only for invalid arguments, which these are not.
  (void)pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
  fd_.reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  // sigaction and pthread_sigmask fail only for an invalid signal or mask, which these are not.
  (void)sigaction(SIGPIPE, &ign, &oldPipe_);
}

RealTerminationSignals::~RealTerminationSignals() {
  // Take pending signals off the queue, so that unblocking them does not end the program.
  (void)Received();  // whether one was pending no longer matters
  fd_.reset();
  // Restoring what the constructor saved: cannot fail (see above).
  (void)pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  (void)sigaction(SIGPIPE, &oldPipe_, nullptr);
}

bool RealTerminationSignals::Received() {
  // Read everything pending, so that the descriptor stops being readable once the news has
  // been taken; the first signal is kept.
  signalfd_siginfo info;
  while (fd_) {
    const ssize_t n = read(fd_.get(), &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) {
      if (signal_ == 0) signal_ = static_cast<int>(info.ssi_signo);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return signal_ != 0;
}

}  // namespace qb
