// The caller's line codecs (door/term/caller_line.h) on their own and through the port: the
// telnet filter, the UTF-8 encoder and decoder, the cursor-report filter.
#include "door/term/caller_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "common/cp437.h"
#include "door/term/port.h"
#include "platform/fake/fake_fossil.h"
#include "support/dump.h"

namespace qb {
namespace {

using qbt::Dump;
using std::string_literals::operator""s;

// These are plain char so that they join a std::string with +. Where char is signed their values
// are negative, which is why bytes are cast to uint8_t before they go to a filter's Feed.
constexpr char IAC = '\xFF';
constexpr char SB = '\xFA';
constexpr char SE = '\xF0';
constexpr char WILL = '\xFB';
constexpr char WONT = '\xFC';
constexpr char DO = '\xFD';
constexpr char DONT = '\xFE';
constexpr char NOP = '\xF1';
// The window size option. Its report carries width and height as two bytes each, high byte first,
// so 00 50h 00 18h is 80 columns by 24 rows.
constexpr char NAWS = '\x1F';

// Everything the port's caller side gives, read the way the main loop reads it.
std::string Drain(Port& p) {
  // DataWaiting alone decides when the loop ends. A received 0 does not stop it, so NUL bytes in
  // the data are kept and can be compared.
  std::string got;
  while (p.DataWaiting(0)) got += static_cast<char>(p.ReceiveChar(0));
  return got;
}

// A port on a fake line with its telnet filter in `mode`.
struct TelnetPort {
  // The mode is set only after the line is open, and before a test feeds anything, so the first
  // byte already passes through the filter in the wanted mode.
  explicit TelnetPort(CallerLine::Telnet mode) {
    p.SetPortNumber(0);
    EXPECT_FALSE(p.OpenRemote());
    p.Line().SetTelnet(mode);
  }
  // Must stay declared before the port: members are built in this order, and the port is
  // constructed from this object and must also be destroyed first.
  FakeFossil f;
  Port p{f};
};

struct FilterCase {
  const char* name;
  std::string input;
  std::string data;  // what the door receives
  // A doubled FFh is data and leaves this false. It turns true for real commands, including a
  // subnegotiation.
  bool command;      // the client has sent a command
  // Empty unless a complete size report arrived. With several reports the last one counts: 'd' and
  // '(' give 100 by 40, then '<' and 14h replace that with 60 by 20.
  std::optional<WindowSize> size;
};

const std::vector<FilterCase>& FilterCases() {
  // Literals holding a NUL need the s suffix, or the string would end there. Some literals are
  // split after a hex escape because a following letter such as b would be read as another hex
  // digit. The CR cases fix one rule: LF or NUL is dropped only directly after a CR. A command in
  // between does not break that link, but a data byte does, so CR, FFh, LF keeps its LF.
  static const std::vector<FilterCase> cases = {
      {"plain data", "Hallo\x84", "Hallo\x84", false, {}},
      {"two-byte command", "a"s + IAC + NOP + "b", "ab", true, {}},
      {"stray SE", "a"s + IAC + SE + "b", "ab", true, {}},
      {"WILL", "x"s + IAC + WILL + '\x01' + "y", "xy", true, {}},
      {"WONT", "x"s + IAC + WONT + '\x03' + "y", "xy", true, {}},
      {"DO", "x"s + IAC + DO + NAWS + "y", "xy", true, {}},
      {"DONT", "x"s + IAC + DONT + '\x00' + "y", "xy", true, {}},
      {"option byte FFh", "x"s + IAC + DO + IAC + "y", "xy", true, {}},
      {"IAC IAC is FFh",
       "a"s + IAC + IAC + "b",
       "a\xFF"
       "b",
       false,
       {}},
      {"NAWS", "q"s + IAC + SB + NAWS + '\0' + 'P' + '\0' + '\x18' + IAC + SE + "r", "qr", true,
       WindowSize{80, 24}},
      {"NAWS with FFh doubled",
       ""s + IAC + SB + NAWS + '\0' + IAC + IAC + '\x01' + '\0' + IAC + SE + "r", "r", true,
       WindowSize{255, 256}},
      {"other subnegotiation",
       ""s + IAC + SB + '\x18' + '\0' + "xterm" + IAC + SE + "z",
       "z",
       true,
       {}},
      {"command inside a subnegotiation ends it",
       ""s + IAC + SB + '\x18' + "ab" + IAC + WILL + '\x01' + "c",
       "c",
       true,
       {}},
      {"late NAWS, then a new size",
       "abc"s + IAC + SB + NAWS + '\0' + 'd' + '\0' + '(' + IAC + SE + "de" + IAC + SB + NAWS +
           '\0' + '<' + '\0' + '\x14' + IAC + SE,
       "abcde", true, WindowSize{60, 20}},
      {"CR NUL", "a\r\0b"s, "a\rb", false, {}},
      {"CR LF", "a\r\nb", "a\rb", false, {}},
      {"CR CR LF", "\r\r\n", "\r\r", false, {}},
      {"CR then a command then LF", "\r"s + IAC + NOP + "\n", "\r", true, {}},
      {"LF alone stays", "a\nb", "a\nb", false, {}},
      {"NUL alone stays", "a\0b"s, "a\0b"s, false, {}},
      {"CR IAC IAC", "\r"s + IAC + IAC + "\n", "\r\xFF\n", false, {}},
  };
  return cases;
}

TEST(TelnetFilter, RemovesEveryCommandSplitAtEveryPosition) {
  for (const FilterCase& c : FilterCases()) {
    // The bound is inclusive so that the whole input in one piece is covered too: cut 0 leaves the
    // first part empty, and the last cut leaves the second part empty.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      // A new port for each cut, since the filter remembers a seen command and a size, which would
      // otherwise leak into the next round's expectations.
      TelnetPort t(CallerLine::Telnet::Auto);
      t.f.Feed(c.input.substr(0, cut));
      // Draining here makes the filter consume the first part and stop in the middle of a command.
      // Without it both parts would simply join up in the driver, and no split would be tested.
      std::string got = Drain(t.p);
      t.f.Feed(c.input.substr(cut));
      got += Drain(t.p);
      EXPECT_EQ(Dump(got), Dump(c.data)) << c.name << ", cut at " << cut;
      EXPECT_EQ(t.p.Line().TelnetState().SawCommand(), c.command) << c.name << ", cut " << cut;
      EXPECT_EQ(t.p.Line().TelnetState().Size(), c.size) << c.name << ", cut at " << cut;
      EXPECT_EQ(t.f.Sent(), "") << c.name << ": auto answers nothing";
    }
    // Byte by byte.
    TelnetFilter filter;
    std::string got;
    // Feeding the filter directly covers input broken into more than two pieces, and shows that it
    // needs no port to keep its state.
    for (char b : c.input) filter.Feed(static_cast<uint8_t>(b), got);
    EXPECT_EQ(Dump(got), Dump(c.data)) << c.name << ", byte by byte";
  }
}

TEST(TelnetFilter, OffLeavesEveryByte) {
  for (const FilterCase& c : FilterCases()) {
    FakeFossil f;
    // SetTelnet is not called, so this also pins down that a newly opened port leaves telnet bytes
    // alone until a mode is chosen.
    Port p(f);
    p.SetPortNumber(0);
    ASSERT_FALSE(p.OpenRemote());
    f.Feed(c.input);
    std::string got;
    while (p.DataWaiting(0)) got += static_cast<char>(p.ReceiveChar(0));
    // ReceiveChar's 0 is its failure value; the main loop drops those bytes anyway.
    EXPECT_EQ(got, c.input) << c.name;
  }
}

// A request for an unsupported option is turned down with its opposite: DO gets WONT, WILL gets
// DONT. The five agreements match the five requests that NegotiationBytes expects, so they are
// replies already and get no answer. Answering replies or refusals could keep both sides
// acknowledging each other for ever.
TEST(TelnetFilter, NegotiatingSideRefusesWhatItDoesNotSpeak) {
  struct Case {
    const char* name;
    std::string in, replies;
  } cases[] = {
      {"DO TERMINAL-TYPE", ""s + IAC + DO + '\x18', ""s + IAC + WONT + '\x18'},
      {"WILL TERMINAL-TYPE", ""s + IAC + WILL + '\x18', ""s + IAC + DONT + '\x18'},
      {"agreements",
       ""s + IAC + DO + '\x01' + IAC + DO + '\x03' + IAC + DO + '\0' + IAC + WILL + NAWS + IAC +
           WILL + '\0',
       ""},
      {"refusals are not answered", ""s + IAC + WONT + '\x18' + IAC + DONT + '\x18', ""},
  };
  for (const Case& c : cases) {
    TelnetPort t(CallerLine::Telnet::On);
    t.f.Feed(c.in);
    EXPECT_EQ(Drain(t.p), "") << c.name;
    // The comparison is with all that was sent, so it also shows that switching the mode to On
    // does not send the opening negotiation by itself.
    EXPECT_EQ(Dump(t.f.Sent()), Dump(c.replies)) << c.name;
  }
}

TEST(TelnetFilter, NawsSettlesWithASizeOrARefusal) {
  TelnetFilter a, b, c;
  std::string out;
  for (char x : ""s + IAC + WILL + NAWS) a.Feed(static_cast<uint8_t>(x), out);
  // WILL is only a promise to report the size. The question stays open until the numbers arrive,
  // here 80 by 25, or until the client refuses with WONT.
  EXPECT_FALSE(a.NawsSettled());
  for (char x : ""s + IAC + SB + NAWS + '\0' + 'P' + '\0' + '\x19' + IAC + SE)
    a.Feed(static_cast<uint8_t>(x), out);
  EXPECT_TRUE(a.NawsSettled());
  for (char x : ""s + IAC + WONT + NAWS) b.Feed(static_cast<uint8_t>(x), out);
  EXPECT_TRUE(b.NawsSettled());
  // Only three of the four size bytes are present: the width is complete, but the height has just
  // its high byte.
  for (char x : ""s + IAC + SB + NAWS + '\0' + 'P' + IAC + SE) c.Feed(static_cast<uint8_t>(x), out);
  EXPECT_FALSE(c.NawsSettled()) << "a short size report is not a size";
  EXPECT_EQ(c.Size(), std::nullopt);
  // All three filters append to the same string, so one check shows that no negotiation byte
  // leaked into the data.
  EXPECT_EQ(out, "");
}

TEST(TelnetPort, FfhOutIsDoubledFromTheClientsFirstCommand) {
  struct Case {
    const char* name;
    CallerLine::Telnet mode;
    // The port has to read this before the text goes out, because in auto mode the doubling
    // depends on what has been received. A doubled FFh from the client does not count as a command
    // and so does not switch doubling on.
    std::string clientFirst;  // what the client sent before the door's text
    std::string sent;
  } cases[] = {
      {"off", CallerLine::Telnet::Off, ""s + IAC + NOP,
       "a\xFF\xFF"
       "b"},
      {"auto, client silent", CallerLine::Telnet::Auto, "",
       "a\xFF"
       "b"},
      {"auto, client sent data only", CallerLine::Telnet::Auto, "x"s + IAC + IAC,
       "a\xFF"
       "b"},
      {"auto, client sent a command", CallerLine::Telnet::Auto, ""s + IAC + NOP,
       "a\xFF\xFF"
       "b"},
      {"on", CallerLine::Telnet::On, "",
       "a\xFF\xFF"
       "b"},
  };
  for (const Case& c : cases) {
    TelnetPort t(c.mode);
    // Reading the input lets the filter notice a command. What was sent up to here is then
    // discarded, so the comparison below sees the text alone.
    t.f.Feed(c.clientFirst);
    (void)Drain(t.p);
    (void)t.f.TakeSent();
    // "off" sends the text as given: the case's text has the FFh twice.
    t.p.SendText(0, c.mode == CallerLine::Telnet::Off ? "a\xFF\xFF"
                                                        "b"
                                                      : "a\xFF"
                                                        "b");
    EXPECT_EQ(Dump(t.f.Sent()), Dump(c.sent)) << c.name;
  }
}

TEST(TelnetPort, NegotiationBytes) {
  // Options 1 and 3 are offered, the window size is requested, and option 0 (binary) is negotiated
  // separately for each direction, hence both a WILL and a DO for it.
  EXPECT_EQ(Dump(TelnetNegotiation()), Dump(""s + IAC + WILL + '\x01' + IAC + WILL + '\x03' + IAC +
                                            DO + NAWS + IAC + WILL + '\0' + IAC + DO + '\0'));
}

// ---- UTF-8 ----

// What the local screen shows for byte `b` written as text: the glyph of its cell, or
// nothing for the bytes it takes as controls.
std::optional<char32_t> LocalGlyph(uint8_t b) {
  CellScreen s;
  s.Clear();
  // Cursor positions count from 1 and cells from 0, so the byte written at (5, 5) is looked up as
  // cell (4, 4).
  s.GotoXY(5, 5);
  s.Write(std::string(1, static_cast<char>(b)));
  // A byte counts as text only if the cursor moved exactly one column on the same row and the cell
  // holds that byte. Checking both catches controls that move the cursor as well as those that
  // leave it in place.
  if (s.WhereX() != 6 || s.WhereY() != 5 || s.Char(4, 4) != b) return std::nullopt;
  return Cp437Glyph(s.Char(4, 4));
}

std::string Encoded(CodeSet codes, std::string_view text) {
  // A fresh encoder per call, so an unfinished code from an earlier text cannot swallow the start
  // of this one.
  Utf8Encoder e(codes);
  std::string out;
  e.Encode(text, out);
  return out;
}

std::string Decoded(std::string_view utf8) {
  // The decoder is not flushed at the end, so an unfinished sequence there contributes nothing to
  // the result.
  Utf8Decoder d;
  std::string out;
  for (char c : utf8) d.Feed(static_cast<uint8_t>(c), out);
  return out;
}

TEST(Utf8Encoder, EveryByteIsTheLocalScreensGlyphAndComesBack) {
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<uint8_t>(i);
    const std::string one(1, static_cast<char>(b));
    const std::optional<char32_t> local = LocalGlyph(b);
    for (CodeSet codes : {CodeSet::Plain, CodeSet::Ansi, CodeSet::Avatar}) {
      // Bytes that open a code in this set must go out unchanged although the local screen has a
      // glyph for them. The same byte is ordinary text in the other sets: 1Bh becomes a glyph in
      // Plain and Avatar.
      const bool code = (codes == CodeSet::Ansi && b == 0x1B) ||
                        (codes == CodeSet::Avatar && (b == 0x0C || b == 0x16 || b == 0x19));
      const std::string out = Encoded(codes, one);
      if (!local || code) {
        EXPECT_EQ(out, one) << "byte " << Dump(one) << " is a control or code, kept";
        continue;
      }
      std::string want;
      // A glyph below 80h is a single byte in UTF-8. That covers ASCII and also NUL, whose glyph
      // is a blank. Others take several bytes: 84h becomes C3h A4h.
      if (*local < 0x80)
        want = std::string(1, static_cast<char>(*local));
      else
        want = GlyphUtf8(b);
      EXPECT_EQ(Dump(out), Dump(want)) << "byte " << Dump(one) << " codes " << int(codes);
    }
    // Back through the decoder: every byte whose glyph a caller can type (20h-7Eh and
    // 80h-FFh) and every control the local screen keeps; the glyphs of the other low codes
    // and of 7Fh would be keys (Enter, ESC, Backspace) and are dropped.
    const std::string back = Decoded(Encoded(CodeSet::Plain, one));
    // Controls come back because they were never turned into glyphs. Byte 01h, by contrast, went
    // out as a smiley, which the decoder drops.
    if (!local || (b >= 0x20 && b != 0x7F))
      EXPECT_EQ(Dump(back), Dump(one)) << "byte " << Dump(one);
    else if (b == 0)
      EXPECT_EQ(back, " ") << "NUL shows as a blank";
    else
      EXPECT_EQ(back, "") << "byte " << Dump(one);
  }
}

