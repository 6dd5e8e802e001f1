#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "support/dump.h"

namespace qbt {
namespace {

using qb::InputEvent;
using qb::KeyDecoder;
using qb::MouseEvent;

// "'a'", "ch 81", "0,72", "down 1 4,2" ... one token per event, blank-separated.
std::string Describe(qb::EventQueue& q) {
  std::string out;
  while (auto e = q.TakeEvent()) {
    if (!out.empty()) out += ' ';
    if (e->kind == InputEvent::Key) {
      const qb::PcKey& k = e->key;
      if (k.ch == 0)
        out += "0," + std::to_string(k.scan);
      else if (k.ch > 0x20 && k.ch < 0x7F)
        out += std::string("'") + static_cast<char>(k.ch) + "'";
      else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "ch %02X", k.ch);
        out += buf;
      }
    } else {
      const MouseEvent& m = e->mouse;
      out += m.kind == MouseEvent::Down ? "down" : m.kind == MouseEvent::Up ? "up" : "move";
      out += " " + std::to_string(m.buttons) + " " + std::to_string(m.col) + "," +
             std::to_string(m.row);
    }
  }
  return out;
}

struct Case {
  std::string input;
  const char* expected;
};

const Case kCases[] = {
    // characters
    {"a", "'a'"},
    {"Zz~", "'Z' 'z' '~'"},
    {"\r", "ch 0D"},
    {"\t", "ch 09"},
    {"\x7f", "ch 08"},
    {"\x08", "ch 08"},
    {"\n", "ch 0A"},
    {"\x03", "ch 03"},
    {std::string(1, '\0'), "0,3"},
    {"\xc3\xbc", "ch 81"},                // ü
    {"\xc3\x84\xc3\x96", "ch 8E ch 99"},  // Ä Ö
    {"\xc3\x9f", "ch E1"},                // ß
    {"\xe2\x96\x91", "ch B0"},            // ░
    {"\xe2\x95\x94", "ch C9"},            // ╔
    {"\xe2\x82\xac", ""},                 // € has no CP437 form
    {"\xf0\x9f\x98\x80x", "'x'"},         // an emoji is dropped
    {"\xfc", "ch 81"},                    // ISO 8859-1 ü from a byte-oriented terminal
    {"\xe4"
     "a",
     "ch 84 'a'"},  // ISO 8859-1 ä, not a UTF-8 lead after all
    {"\x80", ""},   // a stray continuation byte: C1 control, no glyph
    // ESC and Alt
    {"\x1b", "ch 1B"},
    {"\x1b\x1b", "ch 1B ch 1B"},
    {"\x1bx", "0,45"},
    {"\x1bX", "0,45"},
    {"\x1bs", "0,31"},
    {"\x1bq\x1bm", "0,16 0,50"},
    {"\x1b"
     "1",
     "ch 1B '1'"},
    {"\x1b\r", "ch 1B ch 0D"},
    {"\x1b\xc3\xbc", "ch 1B ch 81"},
    {"\x1bO", "0,24"},  // Alt+Shift+O
    {"\x1b[", "ch 1B '['"},
    {"\x1b[1;", "ch 1B '[' '1' ';'"},
    // cursor and editing keys
    {"\x1b[A\x1b[B\x1b[C\x1b[D", "0,72 0,80 0,77 0,75"},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", "0,72 0,80 0,77 0,75"},
    {"\x1b[1;5A\x1b[1;2D", "0,72 0,75"},
    {"\x1bO5C", "0,77"},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", "0,71 0,79 0,71 0,79"},
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "0,71 0,79 0,71 0,79"},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0,82 0,83 0,73 0,81"},
    {"\x1b[3;5~", "0,83"},
    {"\x1b[Z", "0,15"},
    // function keys: xterm, vt220/rxvt, Linux console
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", "0,59 0,60 0,61 0,62"},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "0,59 0,60 0,61 0,62 0,63"},
    {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "0,64 0,65 0,66 0,67 0,68"},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "0,59 0,60 0,61 0,62 0,63"},
    {"\x1b[1;2P", "0,59"},
    {"\x1b[23~\x1b[24~", "0,133 0,134"},
    {"\x1bOM\x1bOp\x1bOy", "ch 0D '0' '9'"},
    // unknown sequences vanish whole
    {"\x1b[99~a", "'a'"},
    {"\x1b[?1;2cb", "'b'"},
    {"\x1b[[Zc", "'c'"},
    {"\x1b[1[d", "'d'"},
    {"\x1b[1\x1b[A", "0,72"},  // a broken sequence is dropped, the next one counts
    // mouse, SGR
    {"\x1b[<0;5;3M", "down 1 4,2"},
    {"\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<0;6;3m", "down 1 4,2 move 1 5,2 up 0 5,2"},
    {"\x1b[<2;80;25M\x1b[<2;80;25m", "down 2 79,24 up 0 79,24"},
    {"\x1b[<1;1;1M", "down 4 0,0"},
    {"\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m", "down 1 0,0 down 3 0,0 up 2 0,0"},
    {"\x1b[<35;10;10M", "move 0 9,9"},
    {"\x1b[<64;3;3M\x1b[<65;3;3M", ""},  // wheel
    {"\x1b[<0;200;100M", "down 1 199,99"},
    {"\x1b[<0;5M", ""},
    // mouse, X10
    {"\x1b[M !!", "down 1 0,0"},
    {"\x1b[M\"%'\x1b[M#%'", "down 2 4,6 up 0 4,6"},
    {"\x1b[M@&&", "move 1 5,5"},
};

