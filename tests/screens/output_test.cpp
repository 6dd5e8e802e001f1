#include "door/screens/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "support/dump.h"

namespace {

using qb::TerminalMode;

// An output layer over a fake caller's line. `remote` opens port 0 with a carrier; otherwise
// the door runs without a caller (port -1).
struct Rig {
  explicit Rig(TerminalMode mode, bool remote) : port(fossil), terminal(port) {
    terminal.SetMode(mode);
    if (remote) {
      port.SetPortNumber(0);
      EXPECT_FALSE(port.OpenRemote());
      EXPECT_TRUE(port.RemoteActive());
    }
    (void)fossil.TakeSent();  // drops what was sent so far
  }
  qb::FakeFossil fossil;
  qb::Port port;
  qb::Terminal terminal;
  qb::CellScreen screen;
  qb::FakeClock clock;
  qb::Output out{port, terminal, screen, clock};
};

const char* ModeName(TerminalMode m) {
  return m == TerminalMode::Plain ? "plain" : m == TerminalMode::Ansi ? "ansi" : "avatar";
}

struct Case {
  const char* what;
  std::function<void(qb::Output&)> run;
  std::string plain, ansi, avatar;  // bytes sent to the caller in each mode
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"SetColours(1, 14)", [](qb::Output& o) { o.SetColours(1, 14); }, "", "\x1b[0;44m\x1b[1;33m",
       "\x16\x01\x1e"},
      {"SetColours(1, 8Eh)", [](qb::Output& o) { o.SetColours(1, 0x8E); }, "",
       "\x1b[0;44m\x1b[1;33m\x1b[5m", "\x16\x01\x1e\x16\x02"},
      {"SetColours(1, 4)", [](qb::Output& o) { o.SetColours(1, 4); }, "", "\x1b[0;44m\x1b[31m",
       "\x16\x01\x14"},
      {"MoveCursor(5, 12)", [](qb::Output& o) { o.MoveCursor(5, 12); }, "", "\x1b[12;5H",
       "\x16\x08\x0c\x05"},
      {"MoveCursor(80, 26)", [](qb::Output& o) { o.MoveCursor(80, 26); }, "", "\x1b[26;80H",
       "\x16\x08\x1a\x50"},
      {"WriteText(10 x '-')", [](qb::Output& o) { o.WriteText("----------"); }, "----------",
       "----------", "\x19-\x0a"},
      {"WriteText(AAAB)", [](qb::Output& o) { o.WriteText("AAAB"); }, "AAAB", "AAAB", "AAAB"},
      {"WriteText(empty)", [](qb::Output& o) { o.WriteText(""); }, "", "", ""},
      {"ClearScreen", [](qb::Output& o) { o.ClearScreen(); }, "", "\x1b[2J\x1b[H", "\x0c"},
      {"TypeText(aaaa)", [](qb::Output& o) { o.TypeText("aaaa"); }, "aaaa", "aaaa", "aaaa"},
  };
  return cases;
}

TEST(Output, BytesSentToTheCallerInEachMode) {
  for (const Case& c : Cases()) {
    for (TerminalMode m : {TerminalMode::Plain, TerminalMode::Ansi, TerminalMode::Avatar}) {
      Rig rig(m, true);
      c.run(rig.out);
      const std::string& want = m == TerminalMode::Plain  ? c.plain
                                : m == TerminalMode::Ansi ? c.ansi
                                                          : c.avatar;
      EXPECT_EQ(qbt::Dump(rig.fossil.Sent()), qbt::Dump(want)) << c.what << " " << ModeName(m);
    }
  }
}

TEST(Output, NothingIsSentWithoutACaller) {
  for (const Case& c : Cases()) {
    for (TerminalMode m : {TerminalMode::Plain, TerminalMode::Ansi, TerminalMode::Avatar}) {
      Rig rig(m, false);
      unsigned calls = rig.fossil.Calls();
      c.run(rig.out);
      EXPECT_EQ(rig.fossil.Calls(), calls) << c.what << " " << ModeName(m);
      EXPECT_EQ(rig.fossil.Sent(), "") << c.what << " " << ModeName(m);
    }
  }
  // A port whose line had no carrier at start-up is not a caller either.
  Rig rig(TerminalMode::Ansi, false);
  rig.fossil.SetCarrier(false);
  rig.port.SetPortNumber(0);
  EXPECT_TRUE(rig.port.OpenRemote());
  EXPECT_FALSE(rig.port.RemoteActive());
  rig.out.SetColours(1, 14);
  rig.out.WriteText("x");
  EXPECT_EQ(rig.fossil.Sent(), "");
  EXPECT_EQ(rig.screen.Char(0, 0), 'x');
}