TEST(Utf8Encoder, CodesAndTheirArgumentsStayBytes) {
  // The encoder has to know how many argument bytes follow each AVATAR code. In 19h C4h 0Ah C4h
  // the run code owns the next two bytes, character and count, so only the last C4h is text and
  // becomes E2h 94h 80h. In 16h 08h 0Dh 0Ah the last two bytes are a row and a column, not a line
  // end.
  struct Case {
    const char* name;
    CodeSet codes;
    std::string in, out;
  } cases[] = {
      {"ANSI colour then a frame", CodeSet::Ansi, "\x1b[0;44m\x1b[1;33m\xC9\xCD",
       "\x1b[0;44m\x1b[1;33m" + ToUtf8("\xC9\xCD")},
      {"ANSI goto, clear", CodeSet::Ansi, "\x1b[12;5H\x1b[2J\x84", "\x1b[12;5H\x1b[2J\xC3\xA4"},
      {"ANSI two-byte escape", CodeSet::Ansi,
       "\x1b"
       "c\x84",
       "\x1b"
       "c\xC3\xA4"},
      {"ANSI sequence cut by a high byte", CodeSet::Ansi, "\x1b[1\x84m", "\x1b[1\xC3\xA4m"},
      {"ESC followed by a high byte", CodeSet::Ansi, "\x1b\x84", "\x1b\xC3\xA4"},
      {"AVATAR codes are text in ANSI", CodeSet::Ansi, "\x16\x01\x84", ToUtf8("\x16\x01\x84")},
      {"AVATAR attribute 84h", CodeSet::Avatar, "\x16\x01\x84\x84", "\x16\x01\x84\xC3\xA4"},
      {"AVATAR blink, goto", CodeSet::Avatar, "\x16\x02\x16\x08\x0C\x05\xDB",
       "\x16\x02\x16\x08\x0C\x05\xE2\x96\x88"},
      {"AVATAR goto to row 13 column 10", CodeSet::Avatar,
       "\x16\x08\x0D\x0A"
       "a",
       "\x16\x08\x0D\x0A"
       "a"},
      {"AVATAR cursor moves", CodeSet::Avatar, "\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07\x84",
       "\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07\xC3\xA4"},
      {"AVATAR run of a frame character", CodeSet::Avatar, "\x19\xC4\x0A\xC4",
       "\x19\xC4\x0A\xE2\x94\x80"},
      {"AVATAR clear", CodeSet::Avatar, "\x0C\x84", "\x0C\xC3\xA4"},
      {"AVATAR unknown command: the next byte is text", CodeSet::Avatar, "\x16\x84",
       "\x16\xC3\xA4"},
      {"ESC is text in AVATAR", CodeSet::Avatar, "\x1b[2J", ToUtf8("\x1b") + "[2J"},
      {"plain: no codes", CodeSet::Plain, "\x1b[2J\x0C", ToUtf8("\x1b") + "[2J" + ToUtf8("\x0C")},
      {"controls", CodeSet::Plain, "a\r\nb\x08\x07", "a\r\nb\x08\x07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(Encoded(c.codes, c.in)), Dump(c.out)) << c.name;
    // Split at every position over two calls.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      // One encoder serves both halves because its position within a code must survive between
      // calls. With 16h 01h 84h 84h cut after two bytes, the second call starts with the
      // attribute, and only the byte after it is text.
      Utf8Encoder e(c.codes);
      std::string out;
      e.Encode(std::string_view(c.in).substr(0, cut), out);
      e.Encode(std::string_view(c.in).substr(cut), out);
      EXPECT_EQ(Dump(out), Dump(c.out)) << c.name << ", cut at " << cut;
    }
  }
}

