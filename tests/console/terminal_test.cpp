// The terminal console on a real pty: the renderer runs in a child process whose terminal is
// the pty's slave side, and what arrives at the master side is read back through pyte, an
// independent terminal model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "platform/linux/headless_console.h"
#include "platform/linux/open_console.h"
#include "platform/linux/terminal_console.h"
#include "support/dump.h"
#include "support/pty_process.h"

namespace qbt {
namespace {

using Clock = std::chrono::steady_clock;

std::string Marker(const std::string& name) {
  return "\x1b]2;" + name + "\x07";
}

// Marks a point in the child's output stream (a title string, which the model ignores).
void Mark(const std::string& name) {
  std::string m = Marker(name);
  if (write(1, m.data(), m.size()) < 0) _exit(90);
}

// A child process on a fresh 80x25 pty, with TERM as given and the C locale.
class PtyChild : public PtyProcess {
 public:
  PtyChild(const char* term, const std::function<int()>& body)
      : PtyProcess([term = std::string(term), body] {
          setenv("TERM", term.c_str(), 1);
          setenv("LANG", "C", 1);
          unsetenv("LC_ALL");
          unsetenv("LC_CTYPE");
          unsetenv("LINES");
          unsetenv("COLUMNS");
          std::setlocale(LC_ALL, "");
          return body();
        }) {}

  // Reads until `marker` has arrived after position `from`; returns the position of the
  // marker in Output(), or npos on the deadline or at the end of the output.
  size_t WaitFor(const std::string& marker, size_t from = 0, int ms = 10000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      size_t at = Output().find(marker, from);
      if (at != std::string::npos) return at;
      if (!ReadSome(deadline)) return std::string::npos;
    }
  }
};

// The screen pyte makes of `bytes`.
struct ModelScreen {
  std::vector<std::string> rows;               // UTF-8, 80 glyphs each
  std::vector<std::vector<std::string>> attr;  // "fg,bg,bold,blink,reverse" per cell
  int cursorX = -1, cursorY = -1;
  bool cursorHidden = false;
};

ModelScreen RunModel(const std::string& bytes) {
  TempDir dir;
  dir.Write("out.bin", bytes);
  std::string cmd =
      "/usr/bin/python3 " QBOTE_SOURCE_DIR "/tests/console/pyte_screen.py < " + dir.File("out.bin");
  ModelScreen m;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return m;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ROW ", 0) == 0) {
      size_t a = line.find('|'), b = line.rfind('|');
      m.rows.push_back(line.substr(a + 1, b - a - 1));
    } else if (line.rfind("ATTR ", 0) == 0) {
      std::istringstream cells(line.substr(5));
      int y;
      cells >> y;
      std::vector<std::string> row;
      std::string c;
      while (cells >> c) row.push_back(c);
      m.attr.push_back(row);
    } else if (line.rfind("CURSOR ", 0) == 0) {
      int h = 0;
      std::istringstream(line.substr(7)) >> m.cursorX >> m.cursorY >> h;
      m.cursorHidden = h != 0;
    }
  }
  return m;
}

// What a cell of `s` must look like on a terminal with `colours` colours.
std::string ExpectedAttr(uint8_t a, int colours) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = a & 15, bg = (a >> 4) & 7, blink = a >> 7;
  int termFg = colours == 16 ? kAnsi[fg & 7] + (fg & 8) : kAnsi[fg & 7];
  int bold = colours == 16 ? 0 : (fg >> 3);
  return std::to_string(termFg) + "," + std::to_string(kAnsi[bg]) + "," + std::to_string(bold) +
         "," + std::to_string(blink) + ",0";
}

