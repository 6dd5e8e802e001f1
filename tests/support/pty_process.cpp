/*
 * Forks a child onto the slave side of a new pty and handles it from the master side. ReadSome
 * collects output into out_, and Wait keeps calling it while polling for the exit, since a child
 * that fills the pty would otherwise block and never end. Wait and TryReap both record the result
 * in reaped_ and status_, so whichever sees the end first, later calls return the same status.
 */
#include "support/pty_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qbt {

PtyProcess::PtyProcess(const std::function<int()>& body, int rows, int cols) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  std::string slave = ptsname(master_);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Set before the fork, so the child finds the right size at its first query.
  ioctl(master_, TIOCSWINSZ, &ws);
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one with TIOCSCTTY, so the new session
    // comes first.
    setsid();
    int s = open(slave.c_str(), O_RDWR);
    if (s < 0) _exit(91);
    ioctl(s, TIOCSCTTY, 0);
    dup2(s, 0);
    dup2(s, 1);
    // If 0 or 1 was free, open may have returned it; closing it then would take away the child's
    // stdin or stdout.
    if (s > 1) close(s);
    close(master_);
    _exit(body());
  }
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProcess::Send(std::string_view bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool PtyProcess::ReadSome(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return false;
  pollfd p{master_, POLLIN, 0};
  // A poll that times out counts as true with nothing appended; the next call works out the time
  // left again and ends the loop.
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  // On Linux a master whose slave side is fully closed fails with EIO, so an error is the usual
  // end of output here.
  if (n <= 0) return false;
  out_.append(buf, static_cast<size_t>(n));
  return true;
}

int PtyProcess::Wait(long* cpuMs, int ms) {
  // A second wait4 on a reaped child would fail; `cpuMs` stays untouched on this path.
  if (reaped_) return status_;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (SteadyClock::now() < deadline) {
    int st = 0;
    rusage ru{};
    pid_t r = wait4(pid_, &st, WNOHANG, &ru);
    if (r == pid_) {
      reaped_ = true;
      // A child ended by SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      if (cpuMs)
        *cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
      return status_;
    }
    if (master_ >= 0) {
      // Drains the output for a slice, so a child blocked on a full pty can go on.
      auto slice = SteadyClock::now() + std::chrono::milliseconds(20);
      while (ReadSome(slice)) {
      }
    } else {
      poll(nullptr, 0, 20);  // hung up: nothing to read while the child ends
    }
  }
  return -1;
}

std::optional<int> PtyProcess::TryReap() {
  if (pid_ <= 0) return std::nullopt;
  if (reaped_) return status_;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) != pid_) return std::nullopt;
  reaped_ = true;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

termios PtyProcess::Settings() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PtyProcess::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyProcess::HangUp() {
  close(master_);
  // The -1 switches Wait to plain sleeping and keeps the destructor from closing the descriptor
  // twice.
  master_ = -1;
}

}  // namespace qbt