// Malformed input disappears without a placeholder, and the byte that interrupts a sequence is
// still judged on its own: in C3h C3h A4h the first C3h is lost, while the second starts a valid
// ä.
TEST(Utf8Decoder, CharactersToCp437) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"umlauts", "äöüÄÖÜß", "\x84\x94\x81\x8E\x99\x9A\xE1"},
      {"frames and blocks", "╔═╗█░", "\xC9\xCD\xBB\xDB\xB0"},
      {"ASCII and controls pass", "a\r\x1b[A\x08\x7F", "a\r\x1b[A\x08\x7F"},
      {"a character CP437 lacks is dropped", "a€b✓c😀d", "abcd"},
      {"glyphs of low codes are not keys", "☺←♪◘⌂x", "x"},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       "ab"},
      {"unfinished sequence then ASCII",
       "\xC3"
       "a\xE2\x94"
       "b",
       "ab"},
      {"unfinished sequence then a new one", "\xC3\xC3\xA4", "\x84"},
      {"overlong forms",
       "\xC0\x80\xC1\xBF\xE0\x80\x80\xF0\x80\x80\x80"
       "a",
       "a"},
      {"surrogates",
       "\xED\xA0\x80"
       "a",
       "a"},
      {"bytes no UTF-8 has",
       "\xF5\xFE\xFF"
       "a",
       "a"},
      {"no-break space", "\xC2\xA0", "\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(Decoded(c.in)), Dump(c.out)) << c.name;
  }
}