// Every cell of the model against the cell screen; the first few differences as text.
std::string Compare(const ModelScreen& m, const qb::CellScreen& s, int colours) {
  if (m.rows.size() != 25 || m.attr.size() != 25) return "model gave no screen";
  std::string diffs;
  int count = 0;
  for (int y = 0; y < 25; ++y) {
    std::string want;
    for (int x = 0; x < 80; ++x) want += qb::GlyphUtf8(s.Char(x, y));
    if (want != m.rows[y] && count++ < 5)
      diffs +=
          "row " + std::to_string(y) + ":\n  want |" + want + "|\n  got  |" + m.rows[y] + "|\n";
    for (int x = 0; x < 80; ++x) {
      std::string wa = ExpectedAttr(s.Attr(x, y), colours),
                  ga = m.attr[y].size() == 80 ? m.attr[y][x] : "";
      if (s.Char(x, y) == ' ') {
        // A blank shows only its background.
        wa = wa.substr(wa.find(','));
        ga = ga.substr(ga.find(','));
        wa = wa.substr(0, wa.find(',', 1));
        ga = ga.substr(0, ga.find(',', 1));
      }
      if (ga != wa && count++ < 5)
        diffs += "attr " + std::to_string(x) + "," + std::to_string(y) + ": want " + wa + " got " +
                 m.attr[y][x] + "\n";
    }
  }
  return diffs;
}

void FillFirstFrame(qb::CellScreen& s) {
  // ☺☻ Grüße ⌂☼: control bytes stand in cells as their glyphs.
  const std::string text = "\x01\x02 Gr\x81\xE1\x65 \x7F\x0F";
  for (size_t i = 0; i < text.size(); ++i)
    s.Put(static_cast<int>(i), 0, static_cast<uint8_t>(text[i]), 0x1E);
  for (int c = 0xB0; c <= 0xDF; ++c) s.Put(c - 0xB0, 1, static_cast<uint8_t>(c), 0x07);
  for (int i = 0; i < 16; ++i) s.Put(i, 3, 'A', static_cast<uint8_t>(((i % 8) << 4) | i));
  const std::string blink = "blink";
  for (size_t i = 0; i < blink.size(); ++i)
    s.Put(static_cast<int>(i), 4, static_cast<uint8_t>(blink[i]), 0x8C);
  for (int x = 0; x < 80; ++x) s.Put(x, 23, 0xC4, 0x70);
  s.Put(79, 24, 0xDB, 0x4F);
  s.GotoXY(11, 6);
}

std::string DescribeEvent(const qb::InputEvent& e) {
  if (e.kind == qb::InputEvent::Key)
    return "key " + std::to_string(e.key.ch) + "," + std::to_string(e.key.scan);
  return "mouse " + std::to_string(e.mouse.kind) + " " + std::to_string(e.mouse.buttons) + " " +
         std::to_string(e.mouse.col) + "," + std::to_string(e.mouse.row);
}

// The child's side: frames, then input events, then the terminal put back.
int RendererChild() {
  qb::ConsoleOptions o;
  o.mouse = true;
  auto con = qb::OpenConsole(o);
  auto* t = dynamic_cast<qb::TerminalConsole*>(con.get());
  if (!t) return 10;
  Mark("C" + std::to_string(t->Colours()));
  qb::CellScreen& s = con->Screen();
  FillFirstFrame(s);
  con->Present();
  Mark("F1");
  con->Present();  // nothing changed
  Mark("F1b");
  s.Put(5, 2, 'X', 0x0A);
  s.WriteChar(7);
  con->Present();
  Mark("F2");
  s.SetCursorVisible(false);
  con->Present();
  Mark("F3");
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int got = 0;
  while (got < 4 && Clock::now() < deadline) {
    while (auto e = con->ReadEvent()) {
      Mark("EV " + DescribeEvent(*e));
      ++got;
    }
    uint32_t wait = con->PendingMs();
    pollfd p{con->InputFd(), POLLIN, 0};
    poll(&p, 1, wait ? static_cast<int>(wait) : 200);
  }
  con->Restore();
  Mark("END");
  return got == 4 ? 0 : 11;
}

