// The framework through the real parts: a message box run by a child process on a pty with
// the terminal console and the real clock; keys and mouse reports are sent as a terminal
// sends them, and the child's exit code is the box's result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <functional>
#include <string>

#include "platform/console/terminal_console.h"
#include "platform/dos/real_clock.h"
#include "platform/ui/ui.h"
#include "setup/message_box.h"

namespace qb::ui {
namespace {

using SteadyClock = std::chrono::steady_clock;

class PtyChild {
 public:
  explicit PtyChild(const std::function<int()>& body) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::string slave = ptsname(master_);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int s = open(slave.c_str(), O_RDWR);
      if (s < 0) _exit(91);
      ioctl(s, TIOCSCTTY, 0);
      dup2(s, 0);
      dup2(s, 1);
      if (s > 1) close(s);
      close(master_);
      setenv("TERM", "xterm", 1);
      std::setlocale(LC_ALL, "");
      _exit(body());
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Reads the child's output until `text` has arrived (true) or the deadline passed.
  bool WaitFor(const std::string& text, int ms = 10000) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (out_.find(text, from_) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    from_ = out_.find(text, from_) + text.size();
    return true;
  }
  // Reads whatever arrives for `ms` (the child is expected to stay idle meanwhile).
  void Drain(int ms) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (ReadSome(deadline)) {
    }
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Exit status (-1 on the deadline) and the child's CPU time in ms.
  int Wait(long* cpuMs = nullptr, int ms = 10000) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (SteadyClock::now() < deadline) {
      int st = 0;
      rusage ru{};
      pid_t r = wait4(pid_, &st, WNOHANG, &ru);
      if (r == pid_) {
        reaped_ = true;
        if (cpuMs)
          *cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
                   (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (master_ >= 0)
        ReadSome(SteadyClock::now() + std::chrono::milliseconds(20));
      else
        poll(nullptr, 0, 20);  // hung up: nothing to read while the child ends
    }
    return -1;
  }
  bool Started() const { return pid_ > 0; }
  void HangUp() {
    close(master_);
    master_ = -1;
  }

 private:
  bool ReadSome(SteadyClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string out_;
  size_t from_ = 0;
};

// The child: SETUP's exit question on the terminal; exits with the box's result.
int QuestionChild() {
  ConsoleOptions opt;
  opt.mouse = true;
  std::string error;
  auto console = TerminalConsole::Open(opt, &error);
  if (!console) return 90;
  RealClock clock;
  ConsoleHost host(*console, clock);
  uint16_t r;
  {
    Application app(host);
    app.InitViews();
    r = ShowMessage(app, SetupMessage::SaveQuestion);
  }
  console->Restore();
  return r;
}

TEST(TerminalUi, KeysFromTheTerminalAnswerTheBox) {
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  } cases[] = {
      {"Enter on the focused Ja", "\r", cm::Yes},
      {"Tab, Enter", "\t\r", cm::No},
      {"Shift-Tab as the terminal sends it, Enter", "\x1b[Z\r", cm::No},
      {"Alt-N as ESC n", "\x1bn", cm::No},
      {"a lone Esc", "\x1b", cm::Cancel},
      // Ja's face: box columns 12-22 of row 7, screen (27..37, 13); SGR reports are 1-based.
      {"a click on Nein", "\x1b[<0;45;14M\x1b[<0;45;14m", cm::No},
      {"a click on Ja", "\x1b[<0;30;14M\x1b[<0;30;14m", cm::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(QuestionChild);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitFor("Abfrage"));
    child.Send(c.bytes);
    EXPECT_EQ(child.Wait(), c.expected);
  }
}

TEST(TerminalUi, AnIdleLoopDoesNotSpin) {
  PtyChild child(QuestionChild);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor("Abfrage"));
  child.Drain(400);  // the box waits for input meanwhile
  child.Send("\r");
  long cpuMs = -1;
  EXPECT_EQ(child.Wait(&cpuMs), cm::Yes);
  EXPECT_LT(cpuMs, 200) << "a loop that spun for 400 ms would use about that much CPU time";
}

TEST(TerminalUi, AHangUpEndsTheBoxWithCancel) {
  // SIGHUP ignored, so that the child sees the end of its terminal's input.
  PtyChild child([] {
    signal(SIGHUP, SIG_IGN);
    return QuestionChild();
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor("Abfrage"));
  child.HangUp();
  EXPECT_EQ(child.Wait(), cm::Cancel);
}

}  // namespace
}  // namespace qb::ui
