/*
 * Checks the queue of the fake console, the choice that OpenConsole makes, and the conversion of
 * CP437 bytes to UTF-8 glyphs. OpenConsole is called with pipes and with a pseudo-terminal, and a
 * dynamic_cast on its result tells whether the headless back end was chosen. That back end keeps a
 * screen in memory which can be written and read without a terminal.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/cp437.h"
#include "platform/fake/fake_console.h"
#include "platform/linux/headless_console.h"
#include "platform/linux/open_console.h"
#include "support/close_end.h"

namespace qbt {
namespace {

TEST(FakeConsole, QueuesKeysAndEventsInOrder) {
  qb::FakeConsole c;
  EXPECT_FALSE(c.KeyWaiting());
  c.PushText("ab");
  c.PushScan(qb::scan::F1);
  qb::MouseEvent m;
  m.kind = qb::MouseEvent::Down;
  m.col = 3;
  c.PushMouse(m);
  c.PushKey({27, 0});
  // PushText queues one key per character, so "ab" counts as two of the five.
  EXPECT_EQ(c.Queued(), 5u);
  EXPECT_EQ(c.ReadEvent()->key, (qb::PcKey{'a', 0}));
  EXPECT_EQ(c.ReadKey(), (qb::PcKey{'b', 0}));
  EXPECT_EQ(c.ReadKey(), (qb::PcKey{0, qb::scan::F1}));
  // The mouse event is at the front now, yet a key is reported, because the one behind it counts.
  EXPECT_TRUE(c.KeyWaiting());
  EXPECT_EQ(c.ReadKey(), (qb::PcKey{27, 0}));  // the mouse event before it is dropped
  EXPECT_FALSE(c.KeyWaiting());
  EXPECT_FALSE(c.ReadEvent());
  c.Present();
  c.Present();
  EXPECT_EQ(c.Presents(), 2u);
  EXPECT_EQ(c.InputFd(), -1);
}

TEST(OpenConsole, HeadlessWhenAskedOrWithoutTerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  struct Case {
    const char* setting;
    int in, out;
    const char* why;
  };
  const char* kNoTerminal = "standard input and output are not a terminal";
  // One end that is no terminal is enough: the last two cases replace only the input or only the
  // output by a pipe. "none" is reported with a reason of its own.
  const Case kCases[] = {{"none", 0, 1, "QBOTE_CONSOLE=none"},
                         {"auto", p[0], p[1], kNoTerminal},
                         {"", p[0], 1, kNoTerminal},
                         {"", 0, p[1], kNoTerminal}};
  for (const Case& c : kCases) {
    qb::ConsoleOptions o;
    o.setting = c.setting;
    o.inFd = c.in;
    o.outFd = c.out;
    std::string why;
    auto con = qb::OpenConsole(o, &why);
    EXPECT_NE(dynamic_cast<qb::HeadlessConsole*>(con.get()), nullptr) << c.setting;
    EXPECT_EQ(why, c.why) << c.setting;
    EXPECT_EQ(con->InputFd(), -1);
    EXPECT_FALSE(con->KeyWaiting());
    EXPECT_EQ(con->VideoMode(), 3);
    con->Screen().Write("x");
    con->Present();
    EXPECT_EQ(con->Screen().Char(0, 0), 'x');
  }
  qbt::CloseEnd(p[0]);
  qbt::CloseEnd(p[1]);
}

// The setting comes from the environment when the options do not give it: QBOTE_CONSOLE=none
// keeps the screen in memory even on a terminal.
TEST(OpenConsole, SettingNoneFromTheEnvironmentOnATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ASSERT_TRUE(isatty(slave));
  // Copies the value, since setenv may invalidate the pointer from getenv; nullopt keeps an unset
  // variable apart from an empty one.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> oldSetting = saved("QBOTE_CONSOLE"), oldTerm = saved("TERM");
  setenv("TERM", "xterm", 1);  // a terminal the renderer could use
  setenv("QBOTE_CONSOLE", "none", 1);
  qb::ConsoleOptions o;
  o.inFd = slave;
  o.outFd = slave;
  auto con = qb::OpenConsole(o);
  EXPECT_NE(dynamic_cast<qb::HeadlessConsole*>(con.get()), nullptr);
  EXPECT_EQ(con->InputFd(), -1);
  // The console is destroyed while its descriptors are still open; they are closed only at the
  // end.
  con.reset();
  // A variable that was unset before is removed again, as an empty value would leave later tests a
  // different environment.
  for (auto [name, old] : {std::pair{"QBOTE_CONSOLE", oldSetting}, {"TERM", oldTerm}}) {
    if (old)
      setenv(name, old->c_str(), 1);
    else
      unsetenv(name);
  }
  qbt::CloseEnd(slave);
  qbt::CloseEnd(master);
}

// The glyph the local screen shows for each of the 256 CP437 bytes, against the code page's
// chart (00h blank, the graphic glyphs of 01h-1Fh and 7Fh, FFh the no-break space).
TEST(Glyphs, All256BytesShowTheCodePageChart) {
  const char* const kChart[8] = {
      " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./0123456789:;<=>?",
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", "`abcdefghijklmnopqrstuvwxyz{|}~⌂",
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
  };
  for (int row = 0; row < 8; ++row) {
    std::string_view chart = kChart[row];
    for (int col = 0; col < 32; ++col) {
      const uint8_t b = static_cast<uint8_t>(row * 32 + col);
      const uint8_t lead = static_cast<uint8_t>(chart.empty() ? 0 : chart[0]);
      // The first byte gives the length of a UTF-8 character: é begins with C3 and takes 2 bytes,
      // ☺ begins with E2 and takes 3. An exhausted row gives length 1, so the ASSERT below stops
      // the test before anything is taken from an empty view.
      const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      ASSERT_GE(chart.size(), len) << "chart row " << row;
      EXPECT_EQ(qb::GlyphUtf8(b), chart.substr(0, len)) << "byte " << int(b);
      chart.remove_prefix(len);
    }
    // Leftover text would mean a chart row of more than 32 glyphs.
    EXPECT_TRUE(chart.empty()) << "chart row " << row;
  }
}

}  // namespace
}  // namespace qbt