TEST(TerminalConsole, RendersGlyphsColoursAndUpdatesOnARealPty) {
  struct Case {
    const char* term;
    int colours;
  };
  const Case kCases[] = {
      {"xterm-256color", 16}, {"xterm", 8}, {"linux", 8}, {"screen", 8}, {"tmux-256color", 16}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term);
    PtyChild child(c.term, RendererChild);
    ASSERT_TRUE(child.Started());
    size_t colours = child.WaitFor(Marker("C" + std::to_string(c.colours)));
    ASSERT_NE(colours, std::string::npos) << Dump(child.Output());
    size_t f1 = child.WaitFor(Marker("F1"));
    size_t f1b = child.WaitFor(Marker("F1b"));
    size_t f2 = child.WaitFor(Marker("F2"));
    size_t f3 = child.WaitFor(Marker("F3"));
    ASSERT_NE(f3, std::string::npos) << Dump(child.Output());
    const std::string& out = child.Output();

    // Mouse reporting on, UTF-8 whatever the locale.
    EXPECT_NE(out.find("\x1b[?1002h\x1b[?1006h"), std::string::npos);
    qb::CellScreen want;
    FillFirstFrame(want);
    ModelScreen m1 = RunModel(out.substr(0, f1));
    EXPECT_EQ(Compare(m1, want, c.colours), "") << Dump(out.substr(0, f1));
    EXPECT_EQ(m1.cursorX, 10);
    EXPECT_EQ(m1.cursorY, 5);
    EXPECT_FALSE(m1.cursorHidden);

    // A frame without changes sends nothing; one changed cell sends a small update.
    size_t f1end = f1 + Marker("F1").size();
    EXPECT_EQ(f1b, f1end) << Dump(out.substr(f1end, f1b - f1end));
    size_t f1bEnd = f1b + Marker("F1b").size();
    std::string update = out.substr(f1bEnd, f2 - f1bEnd);
    EXPECT_LE(update.size(), 64u) << Dump(update);
    EXPECT_NE(update.find('X'), std::string::npos) << Dump(update);
    EXPECT_NE(update.find('\a'), std::string::npos) << Dump(update);  // the bell
    want.Put(5, 2, 'X', 0x0A);
    ModelScreen m2 = RunModel(out.substr(0, f2));
    EXPECT_EQ(Compare(m2, want, c.colours), "");

    ModelScreen m3 = RunModel(out.substr(0, f3));
    EXPECT_TRUE(m3.cursorHidden);

    // Keys and the mouse come back through the decoder; a lone ESC after its time-out.
    size_t at = f3;
    child.Send("\x1b[A");
    at = child.WaitFor(Marker("EV key 0,72"), at);
    ASSERT_NE(at, std::string::npos) << Dump(child.Output().substr(f3));
    child.Send("\x1b");
    at = child.WaitFor(Marker("EV key 27,0"), at);
    ASSERT_NE(at, std::string::npos) << Dump(child.Output().substr(f3));
    child.Send("\xc3\xbc");
    at = child.WaitFor(Marker("EV key 129,0"), at);
    ASSERT_NE(at, std::string::npos) << Dump(child.Output().substr(f3));
    child.Send("\x1b[<0;5;3M");
    at = child.WaitFor(Marker("EV mouse 0 1 4,2"), at);
    ASSERT_NE(at, std::string::npos) << Dump(child.Output().substr(f3));

    // Restore: mouse reporting off, the terminal's modes left.
    size_t end = child.WaitFor(Marker("END"), at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(child.Wait(), 0);
    std::string tail = out.substr(at, end - at);
    EXPECT_NE(tail.find("\x1b[?1006l\x1b[?1002l"), std::string::npos) << Dump(tail);
    if (std::string(c.term).rfind("xterm", 0) == 0) {
      EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos) << Dump(tail);
    }
  }
}

