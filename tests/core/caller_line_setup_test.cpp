// The caller's line at the serial step (door/core/caller_line_setup.h): the settings and
// their defaults, the character-set probe on the fake clock, the door's telnet negotiation
// and the small-window notice.
#include "door/core/caller_line_setup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/cp437.h"
#include "door/task.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/memory_dos.h"
#include "support/dump.h"

namespace qb {
namespace {

using qbt::Dump;
using std::string_literals::operator""s;

// The expected bytes come from the code under test itself, so these tests check when, how often
// and in what order the sequences are sent, not what they contain.
const std::string kProbe(kCharsetProbe);
const std::string kWipe(kCharsetProbeWipe);
const std::string kNegotiation = TelnetNegotiation();

// A task whose caller is on port 0 of a fake line, opened as the serial step opens it.
struct LineRig {
  // Each rig starts on a fresh clock and line. Environment settings may still be made after
  // construction, because PrepareCallersLine is what acts on them, not OpenRemote.
  LineRig(TerminalMode mode, LineKind kind) {
    fossil.SetKind(kind);
    t.terminal.SetMode(mode);
    t.port.SetPortNumber(0);
    EXPECT_FALSE(t.port.OpenRemote());
  }
  // The caller's terminal answers with `bytes` once the clock reaches `atMs` (from now).
  void AnswerAt(uint64_t atMs, std::string bytes) {
    const uint64_t when = clock.MonotonicMs() + atMs;
    // The hook keeps its own copy of the answer and of `done`, so the lambda must be mutable.
    // Without `done` the same bytes would be fed again at each later wait.
    clock.SetWaitHook(
        [this, when, bytes, done = false](uint32_t) mutable {
          // At or after, not exactly at: a wait may carry the clock past the chosen millisecond.
          if (!done && clock.MonotonicMs() >= when) {
            fossil.Feed(bytes);
            done = true;
          }
        },
        5);
  }
  // Runs the serial step's set-up; returns the milliseconds it waited.
  uint64_t Prepare() {
    const uint64_t start = clock.MonotonicMs();
    PrepareCallersLine(t);
    return clock.MonotonicMs() - start;
  }
  // What the caller's terminal gets for a text the door sends after the set-up.
  std::string SentFor(std::string_view text) {
    (void)fossil.TakeSent();
    // Whatever the set-up sent has been taken out just before, so the result holds this text
    // alone, as the line converted it.
    t.port.SendText(0, text);
    return fossil.TakeSent();
  }
  // Reads through the port rather than the fossil, so the result is what remains after telnet and
  // character-set decoding. It drains the input, so a second call returns only newer keys.
  std::string Keys() {
    std::string k;
    while (t.port.DataWaiting(0)) k += static_cast<char>(t.port.ReceiveChar(0));
    return k;
  }