TEST(KeyDecoder, EveryCaseInEverySplit) {
  for (const Case& c : kCases) {
    // Whole, at one moment.
    {
      KeyDecoder d;
      d.Feed(c.input, 1000);
      d.Expire(1000 + KeyDecoder::kEscTimeoutMs);
      EXPECT_EQ(Describe(d.Events()), c.expected) << "input " << Dump(c.input);
      EXPECT_FALSE(d.Pending()) << Dump(c.input);
    }
    // Split in two at every position, the second part just before the time-out.
    for (size_t k = 1; k < c.input.size(); ++k) {
      KeyDecoder d;
      d.Feed(std::string_view(c.input).substr(0, k), 1000);
      uint64_t later = 1000 + KeyDecoder::kEscTimeoutMs - 1;
      d.Expire(later);
      d.Feed(std::string_view(c.input).substr(k), later);
      d.Expire(later + KeyDecoder::kEscTimeoutMs);
      EXPECT_EQ(Describe(d.Events()), c.expected)
          << "input " << Dump(c.input) << " split after " << k;
    }
    // Byte by byte, each just before the previous one's time-out.
    {
      KeyDecoder d;
      uint64_t t = 1000;
      for (char ch : c.input) {
        d.Feed(static_cast<uint8_t>(ch), t);
        t += KeyDecoder::kEscTimeoutMs - 1;
        d.Expire(t);
      }
      d.Expire(t + KeyDecoder::kEscTimeoutMs);
      EXPECT_EQ(Describe(d.Events()), c.expected) << "input " << Dump(c.input) << " bytewise";
    }
  }
}

TEST(KeyDecoder, LoneEscIsDecidedByTheTimeOut) {
  KeyDecoder d(50);  // a short time-out keeps the numbers small
  EXPECT_EQ(d.PendingMs(0), 0u);
  d.Feed(0x1B, 100);
  EXPECT_EQ(d.PendingMs(100), 50u);
  EXPECT_EQ(d.PendingMs(149), 1u);
  d.Expire(149);
  EXPECT_TRUE(d.Events().Empty());
  EXPECT_EQ(d.PendingMs(150), 1u);  // due: still pending until Expire
  d.Expire(150);
  EXPECT_EQ(Describe(d.Events()), "ch 1B");
  EXPECT_EQ(d.PendingMs(150), 0u);

  // A letter after the time-out is a letter; before it, Alt+letter.
  d.Feed(0x1B, 200);
  d.Feed('x', 250);
  EXPECT_EQ(Describe(d.Events()), "ch 1B 'x'");
  d.Feed(0x1B, 300);
  d.Feed('x', 349);
  EXPECT_EQ(Describe(d.Events()), "0,45");

  // The time-out counts from the last byte of an unfinished sequence.
  d.Feed("\x1b[", 400);
  EXPECT_EQ(d.PendingMs(440), 10u);
  d.Feed('1', 440);
  EXPECT_EQ(d.PendingMs(460), 30u);
  d.Feed('~', 489);
  EXPECT_EQ(Describe(d.Events()), "0,71");

  // A UTF-8 lead byte that is never continued: an ISO 8859-1 character.
  d.Feed(0xE4, 500);
  EXPECT_EQ(d.PendingMs(500), 50u);
  d.Expire(550);
  EXPECT_EQ(Describe(d.Events()), "ch 84");

  // Other time-out lengths.
  KeyDecoder slow(200);
  slow.Feed(0x1B, 0);
  slow.Feed('x', 150);
  EXPECT_EQ(Describe(slow.Events()), "0,45");
}