TEST(TerminalConsole, PutsTheTerminalBackOnEveryWayOut) {
  struct Case {
    const char* how;
    int status;
  };
  const Case kCases[] = {{"restore", 0}, {"destructor", 0}, {"exit", 3}, {"abort", 128 + SIGABRT}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.how);
    std::string how = c.how;
    PtyChild child("xterm-256color", [how] {
      qb::ConsoleOptions o;
      o.mouse = true;
      auto con = qb::OpenConsole(o);
      if (!dynamic_cast<qb::TerminalConsole*>(con.get())) return 10;
      con->Screen().Write("hello");
      con->Present();
      termios t{};
      tcgetattr(0, &t);
      Mark((t.c_lflag & (ICANON | ECHO | ISIG)) == 0 ? "RAW" : "COOKED");
      if (how == "restore") {
        con->Restore();
        Mark("BACK");
        con.release();  // the destructor must not be needed
        return 0;
      }
      if (how == "destructor") {
        con.reset();
        return 0;
      }
      con.release();  // never destroyed: only the exit or the signal puts the terminal back
      if (how == "exit") std::exit(3);
      abort();
    });
    ASSERT_TRUE(child.Started());
    size_t raw = child.WaitFor(Marker("RAW"));
    ASSERT_NE(raw, std::string::npos) << Dump(child.Output());
    EXPECT_EQ(child.Wait(), c.status);
    termios t = child.Settings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    std::string tail = child.Output().substr(raw);
    EXPECT_NE(tail.find("\x1b[?1006l\x1b[?1002l"), std::string::npos) << Dump(tail);
    const size_t back = tail.find("\x1b[?1049l");
    ASSERT_NE(back, std::string::npos) << Dump(tail);
    // Restore and the destructor leave the last screen on the normal screen, the cursor
    // on the line below it; the last resorts only put the terminal back.
    const std::string after = tail.substr(back);
    const bool kept = after.find("hello") != std::string::npos;
    EXPECT_EQ(kept, how == "restore" || how == "destructor") << Dump(after);
    if (kept) {
      EXPECT_NE(after.find("hello\x1b(B\x1b[m\r"), std::string::npos) << Dump(after);
    }
  }
}

TEST(TerminalConsole, InputEndsWhenTheTerminalHangsUp) {
  PtyChild child("xterm-256color", [] {
    signal(SIGHUP, SIG_IGN);
    auto con = qb::OpenConsole();
    if (!dynamic_cast<qb::TerminalConsole*>(con.get())) return 10;
    con->Present();
    Mark("UP");
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (con->InputFd() >= 0 && Clock::now() < deadline) {
      (void)con->KeyWaiting();  // reads the terminal; the loop waits on the descriptor
      pollfd p{con->InputFd(), POLLIN, 0};
      poll(&p, 1, 100);
    }
    // Nothing more to wait on, and the screen may still be drawn into.
    con->Screen().Write("x");
    con->Present();
    return con->InputFd() == -1 && !con->KeyWaiting() ? 0 : 1;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_NE(child.WaitFor(Marker("UP")), std::string::npos);
  child.HangUp();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(TerminalConsole, RedrawsEverythingAfterAResize) {
  PtyChild child("xterm-256color", [] {
    auto con = qb::OpenConsole();
    if (!dynamic_cast<qb::TerminalConsole*>(con.get())) return 10;
    FillFirstFrame(con->Screen());
    con->Present();
    Mark("F1");
    char b;
    if (read(0, &b, 1) != 1) return 11;  // the parent has resized the terminal
    con->Present();
    Mark("F2");
    return 0;
  });
  ASSERT_TRUE(child.Started());
  size_t f1 = child.WaitFor(Marker("F1"));
  ASSERT_NE(f1, std::string::npos);
  // Larger and back again (what a window manager's drag does); the terminal may have lost
  // whatever it showed in between, so the model starts from nothing.
  child.Resize(30, 100);
  child.Resize(25, 80);
  child.Send("r");
  size_t f2 = child.WaitFor(Marker("F2"), f1);
  ASSERT_NE(f2, std::string::npos);
  EXPECT_EQ(child.Wait(), 0);
  std::string redraw = child.Output().substr(f1, f2 - f1);
  qb::CellScreen want;
  FillFirstFrame(want);
  EXPECT_EQ(Compare(RunModel(redraw), want, 16), "") << Dump(redraw);
}

TEST(TerminalConsole, UnknownTerminalFallsBackToHeadless) {
  PtyChild child("qbote-no-such-terminal", [] {
    std::string why;
    auto con = qb::OpenConsole({}, &why);
    if (!dynamic_cast<qb::HeadlessConsole*>(con.get())) return 1;
    // The reason names the type, not the lack of a terminal.
    return why == "unknown terminal type \"qbote-no-such-terminal\" (TERM)" ? 0 : 2;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace qbt
