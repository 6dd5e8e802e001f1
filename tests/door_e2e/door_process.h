// A real qbote process for end-to-end tests: started from a link in a fixture directory,
// on a pty (the local console rendered for a terminal) or headless, optionally with the
// caller's line on a socket pair. Every wait has a deadline; the process
// is killed and reaped by the destructor if it is still running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/accounts.h"
#include "support/close_end.h"
#include "support/pty_process.h"
#include "support/run_program.h"

extern char** environ;

namespace qbt {

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

class DoorProcess {
 public:
  struct Options {
    std::string dir;                // the start directory (the cwd); holds the link "qbote"
    std::string programDir;         // holds the link instead when given (the door directory)
    std::vector<std::string> args;  // parameters
    std::vector<std::string> env;   // NAME=value, added to a cleaned environment
    bool pty = false;               // local console on a pty (else QBOTE_CONSOLE=none)
    bool caller = false;            // the caller's line COM1 on a socket pair (fd:5)
    int rows = 25, cols = 80;       // the pty's size
    bool unprivileged = false;      // runs under the account nobody when the test is root
  };

  explicit DoorProcess(const Options& o) {
    const std::string link = (o.programDir.empty() ? o.dir : o.programDir) + "/qbote";
    std::error_code ec;
    std::filesystem::remove(link, ec);
    if (o.unprivileged) {
      // A copy: the build tree may lie in a directory that the other account cannot enter.
      std::filesystem::copy_file(QBOTE_BIN_DIR "/qbote", link);
      std::filesystem::permissions(link, std::filesystem::perms(0755));
    } else {
      std::filesystem::create_symlink(QBOTE_BIN_DIR "/qbote", link);
    }

    // The inherited environment without the door's settings and without what `o.env` sets.
    auto givenHere = [&o](const std::string& v) {
      for (const auto& g : o.env)
        if (v.compare(0, g.find('=') + 1, g, 0, g.find('=') + 1) == 0) return true;
      return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("RA=", 0) == 0 || v.rfind("QBOTE_", 0) == 0 || v.rfind("TERM=", 0) == 0 ||
          givenHere(v))
        continue;
      env.push_back(v);
    }
    env.push_back(o.pty ? "TERM=xterm" : "QBOTE_CONSOLE=none");
    // The caller's line with the plain values of its settings (a test may give others).
    if (!givenHere("QBOTE_TELNET=")) env.push_back("QBOTE_TELNET=off");
    if (!givenHere("QBOTE_CHARSET=")) env.push_back("QBOTE_CHARSET=cp437");
    int pair[2] = {-1, -1};
    if (o.caller) {
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
      env.push_back("QBOTE_COM1=fd:5");
    }
    for (const auto& v : o.env) env.push_back(v);

    std::vector<std::string> argv{link};
    for (const auto& a : o.args) argv.push_back(a);

    // The child's side: the caller's line at descriptor 5, the start directory, the program.
    auto start = [&]() -> int {
      if (o.caller) {
        // The copy at 5 must survive the exec: dup2 clears close-on-exec on a new copy, but
        // does nothing when the descriptor already is 5.
        if (pair[1] == 5)
          fcntl(5, F_SETFD, 0);
        else
          dup2(pair[1], 5);
      }
      if (o.unprivileged && !DropToUnprivileged()) return 125;
      if (chdir(o.dir.c_str()) != 0) return 126;
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      for (auto& e : env) cenv.push_back(e.data());
      cenv.push_back(nullptr);
      execvpe(cargv[0], cargv.data(), cenv.data());
      return 127;
    };
    if (o.pty) {
      // The local console on a pty of the asked size, standard error there too.
      pty_ = std::make_unique<PtyProcess>(
          [&] {
            dup2(1, 2);
            return start();
          },
          o.rows, o.cols);
      pid_ = pty_->Pid();
      master_ = pty_->Master();
    } else {
      pid_ = fork();
      if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        _exit(start());
      }
    }
    if (o.caller) {
      qbt::CloseEnd(pair[1]);
      caller_ = pair[0];
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
    if (caller_ >= 0) fcntl(caller_, F_SETFL, O_NONBLOCK);
  }

