#include "door/term/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/cellscreen.h"
#include "platform/fake/fake_fossil.h"
#include "support/dump.h"

namespace qb {
namespace {

using qbt::Dump;
using M = TerminalMode;

const std::string E = "\x1b";

TEST(AnsiColourTables, EveryValue) {
  const char* digits = "0426153704261537";
  for (int v = 0; v < 16; ++v) {
    std::string intensity = v < 8 ? "0;" : "1;";
    EXPECT_EQ(AnsiForegroundCode(v), E + "[" + intensity + "3" + digits[v] + "m") << v;
    EXPECT_EQ(AnsiBackgroundCode(v), E + "[" + intensity + "4" + digits[v] + "m") << v;
  }
  for (int v : {16, 0x7F, 0x8E, 0xFF}) {
    EXPECT_EQ(AnsiForegroundCode(v), "") << v;
    EXPECT_EQ(AnsiBackgroundCode(v), "") << v;
  }
}

TEST(TerminalCodes, ExactBytesInEveryMode) {
  struct C {
    const char* name;
    std::string got;
    std::string expected;
  } cases[] = {
      {"clear plain", TermClearCode(M::Plain), ""},
      {"clear ansi", TermClearCode(M::Ansi), E + "[2J" + E + "[H"},
      {"clear avatar", TermClearCode(M::Avatar), "\x0c"},
      {"colour plain", TermColourCode(M::Plain, 14, 1), ""},
      {"yellow on blue ansi", TermColourCode(M::Ansi, 14, 1), E + "[0;44m" + E + "[1;33m"},
      {"blinking yellow on blue ansi", TermColourCode(M::Ansi, 0x8E, 1),
       E + "[0;44m" + E + "[1;33m" + E + "[5m"},
      {"yellow on blue avatar", TermColourCode(M::Avatar, 14, 1), "\x16\x01\x1e"},
      {"blinking yellow on blue avatar", TermColourCode(M::Avatar, 0x8E, 1),
       "\x16\x01\x1e\x16\x02"},
      // A dark foreground keeps the background: no second reset.
      {"blue on red ansi", TermColourCode(M::Ansi, 1, 4), E + "[0;41m" + E + "[34m"},
      {"red on blue ansi", TermColourCode(M::Ansi, 4, 1), E + "[0;44m" + E + "[31m"},
      {"black on light grey ansi", TermColourCode(M::Ansi, 0, 7), E + "[0;47m" + E + "[30m"},
      {"light grey on black ansi", TermColourCode(M::Ansi, 7, 0), E + "[0;40m" + E + "[37m"},
      {"blinking brown on cyan ansi", TermColourCode(M::Ansi, 0x86, 3),
       E + "[0;46m" + E + "[33m" + E + "[5m"},
      {"white on black ansi", TermColourCode(M::Ansi, 15, 0), E + "[0;40m" + E + "[1;37m"},
      {"dark grey on green ansi", TermColourCode(M::Ansi, 8, 2), E + "[0;42m" + E + "[1;30m"},
      // A background of 8-15 goes out as its dark colour, which resets bold and blink.
      {"bright background ansi", TermColourCode(M::Ansi, 12, 9), E + "[0;44m" + E + "[1;31m"},
      {"red on a bright background ansi", TermColourCode(M::Ansi, 4, 9), E + "[0;44m" + E + "[31m"},
      {"black on white ansi", TermColourCode(M::Ansi, 0, 15), E + "[0;47m" + E + "[30m"},
      {"blinking grey on dark grey ansi", TermColourCode(M::Ansi, 0x87, 8),
       E + "[0;40m" + E + "[37m" + E + "[5m"},
      // Without a background code there is nothing to keep: the table code goes out.
      {"no background ansi", TermColourCode(M::Ansi, 2, 16), E + "[0;32m"},
      {"no colours ansi", TermColourCode(M::Ansi, 0x7F, 0xFF), ""},
      {"attribute kept to 8 bits", TermColourCode(M::Avatar, 0x8F, 0x1F), "\x16\x01\xff\x16\x02"},
      {"black on black avatar", TermColourCode(M::Avatar, 0, 0), std::string("\x16\x01\x00", 3)},
      {"text plain", TermTextCode(M::Plain, "----------"), "----------"},
      {"text ansi", TermTextCode(M::Ansi, "----------"), "----------"},
      {"text avatar", TermTextCode(M::Avatar, "----------"), "\x19-\x0a"},
      {"goto plain", TermGotoCode(M::Plain, 5, 12), ""},
      {"goto ansi", TermGotoCode(M::Ansi, 5, 12), "\x1b\x5b\x31\x32\x3b\x35\x48"},
      {"goto ansi 1,1", TermGotoCode(M::Ansi, 1, 1), E + "[1;1H"},
      {"goto ansi 80,25", TermGotoCode(M::Ansi, 80, 25), E + "[25;80H"},
      {"goto avatar", TermGotoCode(M::Avatar, 5, 12), "\x16\x08\x0c\x05"},
  };
  for (const C& c : cases) EXPECT_EQ(Dump(c.got), Dump(c.expected)) << c.name;
}

// The PC attribute an ANSI terminal shows after `codes` (SGR sequences only): bold makes the
// foreground bright, 5 blinks, 0 resets; the other parameters are ignored.
uint8_t AnsiShown(std::string_view codes, uint8_t fg, uint8_t bg, bool bold, bool blink) {
  static constexpr uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  size_t i = 0;
  while ((i = codes.find("\x1b[", i)) != std::string_view::npos) {
    size_t end = codes.find('m', i);
    std::string_view params = codes.substr(i + 2, end - i - 2);
    i = end + 1;
    for (size_t p = 0; p <= params.size();) {
      size_t semi = std::min(params.find(';', p), params.size());
      int v = std::stoi(std::string(params.substr(p, semi - p)));
      if (v == 0) fg = 7, bg = 0, bold = blink = false;
      if (v == 1) bold = true;
      if (v == 5) blink = true;
      if (v >= 30 && v <= 37) fg = kPc[v - 30];
      if (v >= 40 && v <= 47) bg = kPc[v - 40];
      p = semi + 1;
    }
  }
  return static_cast<uint8_t>((fg | (bold ? 8 : 0)) | (bg << 4) | (blink ? 0x80 : 0));
}

// Every colour pair, bright backgrounds included, whatever the terminal showed before: the
// caller's terminal shows what the local screen shows (the background's low three bits,
// the foreground as given, blink from 80h).
TEST(TerminalCodes, AnsiColoursShowAsTheLocalScreen) {
  for (int fg = 0; fg < 256; fg += (fg & 0x0F) == 15 ? 0x71 : 1) {
    for (int bg = 0; bg < 16; ++bg) {
      const std::string codes =
          TermColourCode(M::Ansi, static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
      CellScreen local;
      local.SetColours(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
      for (bool before : {false, true}) {
        EXPECT_EQ(AnsiShown(codes, 3, 5, before, before), local.TextAttr())
            << "fg " << fg << " bg " << bg << ": " << Dump(codes);
      }
    }
  }
}

TEST(AvatarCompress, Runs) {
  struct C {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"aaa", "aaa"},
      {"aaab", "aaab"},
      {"aaaab",
       "\x19"
       "a\x04"
       "b"},
      {"baaaa",
       "b\x19"
       "a\x04"},
      {"aabbbbcc",
       "aa\x19"
       "b\x04"
       "cc"},
      {"xxxxyyyyy", "\x19x\x04\x19y\x05"},
      {std::string(255, '='), "\x19=\xff"},
      // Longer runs go out in pieces of at most 255; a short remainder as is.
      {std::string(256, '='), "\x19=\xff="},
      {std::string(258, '='), "\x19=\xff==="},
      {std::string(259, '='), "\x19=\xff\x19=\x04"},
      {std::string(600, '='), "\x19=\xff\x19=\xff\x19=\x5a"},
      {std::string(4, '\x19'), "\x19\x19\x04"},
      {std::string(5, '\0'), std::string("\x19\x00\x05", 3)},
  };
  for (const C& c : cases)
    EXPECT_EQ(Dump(AvatarCompress(c.in)), Dump(c.out)) << Dump(c.in.substr(0, 20));
}

TEST(Terminal, StartsInPlainModeAndAnswersTheModeQueries) {
  FakeFossil f;
  Port p(f);
  Terminal t(p);
  EXPECT_TRUE(t.IsPlainMode());
  t.SetMode(M::Ansi);
  EXPECT_TRUE(t.IsAnsiMode());
  EXPECT_FALSE(t.IsPlainMode());
  t.SetMode(M::Avatar);
  EXPECT_TRUE(t.IsAvatarMode());
  EXPECT_EQ(t.Mode(), M::Avatar);
}

// Each operation sends through the port, one SendText per operation.
TEST(Terminal, OperationsSendTheirBytes) {
  for (M mode : {M::Plain, M::Ansi, M::Avatar}) {
    FakeFossil f;
    Port p(f);
    Terminal t(p);
    t.SetMode(mode);
    t.TermClear(0);
    t.TermColour(0, 0x8E, 1);
    t.TermText(0, "aaaab");
    t.TermGoto(0, 5, 12);
    std::string want = TermClearCode(mode) + TermColourCode(mode, 0x8E, 1) +
                       TermTextCode(mode, "aaaab") + TermGotoCode(mode, 5, 12);
    EXPECT_EQ(Dump(f.Sent()), Dump(want)) << static_cast<int>(mode);
    EXPECT_EQ(p.LastPortError(), 0);
  }
  FakeFossil f;
  Port p(f);
  Terminal t(p);
  t.TermClear(0);
  t.TermColour(0, 1, 2);
  t.TermGoto(0, 1, 1);
  EXPECT_EQ(f.Calls(), 0u) << "plain mode sends nothing but text";
  t.TermText(0, "hi");
  EXPECT_EQ(f.Sent(), "hi");
}

TEST(Terminal, PortMinusOneSendsNothingInAnyMode) {
  for (M mode : {M::Plain, M::Ansi, M::Avatar}) {
    FakeFossil f;
    Port p(f);
    Terminal t(p);
    t.SetMode(mode);
    t.TermClear(-1);
    t.TermColour(-1, 14, 1);
    t.TermText(-1, "text");
    t.TermGoto(-1, 5, 12);
    EXPECT_EQ(f.Calls(), 0u);
    EXPECT_EQ(p.LastPortError(), 0);
  }
}

TEST(Terminal, LostCarrierDuringAnOperationStopsItsBytes) {
  FakeFossil f;
  Port p(f);
  Terminal t(p);
  t.SetMode(M::Ansi);
  f.DropCarrierAfter(2);
  t.TermGoto(0, 5, 12);
  EXPECT_EQ(Dump(f.Sent()), "ESC [");
  EXPECT_EQ(p.LastPortError(), 8);
}

}  // namespace
}  // namespace qb