TEST(Utf8Decoder, ASequenceSplitOverReadsIsJoined) {
  const std::string in = "Grüße ╔═╗ ok";
  // The literal is split because the e of the text would otherwise be read as a third hex digit of
  // E1h.
  const std::string want =
      "Gr\x81\xE1"
      "e \xC9\xCD\xBB ok";
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    FakeFossil f;
    Port p(f);
    p.SetPortNumber(0);
    ASSERT_FALSE(p.OpenRemote());
    p.Line().SetUtf8(true, CodeSet::Ansi);
    f.Feed(in.substr(0, cut));
    // A cut inside ü yields just "Gr" here. The decoder keeps C3h until the next read brings BCh,
    // and both together give 81h.
    std::string got = Drain(p);
    f.Feed(in.substr(cut));
    got += Drain(p);
    EXPECT_EQ(Dump(got), Dump(want)) << "cut at " << cut;
  }
}

TEST(CallerLinePort, Utf8AndTelnetTogether) {
  TelnetPort t(CallerLine::Telnet::On);
  t.p.Line().SetUtf8(true, CodeSet::Ansi);
  // The client's ä split by a command, and an Enter as CR NUL.
  t.f.Feed("\xC3"s + IAC + NOP + "\xA4\r\0"s);
  // This holds only if telnet commands are removed before decoding. Were the decoder first, the
  // command bytes would interrupt the sequence and the ä would be lost.
  EXPECT_EQ(Dump(Drain(t.p)), Dump("\x84\r"));
  // CP437 FFh is the no-break space: no IAC in UTF-8, nothing doubled.
  t.p.SendText(0, "\x1b[1;33m\xFF\x84");
  EXPECT_EQ(Dump(t.f.TakeSent()), Dump("\x1b[1;33m\xC2\xA0\xC3\xA4"));
}

