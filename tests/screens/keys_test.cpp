#include "door/screens/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dump.h"

namespace {

using qb::NextCallerKey;
using qb::NextLocalKey;

// Decodes everything in `buf` as the caller's keys, with `ticks` of silence behind it.
std::vector<std::string> DrainCaller(std::string& buf, uint16_t ticks) {
  std::vector<std::string> keys;
  for (std::string k; !(k = NextCallerKey(buf, ticks)).empty();) keys.push_back(k);
  return keys;
}

std::string Show(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) s += "[" + qbt::Dump(k) + "]";
  return s;
}

struct Case {
  std::string input;
  std::vector<std::string> keys;  // after enough silence
};

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kPc = "\xe0";

const Case kCallerCases[] = {
    {"\x1b[A", {kUp}},
    {"\x1b[B", {kDown}},
    {"\x1b[C", {kRight}},
    {"\x1b[D", {kLeft}},
    {"\xe0H\xe0P\xe0K\xe0M", {kUp, kDown, kLeft, kRight}},
    {"\r", {"\r"}},
    {"a\x1b[Bb", {"a", kDown, "b"}},
    {"\x1b", {"\x1b"}},
    {"\x1b\x1b[A", {"\x1b", kUp}},
    {"\x1bO", {"\x1b", "O"}},  // an unfinished sequence given up after the silence
    {"\xe0", {kPc}},
    {"\xe0Q", {kPc, "Q"}},
    {"\x81\x9a", {"\x81", "\x9a"}},  // CP437 letters are plain keys
    {"\x9b"
     "A",
     {"\x9b", "A"}},  // 9Bh is a letter, not a control sequence introducer
    {"\x1b\x9b"
     "A",
     {"\x1b", "\x9b", "A"}},
    // Other complete sequences are one key each, the whole sequence.
    {"\x1b[H", {"\x1b[H"}},        // Home
    {"\x1bOP", {"\x1bOP"}},        // F1
    {"\x1b[3~", {"\x1b[3~"}},      // Del
    {"\x1b[1;5A", {"\x1b[1;5A"}},  // Ctrl-Up
    {"\x1b[X", {"\x1b[X"}},
    {"\x1b[?25h", {"\x1b[?25h"}},  // private parameter byte
    {"\x1b[2 q", {"\x1b[2 q"}},    // an intermediate byte
    {"\x1b[15;2~x\r", {"\x1b[15;2~", "x", "\r"}},
    {"\x1b[H\x1b[B\x1bOA", {"\x1b[H", kDown, "\x1bOA"}},
    {"\x1bOP\x1b[A", {"\x1bOP", kUp}},
    // A byte that cannot stand in a sequence ends it: the bytes before it are one key.
    {"\x1b[1\r", {"\x1b[1", "\r"}},
    {"\x1b[\x81", {"\x1b[", "\x81"}},
    {"\x1bO\r", {"\x1bO", "\r"}},
    {"\x1b[1\x1b[A", {"\x1b[1", kUp}},
    // A control sequence longer than the limit is still one key, cut to the limit.
    {"\x1b[" + std::string(100, '1') + "A" + "z",
     {"\x1b[" + std::string(qb::kMaxKeySequence - 3, '1') + "A", "z"}},
    {"\x1b[" + std::string(qb::kMaxKeySequence - 3, '1') + "A",
     {"\x1b[" + std::string(qb::kMaxKeySequence - 3, '1') + "A"}},
    {"\x1b[" + std::string(qb::kMaxKeySequence - 2, '1') + "A",
     {"\x1b[" + std::string(qb::kMaxKeySequence - 3, '1') + "A"}},
};

TEST(CallerKeyDecoder, WholeInputAfterSilence) {
  for (const Case& c : kCallerCases) {
    std::string buf = c.input;
    EXPECT_EQ(Show(DrainCaller(buf, qb::kEscWaitTicks)), Show(c.keys)) << qbt::Dump(c.input);
    EXPECT_TRUE(buf.empty()) << qbt::Dump(c.input);
  }
}

// The input arrives in two pieces with fewer than six ticks of silence between them: the
// result is the same as when it arrives whole.
TEST(CallerKeyDecoder, SplitArrivalWithinTheWait) {
  for (const Case& c : kCallerCases) {
    std::string input = c.input;
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      std::string buf = input.substr(0, cut);
      std::vector<std::string> keys = DrainCaller(buf, 0);
      auto more = DrainCaller(buf, qb::kEscWaitTicks - 1);
      keys.insert(keys.end(), more.begin(), more.end());
      buf += input.substr(cut);  // the loop resets the tick count for every byte
      more = DrainCaller(buf, 0);
      keys.insert(keys.end(), more.begin(), more.end());
      more = DrainCaller(buf, qb::kEscWaitTicks);
      keys.insert(keys.end(), more.begin(), more.end());
      EXPECT_EQ(Show(keys), Show(c.keys)) << qbt::Dump(input) << " cut at " << cut;
    }
  }
}

