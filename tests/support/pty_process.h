// A child process on a real pty, for tests of the terminal parts.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qbt {

// A child process on a fresh pty (80x25 unless asked otherwise): the slave side is its
// controlling terminal, its stdin and its stdout; `body` runs in the child and its result is
// the exit code. The parent talks through the master side. The destructor kills and reaps a child still running and closes
// the master.
class PtyProcess {
 public:
  using SteadyClock = std::chrono::steady_clock;

  explicit PtyProcess(const std::function<int()>& body, int rows = 25, int cols = 80);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The master side, for callers that poll it together with other descriptors (-1 after
  // HangUp).
  int Master() const { return master_; }
  // The exit status (as Wait gives it) when the child has ended, without waiting; nullopt
  // while it runs.
  std::optional<int> TryReap();
  // Writes all of `bytes` to the master (a test failure otherwise).
  void Send(std::string_view bytes);
  // Waits for output until `deadline` and appends one read of it to Output(). False on the
  // deadline or at the end of the output (the child's side closed, or the master hung up).
  bool ReadSome(SteadyClock::time_point deadline);
  // The exit status of the child (128 + signal when a signal ended it, -1 when it did not end
  // within `ms`), reading its output meanwhile; `cpuMs` (if given) receives the child's CPU
  // time in ms.
  int Wait(long* cpuMs = nullptr, int ms = 10000);
  // All output read so far.
  const std::string& Output() const { return out_; }
  // The pty's settings as the child left them.
  termios Settings() const;
  void Resize(int rows, int cols);
  // Hangs up the terminal (the child sees its end).
  void HangUp();

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string out_;
};

}  // namespace qbt
