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
  const char* input;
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
    {"\x1b[X", {"\x1b", "[", "X"}},
    {"\x1bO", {"\x1b", "O"}},
    {"\xe0", {kPc}},
    {"\xe0Q", {kPc, "Q"}},
    {"\x81\x9a", {"\x81", "\x9a"}},  // CP437 letters are plain keys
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