// The local half is the same with and without a caller.
TEST(Output, LocalScreen) {
  for (bool remote : {false, true}) {
    Rig rig(TerminalMode::Avatar, remote);
    rig.out.SetColours(1, 0x8E);
    EXPECT_EQ(rig.out.CurrentBackground(), 1);
    EXPECT_EQ(rig.out.CurrentForeground(), 0x8E);
    EXPECT_EQ(rig.screen.TextAttr(), 0x9E);  // blink bit
    rig.out.SetColours(9, 15);
    EXPECT_EQ(rig.screen.TextAttr(), 0x1F);  // only the low three background bits

    rig.out.MoveCursor(5, 12);
    EXPECT_EQ(rig.screen.WhereX(), 5);
    EXPECT_EQ(rig.screen.WhereY(), 12);
    rig.out.MoveCursor(80, 26);  // outside: the local cursor stays
    EXPECT_EQ(rig.screen.WhereX(), 5);
    EXPECT_EQ(rig.screen.WhereY(), 12);

    rig.screen.SetTextAttr(0x47);  // other code changed the local attribute
    rig.out.WriteText("AB");
    EXPECT_EQ(rig.screen.Char(4, 11), 'A');
    EXPECT_EQ(rig.screen.Attr(4, 11), 0x1F);
    EXPECT_EQ(rig.screen.Attr(5, 11), 0x1F);
    EXPECT_EQ(rig.screen.WhereX(), 7);

    rig.out.WriteText("");
    EXPECT_EQ(rig.screen.WhereX(), 7);
    EXPECT_EQ(rig.screen.Char(6, 11), ' ');

    rig.out.SetColours(4, 14);
    rig.screen.Put(10, 24, 'S', 0x70);  // a status row cell
    rig.out.ClearScreen();
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(rig.screen.Char(col, row), ' ') << col << "," << row;
        ASSERT_EQ(rig.screen.Attr(col, row), 0x4E) << col << "," << row;
      }
    EXPECT_EQ(rig.screen.WhereX(), 1);
    EXPECT_EQ(rig.screen.WhereY(), 1);
  }
}

TEST(Output, PlainModeLeavesTheLocalCursor) {
  Rig rig(TerminalMode::Plain, true);
  rig.screen.GotoXY(3, 4);
  rig.out.MoveCursor(10, 10);
  EXPECT_EQ(rig.fossil.Sent(), "");
  EXPECT_EQ(rig.screen.WhereX(), 3);
  EXPECT_EQ(rig.screen.WhereY(), 4);
  for (TerminalMode m : {TerminalMode::Ansi, TerminalMode::Avatar}) {
    Rig moved(m, false);
    moved.out.MoveCursor(10, 11);
    EXPECT_EQ(moved.screen.WhereX(), 10) << ModeName(m);
    EXPECT_EQ(moved.screen.WhereY(), 11) << ModeName(m);
  }
}

// Each character is shown on the local console before the wait that follows it, so the
// terminal shows the typing as it happens.
TEST(Output, TypeTextPresentsTheConsoleBeforeEachWait) {
  qb::FakeFossil fossil;
  qb::Port port(fossil);
  qb::Terminal terminal(port);
  qb::FakeConsole console;
  qb::FakeClock clock;
  qb::Output out(port, terminal, console.Screen(), clock, &console);
  std::vector<unsigned> presentsAtWait;
  clock.SetWaitHook([&](uint32_t) { presentsAtWait.push_back(console.Presents()); });
  out.TypeText("abc");
  EXPECT_EQ(presentsAtWait, (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(console.Screen().RowText(0).substr(0, 3), "abc");
}

// Each character reaches both screens before the 30 ms wait that follows it.
TEST(Output, TypeTextWaitsThirtyMillisecondsPerCharacter) {
  Rig rig(TerminalMode::Avatar, true);
  std::vector<std::string> seen;
  rig.clock.SetWaitHook([&](uint32_t ms) {
    seen.push_back(rig.fossil.Sent() + "|" + rig.screen.RowText(0).substr(0, 4) + "|" +
                   std::to_string(ms));
  });
  uint64_t start = rig.clock.MonotonicMs();
  rig.out.TypeText("aaaa");
  EXPECT_EQ(rig.clock.MonotonicMs() - start, 120u);
  EXPECT_EQ(rig.clock.Waits(), 4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "a|a   |30");
  EXPECT_EQ(seen[3], "aaaa|aaaa|30");

  int waits = rig.clock.Waits();
  rig.out.TypeText("");
  EXPECT_EQ(rig.clock.Waits(), waits);
}

}  // namespace
