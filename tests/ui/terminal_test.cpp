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

#include "platform/linux/real_clock.h"
#include "platform/linux/terminal_console.h"
#include "platform/ui/ui.h"
#include "setup/message_box.h"
#include "support/pty_process.h"

namespace qb::ui {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A child process on a fresh 80x25 pty, with TERM=xterm.
class PtyChild : public qbt::PtyProcess {
 public:
  explicit PtyChild(const std::function<int()>& body)
      : PtyProcess([body] {
          setenv("TERM", "xterm", 1);
          std::setlocale(LC_ALL, "");
          return body();
        }) {}
  // Reads the child's output until `text` has arrived (true) or the deadline passed.
  bool WaitFor(const std::string& text, int ms = 10000) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (Output().find(text, from_) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    from_ = Output().find(text, from_) + text.size();
    return true;
  }
  // Reads whatever arrives for `ms` (the child is expected to stay idle meanwhile).
  void Drain(int ms) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (ReadSome(deadline)) {
    }
  }

 private:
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