TEST(CallerLinePort, DecodedBytesWaitInTheLineAtMostAQueueAhead) {
  TelnetPort t(CallerLine::Telnet::Auto);
  t.f.Feed(std::string(1000, 'x'));
  // Asking for data is what moves bytes from the driver into the line's queue, so the counts below
  // are valid only after this call.
  EXPECT_TRUE(t.p.DataWaiting(0));
  EXPECT_EQ(t.p.Line().Queued(), Port::kLineQueue);
  EXPECT_EQ(t.f.Pending(), 1000 - Port::kLineQueue) << "the rest waits in the driver";
  // The input is longer than the queue, so draining has to refill it from the driver along the way
  // without losing a byte or changing the order.
  EXPECT_EQ(Drain(t.p), std::string(1000, 'x'));
}

TEST(CallerLinePort, LostCarrierStopsReceivingAsBefore) {
  TelnetPort t(CallerLine::Telnet::Auto);
  t.f.Feed("ab");
  EXPECT_TRUE(t.p.DataWaiting(0));
  t.f.SetCarrier(false);
  // Bytes received before the loss are not handed out afterwards: the call fails with 0, and the
  // port error tells this from a received NUL.
  EXPECT_EQ(t.p.ReceiveChar(0), 0);
  EXPECT_EQ(t.p.LastPortError(), port_error::kCarrierLost);
}