// The input arrives one byte at a time, each with less than the wait of silence behind it.
TEST(CallerKeyDecoder, ByteByByteArrival) {
  for (const Case& c : kCallerCases) {
    std::string buf;
    std::vector<std::string> keys;
    for (char b : c.input) {
      buf += b;
      auto more = DrainCaller(buf, qb::kEscWaitTicks - 1);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    auto more = DrainCaller(buf, qb::kEscWaitTicks);
    keys.insert(keys.end(), more.begin(), more.end());
    EXPECT_EQ(Show(keys), Show(c.keys)) << qbt::Dump(c.input);
  }
}

// Every byte after every unfinished sequence: the keys that come out of it after the
// silence, by the byte's class.
TEST(CallerKeyDecoder, EveryByteAfterEveryUnfinishedSequence) {
  enum Class { Body, Final, Other };
  auto classOf = [](int b) {
    return b >= 0x20 && b <= 0x3F ? Body : b >= 0x40 && b <= 0x7E ? Final : Other;
  };
  for (std::string prefix : {"\x1b", "\x1b[", "\x1b[1;", "\x1b[1 ", "\x1bO"}) {
    for (int b = 1; b <= 255; ++b) {
      const std::string c(1, static_cast<char>(b));
      const std::string input = prefix + c;
      std::vector<std::string> expected;
      if (prefix == "\x1b") {
        expected = {"\x1b", c};  // ESC followed by another key, or unfinished and given up
      } else if (classOf(b) == Final) {
        expected = {input};
      } else if (classOf(b) == Other) {
        expected = {prefix, c};  // ends the sequence before it; the byte stays a key
      } else if (prefix == "\x1bO") {
        expected = {input};  // any byte 20h-7Eh completes ESC "O"
      } else {
        // Still unfinished: after the silence its bytes are single keys.
        for (char p : input) expected.push_back(std::string(1, p));
      }
      std::string buf = input;
      EXPECT_EQ(Show(DrainCaller(buf, qb::kEscWaitTicks)), Show(expected)) << qbt::Dump(input);
      EXPECT_TRUE(buf.empty()) << qbt::Dump(input);
    }
  }
}

// A flood of parameter bytes never grows the unfinished sequence past the limit.
TEST(CallerKeyDecoder, AnUnfinishedSequenceStaysBounded) {
  std::string buf = "\x1b[";
  for (int i = 0; i < 1000; ++i) {
    buf += ';';
    EXPECT_EQ(NextCallerKey(buf, 0), "");
    ASSERT_LT(buf.size(), qb::kMaxKeySequence);
  }
  buf += "~";
  const std::string key = NextCallerKey(buf, 0);
  EXPECT_EQ(key, "\x1b[" + std::string(qb::kMaxKeySequence - 3, ';') + "~");
  EXPECT_EQ(buf, "");
}

TEST(CallerKeyDecoder, EscWaitsForSixTicksThenStandsAlone) {
  std::string buf = "\x1b";
  for (uint16_t t = 0; t < 6; ++t) {
    EXPECT_EQ(NextCallerKey(buf, t), "") << "tick " << t;
    EXPECT_EQ(buf, "\x1b");
  }
  EXPECT_EQ(NextCallerKey(buf, 6), "\x1b");
  EXPECT_EQ(buf, "");

  // ESC, silence of 6 ticks, then "[B": three keys, not Down.
  buf = "\x1b";
  EXPECT_EQ(NextCallerKey(buf, 6), "\x1b");
  buf += "[B";
  EXPECT_EQ(Show(DrainCaller(buf, 0)), Show({"[", "B"}));

  // ESC "[" followed by silence: the partial sequence is given up as single bytes.
  buf = "\x1b[";
  EXPECT_EQ(NextCallerKey(buf, 5), "");
  EXPECT_EQ(Show(DrainCaller(buf, 6)), Show({"\x1b", "["}));

  // A waiting ESC also holds back the keys behind it.
  buf = "\x1bxy";
  EXPECT_EQ(NextCallerKey(buf, 0), "");
  EXPECT_EQ(buf, "\x1bxy");
}

TEST(LocalKeyDecoder, NeverWaits) {
  const Case cases[] = {
      {"\x1b[A", {kUp}},
      {"\x1b[B", {kDown}},
      {"\x1b[C", {"\x1b", "[", "C"}},
      {"\xe0H\xe0P", {kUp, kDown}},
      {"\xe0K", {kPc, "K"}},
      {"\x1b", {"\x1b"}},
      {"\x1b[", {"\x1b", "["}},
      {"\rx", {"\r", "x"}},
  };
  for (const Case& c : cases) {
    std::string buf = c.input;
    std::vector<std::string> keys;
    for (std::string k; !(k = NextLocalKey(buf)).empty();) keys.push_back(k);
    EXPECT_EQ(Show(keys), Show(c.keys)) << qbt::Dump(c.input);
  }
  std::string empty;
  EXPECT_EQ(NextLocalKey(empty), "");
}

}  // namespace