// The default time-out waits out the gap an ssh connection can put between a cursor key's
// ESC and the rest of it; a lone ESC is still decided a quarter second after it came. The
// times come from the fake clock, as the console reads its own clock.
TEST(KeyDecoder, DefaultTimeOutKeepsACursorKeySplitOverSshWhole) {
  EXPECT_EQ(KeyDecoder::kEscTimeoutMs, 250u);
  qb::FakeClock clock;
  KeyDecoder d;
  d.Feed(0x1B, clock.MonotonicMs());
  clock.Advance(200);  // the rest arrives in a later packet
  d.Expire(clock.MonotonicMs());
  EXPECT_TRUE(d.Events().Empty());
  EXPECT_EQ(d.PendingMs(clock.MonotonicMs()), 50u);
  d.Feed("[A", clock.MonotonicMs());
  EXPECT_EQ(Describe(d.Events()), "0,72");

  d.Feed(0x1B, clock.MonotonicMs());
  clock.Advance(249);
  d.Expire(clock.MonotonicMs());
  EXPECT_TRUE(d.Events().Empty());
  clock.Advance(1);
  d.Expire(clock.MonotonicMs());
  EXPECT_EQ(Describe(d.Events()), "ch 1B");
}

TEST(KeyDecoder, EscDelaySettingOverridesTheTimeOut) {
  struct Case {
    const char* value;  // nullptr: not set
    uint32_t ms;
  };
  const Case kCases[] = {
      {nullptr, 250}, {"", 250},        {"100", 100},   {"0", 0},
      {"1000", 1000}, {"10000", 10000}, {"10001", 250}, {"99999999999", 250},
      {"-5", 250},    {"25ms", 250},    {" 100", 250},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(qb::EscTimeoutFromSetting(c.value), c.ms);
  }
  // A console's decoder takes it: with ESCDELAY=1000 a byte 600 ms after the ESC still
  // belongs to it.
  KeyDecoder slow(qb::EscTimeoutFromSetting("1000"));
  slow.Feed(0x1B, 0);
  slow.Feed('x', 600);
  EXPECT_EQ(Describe(slow.Events()), "0,45");
}

TEST(KeyDecoder, EveryStateHandlesEveryByte) {
  struct Prefix {
    const char* bytes;
    KeyDecoder::State state;
  };
  const Prefix kPrefixes[] = {
      {"", KeyDecoder::State::Ground},           {"\x1b", KeyDecoder::State::Esc},
      {"\x1b[", KeyDecoder::State::Csi},         {"\x1bO", KeyDecoder::State::Ss3},
      {"\x1b[[", KeyDecoder::State::CsiBracket}, {"\x1b[M", KeyDecoder::State::X10Mouse},
      {"\xe2", KeyDecoder::State::Utf8},         {"\x1b[1;", KeyDecoder::State::Csi},
      {"\x1b[<0;1", KeyDecoder::State::Csi},     {"\x1b[M!", KeyDecoder::State::X10Mouse},
      {"\xe2\x96", KeyDecoder::State::Utf8},
  };
  static_assert(static_cast<int>(KeyDecoder::State::kCount) == 7);
  for (const Prefix& p : kPrefixes) {
    for (int b = 0; b < 256; ++b) {
      KeyDecoder d;
      d.Feed(p.bytes, 0);
      ASSERT_EQ(d.CurrentState(), p.state) << Dump(p.bytes);
      d.Feed(static_cast<uint8_t>(b), 1);
      d.Expire(1000);
      ASSERT_FALSE(d.Pending()) << Dump(p.bytes) << " then " << b;
      d.Events().Clear();
      // Whatever came before, the decoder is back on its feet for the next key.
      d.Feed('z', 2000);
      d.Expire(3000);
      EXPECT_EQ(Describe(d.Events()), "'z'") << Dump(p.bytes) << " then " << b;
    }
  }
}

TEST(EventQueue, KeyReadersSkipMouseEvents) {
  qb::EventQueue q;
  MouseEvent m;
  m.kind = MouseEvent::Down;
  q.PushMouse(m);
  EXPECT_FALSE(q.HasKey());
  EXPECT_FALSE(q.TakeKey());
  EXPECT_EQ(q.Size(), 1u);  // left alone for an event reader
  q.PushKey({'a', 0});
  q.PushMouse(m);
  EXPECT_TRUE(q.HasKey());
  EXPECT_EQ(q.TakeKey(), (qb::PcKey{'a', 0}));
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(q.TakeEvent()->kind, InputEvent::Mouse);
  EXPECT_TRUE(q.Empty());
}

TEST(KeyDecoder, AltScanCodes) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const uint8_t scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                           33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(qb::AltScanOf(letters[i]), scans[i]) << letters[i];
    EXPECT_EQ(qb::AltScanOf(letters[i] + 32), scans[i]) << letters[i];
  }
  EXPECT_EQ(qb::AltScanOf('1'), 0);
}

}  // namespace
}  // namespace qbt