// ---- Cursor report ----

TEST(CursorReportFilter, TakesOneReportOutOfTheInput) {
  struct Case {
    const char* name;
    std::string in, out;
    // Empty when the input held no complete report. Sequences that merely begin like one, such as
    // ESC [ 1 ; 5 A, must come out whole once a byte rules the report out.
    std::optional<int> column;
  } cases[] = {
      {"report alone", "\x1b[1;4R", "", 4},
      {"keys around it", "ab\x1b[12;1Rcd", "abcd", 1},
      {"only the first report", "\x1b[1;2R\x1b[1;3R", "\x1b[1;3R", 2},
      {"cursor key", "\x1b[A", "\x1b[A", {}},
      {"modified key", "\x1b[1;5A", "\x1b[1;5A", {}},
      {"no column", "\x1b[1;R", "\x1b[1;R", {}},
      {"no separator", "\x1b[14R", "\x1b[14R", {}},
      {"ESC ESC then report", "\x1b\x1b[3;7R", "\x1b", 7},
      {"lone ESC", "\x1b", "", {}},  // held until released
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      CursorReportFilter r;
      // The filter is armed for a single report; after taking it, it lets a second one through as
      // ordinary input.
      r.Arm();
      std::string out;
      for (size_t i = 0; i < cut; ++i) r.Feed(static_cast<uint8_t>(c.in[i]), out);
      for (size_t i = cut; i < c.in.size(); ++i) r.Feed(static_cast<uint8_t>(c.in[i]), out);
      EXPECT_EQ(Dump(out), Dump(c.out)) << c.name << ", cut at " << cut;
      EXPECT_EQ(r.Column(), c.column) << c.name;
    }
  }
  CursorReportFilter r;
  r.Arm();
  std::string out;
  for (char b : "x\x1b["s) r.Feed(static_cast<uint8_t>(b), out);
  EXPECT_EQ(out, "x");
  // Bytes held back as a possible report start are handed over in order, behind the x that had
  // already passed.
  r.Release(out);
  EXPECT_EQ(Dump(out), Dump("x\x1b["));
}

TEST(CursorReportFilter, ALoneEscIsNotHeldPastTheBatch) {
  FakeFossil f;
  Port p(f);
  p.SetPortNumber(0);
  ASSERT_FALSE(p.OpenRemote());
  // Neither telnet nor UTF-8 is switched on, so the probe is the only thing that makes the line
  // look at the input.
  p.Line().ArmProbe();
  f.Feed("\x1b");
  // The ESC is released when the driver has nothing more to give, so a caller pressing just that
  // key is not kept waiting for another byte.
  EXPECT_TRUE(p.DataWaiting(0));
  EXPECT_EQ(p.ReceiveChar(0), 0x1B);
  // A report later is still taken out.
  f.Feed("k\x1b[5;1R");
  // Releasing the ESC did not disarm the probe: the k passes, and the report behind it is removed
  // and its column recorded.
  EXPECT_EQ(Drain(p), "k");
  EXPECT_EQ(p.Line().ReportedColumn(), 1);
  EXPECT_FALSE(p.Line().Active()) << "with nothing on, the port is as before";
}

}  // namespace
}  // namespace qb