  MemoryDos dos;
  FakeClock clock;
  FakeConsole console;
  FakeFossil fossil;
  // Declared last so that it is destroyed first, while the test doubles it works on still exist.
  Task t{Platform{dos, clock, console, fossil, nullptr, nullptr}};
};

// Only the column of the report counts: columns 1 and 2 mean UTF-8, 4 and 7 mean CP437, whatever
// the row. Silence until the time limit means CP437.
TEST(CharsetProbe, DecidesByTheReportedColumn) {
  struct Case {
    const char* name;
    std::optional<uint64_t> answerAtMs;  // nullopt: no answer
    std::string answer;
    bool utf8;
    uint64_t waitedMs;  // how long the door waited at most (it looks every 25 ms)
    std::string keysAfter;
  } cases[] = {
      {"column 1: UTF-8", 40, "\x1b[24;1R", true, 50, ""},
      {"column 2: UTF-8 (U+FEFF one column wide)", 40, "\x1b[5;2R", true, 50, ""},
      {"column 4: CP437", 40, "\x1b[24;4R", false, 50, ""},
      {"column 7: CP437", 40, "\x1b[24;7R", false, 50, ""},
      {"keys before the answer stay keys", 100, "ab\x1b[1;1R", true, 125, "ab"},
      {"answer just in time", 495, "\x1b[1;1R", true, 500, ""},
      {"no answer: CP437 after 500 ms", std::nullopt, "", false, 500, ""},
      {"late answer: CP437, and the report is no key", 700, "\x1b[1;1R", false, 500, ""},
  };
  for (const Case& c : cases) {
    // On a pty telnet is off unless set, so the probe and its wipe are the only bytes expected.
    LineRig r(TerminalMode::Ansi, LineKind::Pty);
    if (c.answerAtMs) r.AnswerAt(*c.answerAtMs, c.answer);
    const uint64_t waited = r.Prepare();
    // An upper bound: an answer at 40 ms misses the look at 25 ms and is found at 50 ms.
    EXPECT_LE(waited, c.waitedMs) << c.name;
    if (!c.answerAtMs) {
      EXPECT_GE(waited, kCharsetProbeMs) << c.name;
    }
    // The wipe follows in every case, also when no answer came.
    EXPECT_EQ(Dump(r.fossil.TakeSent()), Dump(kProbe + kWipe)) << c.name;
    // Time for a late answer to arrive; then the keys as the main loop reads them.
    r.clock.DelayMs(500);
    // The late report comes at 700 ms, inside this delay from 500 to 1000 ms. It must still be
    // swallowed, though the decision for CP437 has been made.
    EXPECT_EQ(Dump(r.Keys()), Dump(c.keysAfter)) << c.name;
    // In CP437 0xC9 is ╔ and 0x84 is ä. A UTF-8 caller gets both as multi-byte characters, a CP437
    // caller the same two bytes.
    EXPECT_EQ(Dump(r.SentFor("\xC9\x84")), Dump(c.utf8 ? "╔ä"s : "\xC9\x84"s)) << c.name;
    if (c.utf8) {
      // Two bytes arrive, C3 A4, and must come out as the single CP437 key 0x84.
      r.fossil.Feed("ä");
      EXPECT_EQ(Dump(r.Keys()), Dump("\x84")) << c.name << ": UTF-8 keys decoded";
    }
  }
}

// Left unset, only an ANSI caller is asked; an explicit "auto", in either case, asks an AVATAR
// caller too. Naming a character set settles the matter without a probe.
TEST(CharsetProbe, WhoIsAsked) {
  struct Case {
    const char* name;
    TerminalMode mode;
    std::optional<std::string> setting;
    bool probed;
  } cases[] = {
      {"ANSI, unset", TerminalMode::Ansi, std::nullopt, true},
      {"ANSI, auto", TerminalMode::Ansi, "auto", true},
      {"ANSI, AUTO", TerminalMode::Ansi, "AUTO", true},
      {"ANSI, cp437", TerminalMode::Ansi, "cp437", false},
      {"ANSI, utf8", TerminalMode::Ansi, "utf8", false},
      {"AVATAR, unset", TerminalMode::Avatar, std::nullopt, false},
      {"plain, unset", TerminalMode::Plain, std::nullopt, false},
      {"AVATAR, auto (asked for)", TerminalMode::Avatar, "auto", true},
  };
  for (const Case& c : cases) {
    LineRig r(c.mode, LineKind::Pty);
    if (c.setting) r.dos.SetEnv("QBOTE_CHARSET", *c.setting);
    // Answering early keeps the probed cases from running into the time limit. What the answer
    // decides is not checked here.
    r.AnswerAt(10, "\x1b[1;4R");
    (void)r.Prepare();
    EXPECT_EQ(Dump(r.fossil.TakeSent()), Dump(c.probed ? kProbe + kWipe : "")) << c.name;
  }
}

TEST(CharsetProbe, Utf8SettingConvertsWithoutAsking) {
  LineRig r(TerminalMode::Avatar, LineKind::Pty);
  r.dos.SetEnv("QBOTE_CHARSET", "utf8");
  EXPECT_EQ(r.Prepare(), 0u);
  EXPECT_EQ(r.fossil.TakeSent(), "");
  // Conversion has to follow the AVATAR commands. The first 0x84 is the colour operand of 16 01
  // and stays; the second is text and becomes C3 A4. The repeat command 19 C4 05 also passes
  // unchanged.
  EXPECT_EQ(Dump(r.SentFor("\x16\x01\x84\x84\x19\xC4\x05")),
            Dump("\x16\x01\x84\xC3\xA4\x19\xC4\x05"));
}

TEST(CharsetProbe, PlainValuesLeaveTheLineAlone) {
  for (LineKind kind : {LineKind::Socket, LineKind::Pty, LineKind::Tty, LineKind::Pipe}) {
    LineRig r(TerminalMode::Ansi, kind);
    r.dos.SetEnv("QBOTE_TELNET", "off");
    r.dos.SetEnv("QBOTE_CHARSET", "cp437");
    EXPECT_EQ(r.Prepare(), 0u);
    EXPECT_EQ(r.fossil.TakeSent(), "");
    EXPECT_FALSE(r.t.port.Line().Active());
    r.fossil.Feed("\xFF\xFB\x01\r\n");
    // With telnet off, FF FB 01 is plain input and the line feed after the carriage return is
    // kept.
    EXPECT_EQ(Dump(r.Keys()), Dump("\xFF\xFB\x01\r\n"));
    // Neither is 0xFF doubled as telnet would need, nor 0x84 converted.
    EXPECT_EQ(Dump(r.SentFor("\xFF\x84")), Dump("\xFF\x84"));
  }
}

// Unset, only a socket gets Auto. An explicit value overrides the line kind and ignores case, and
// an unknown word such as "yes" on a socket acts as if unset.
TEST(TelnetSetting, DefaultsByLineKind) {
  struct Case {
    const char* name;
    LineKind kind;
    std::optional<std::string> setting;
    CallerLine::Telnet mode;
  } cases[] = {
      {"socket, unset", LineKind::Socket, std::nullopt, CallerLine::Telnet::Auto},
      {"pty, unset", LineKind::Pty, std::nullopt, CallerLine::Telnet::Off},
      {"tty, unset", LineKind::Tty, std::nullopt, CallerLine::Telnet::Off},
      {"pipe, unset", LineKind::Pipe, std::nullopt, CallerLine::Telnet::Off},
      {"socket, off", LineKind::Socket, "off", CallerLine::Telnet::Off},
      {"socket, something else", LineKind::Socket, "yes", CallerLine::Telnet::Auto},
      {"pty, auto", LineKind::Pty, "auto", CallerLine::Telnet::Auto},
      {"socket, on", LineKind::Socket, "on", CallerLine::Telnet::On},
      {"pty, ON", LineKind::Pty, "ON", CallerLine::Telnet::On},
  };
  for (const Case& c : cases) {
    // AVATAR without a character-set setting is not probed, so the output shows the negotiation
    // alone.
    LineRig r(TerminalMode::Avatar, c.kind);
    if (c.setting) r.dos.SetEnv("QBOTE_TELNET", *c.setting);
    r.AnswerAt(10, "\xFF\xFC\x1F");  // WONT NAWS, for the negotiating door's wait
    (void)r.Prepare();
    EXPECT_EQ(r.t.port.Line().TelnetMode(), c.mode) << c.name;
    // Auto listens without sending; only On opens the negotiation.
    EXPECT_EQ(Dump(r.fossil.TakeSent()), Dump(c.mode == CallerLine::Telnet::On ? kNegotiation : ""))
        << c.name;
  }
}

TEST(TelnetSetting, OnNegotiatesAndAWindowTooSmallIsToldOnce) {
  struct Case {
    const char* name;
    // A size report carries width and height as two bytes each, high byte first: 00 3C 00 14 is
    // 60x20. The zero bytes are why these literals need the `s` suffix; a plain C string would end
    // at the first one.
    std::string answer;  // the client's answer to the negotiation
    // One short side is enough, as 80x23 shows, while 80x24 just fits. A size of 0x0 counts as
    // unknown, not as small.
    bool notice;
  } cases[] = {
      {"60x20", "\xFF\xFD\x01\xFF\xFB\x1F\xFF\xFA\x1F\x00\x3C\x00\x14\xFF\xF0"s, true},
      {"80x23", "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x17\xFF\xF0"s, true},
      {"80x24", "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s, false},
      {"132x50", "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x84\x00\x32\xFF\xF0"s, false},
      {"size unknown (0x0)", "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x00\x00\x00\xFF\xF0"s, false},
      {"no NAWS", "\xFF\xFC\x1F"s, false},
  };
  for (const Case& c : cases) {
    LineRig r(TerminalMode::Avatar, LineKind::Socket);
    r.dos.SetEnv("QBOTE_TELNET", "on");
    r.AnswerAt(30, c.answer);
    const uint64_t waited = r.Prepare();
    std::string want = kNegotiation;
    if (c.notice) {
      // Dereferencing is fine only in this branch: each case with a notice has reported a size,
      // which the "no NAWS" client never does.
      const WindowSize size = *r.t.port.Line().TelnetState().Size();
      want += SmallWindowNotice(size);
      EXPECT_GE(waited, kSmallWindowNoticeMs) << c.name << ": the notice stays a while";
    } else {
      EXPECT_LE(waited, 55u) << c.name << ": the wait ends with the client's answer";
    }
    EXPECT_EQ(Dump(r.fossil.TakeSent()), Dump(want)) << c.name;
    // The client's telnet replies must not reach the door as keystrokes.
    EXPECT_EQ(r.Keys(), "") << c.name;
  }
}

TEST(TelnetSetting, ASizeSentBeforeTheLineOpenedCountsToo) {
  // Auto on a socket: the door does not ask, but a size that has arrived is read.
  LineRig r(TerminalMode::Avatar, LineKind::Socket);
  // 00 28 00 19 is 40x25: high enough but too narrow. The final x is an ordinary key behind the
  // report.
  r.fossil.Feed("\xFF\xFA\x1F\x00\x28\x00\x19\xFF\xF0x"s);
  (void)r.Prepare();
  // The notice alone, with no negotiation before it.
  EXPECT_EQ(Dump(r.fossil.TakeSent()), Dump(SmallWindowNotice({40, 25})));
}

TEST(TelnetSetting, SmallWindowNoticeText) {
  EXPECT_EQ(SmallWindowNotice({60, 20}),
            "Ihr Bildschirm ist mit 60x20 Zeichen kleiner als 80x24, die Anzeige wird "
            "unvollst\x84ndig sein...\r\n");
}

TEST(TelnetSetting, ProbeAndNegotiationShareTheWait) {
  // A telnet client on a UTF-8 terminal: the door waits for both answers.
  LineRig r(TerminalMode::Ansi, LineKind::Socket);
  r.dos.SetEnv("QBOTE_TELNET", "on");
  // Both answers arrive in one piece at 20 ms, so the wait must end at the next look and not run
  // on to the probe's time limit.
  r.AnswerAt(20, "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0\x1b[1;1R"s);
  EXPECT_LE(r.Prepare(), 30u);
  // The order is fixed: the negotiation goes out before the probe.
  EXPECT_EQ(Dump(r.fossil.TakeSent()), Dump(kNegotiation + kProbe + kWipe));
  EXPECT_EQ(r.t.port.Line().TelnetState().Size(), (WindowSize{80, 25}));
  EXPECT_TRUE(r.t.port.Line().Utf8());
  // 0xFF is the no-break space in CP437 and becomes C2 A0, which leaves no 0xFF for telnet to
  // double.
  EXPECT_EQ(Dump(r.SentFor("\xFF")), Dump("\xC2\xA0"));
  // Telnet sends a bare carriage return as CR NUL; the NUL must not turn into a second key.
  r.fossil.Feed("\r\0"s);
  EXPECT_EQ(Dump(r.Keys()), Dump("\r"));
}

TEST(TelnetSetting, NoCallerNoLine) {
  MemoryDos dos;
  FakeClock clock;
  FakeConsole console;
  FakeFossil fossil;
  // Built by hand because LineRig would open port 0.
  Task t{Platform{dos, clock, console, fossil, nullptr, nullptr}};
  // ANSI is the mode that would be probed if there were a caller.
  t.terminal.SetMode(TerminalMode::Ansi);
  ASSERT_FALSE(t.port.OpenRemote());  // port -1: local operation
  PrepareCallersLine(t);
  // Not even a status query may reach the serial driver in local operation, and no time may pass.
  EXPECT_EQ(fossil.Calls(), 0u);
  EXPECT_EQ(clock.MonotonicMs(), 0u);
}

}  // namespace
}  // namespace qb