  ~DoorProcess() {
    if (!pty_ && pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pty_.reset();  // kills and reaps a child still running, closes the master
    if (caller_ >= 0) qbt::CloseEnd(caller_);
  }

  pid_t pid() const { return pid_; }
  const std::string& ScreenOutput() const { return screen_; }
  // When the terminal byte at `pos` of ScreenOutput() was read (the epoch when never).
  std::chrono::steady_clock::time_point ScreenTimeOf(size_t pos) const {
    for (const auto& [when, end] : screenReads_)
      if (pos < end) return when;
    return {};
  }
  const std::string& CallerOutput() const { return callerIn_; }

  // Reads whatever the door has written to its terminal and to the caller, waiting up to
  // `ms` for something to arrive.
  void Pump(int ms) {
    pollfd p[2];
    int n = 0;
    if (master_ >= 0) p[n++] = {master_, POLLIN, 0};
    if (caller_ >= 0 && !holdCaller_) p[n++] = {caller_, POLLIN, 0};
    if (n == 0 || poll(p, static_cast<nfds_t>(n), ms) <= 0) {
      if (n == 0) usleep(static_cast<useconds_t>(ms) * 1000);
      return;
    }
    char buf[4096];
    if (master_ >= 0) {
      ssize_t r;
      while ((r = read(master_, buf, sizeof buf)) > 0) {
        screen_.append(buf, static_cast<size_t>(r));
        screenReads_.emplace_back(std::chrono::steady_clock::now(), screen_.size());
      }
    }
    if (caller_ >= 0 && !holdCaller_) {
      ssize_t r;
      while ((r = read(caller_, buf, sizeof buf)) > 0)
        callerIn_.append(buf, static_cast<size_t>(r));
    }
  }

  // Pumps until `done` holds or `ms` have passed; true when it held.
  bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Pump(10);
      Reap();
    }
    return true;
  }

  bool WaitForScreen(const std::string& text, int ms) {
    return WaitFor([&] { return screen_.find(text) != std::string::npos; }, ms);
  }
  bool WaitForCaller(const std::string& text, int ms) {
    return WaitFor([&] { return callerIn_.find(text) != std::string::npos; }, ms);
  }
  bool WaitForFile(const std::string& path, const std::string& text, int ms) {
    return WaitFor([&] { return ReadHostFile(path).find(text) != std::string::npos; }, ms);
  }

  // The exit status once the process has ended (waiting up to `ms`).
  std::optional<int> WaitExit(int ms) {
    WaitFor([&] { return status_.has_value(); }, ms);
    return status_;
  }
  bool Running() {
    Reap();
    return !status_;
  }

  void Type(const std::string& bytes) {
    if (master_ >= 0) (void)!write(master_, bytes.data(), bytes.size());
  }
  void SendAsCaller(const std::string& bytes) {
    if (caller_ >= 0) (void)!write(caller_, bytes.data(), bytes.size());
  }
  void HangUp() {
    if (caller_ >= 0) qbt::CloseEnd(caller_);
    caller_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Resizes the door's terminal (the door gets SIGWINCH).
  void Resize(int rows, int cols) {
    if (pty_) pty_->Resize(rows, cols);
  }
  // While held, nothing is read from the caller's line: the door's sends back up until
  // they block, as on a line whose caller does not take what is sent.
  void HoldCallerOutput(bool hold) { holdCaller_ = hold; }
  // Bytes the door has sent that the caller's side has not read yet.
  int CallerBytesQueued() const {
    int n = 0;
    if (caller_ < 0 || ioctl(caller_, FIONREAD, &n) != 0) return 0;
    return n;
  }

 private:
  void Reap() {
    if (status_ || pid_ <= 0) return;
    if (pty_) {
      status_ = pty_->TryReap();
      return;
    }
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  std::unique_ptr<PtyProcess> pty_;  // the child, when it runs on a pty
  pid_t pid_ = -1;
  int master_ = -1;  // pty_'s master side
  int caller_ = -1;
  std::string screen_, callerIn_;
  // Each read of the terminal: when, and the size of screen_ after it.
  std::vector<std::pair<std::chrono::steady_clock::time_point, size_t>> screenReads_;
  std::optional<int> status_;
  bool holdCaller_ = false;
};

}  // namespace qbt
