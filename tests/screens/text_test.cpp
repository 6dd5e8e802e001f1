#include "door/screens/text.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenText, NumberText) {
  EXPECT_EQ(qb::NumberText(0), "0");
  EXPECT_EQ(qb::NumberText(38400), "38400");
  EXPECT_EQ(qb::NumberText(static_cast<uint16_t>(-1)), "65535");
  EXPECT_EQ(qb::NumberText(static_cast<uint16_t>(70000)), "4464");
}

TEST(ScreenText, CentreText) {
  struct Case {
    const char* text;
    size_t width;
    std::string expected;
  } cases[] = {
      {"START", 36, std::string(16, ' ') + "START" + std::string(15, ' ')},
      {"ABBRUCH", 36, std::string(15, ' ') + "ABBRUCH" + std::string(14, ' ')},
      {"", 4, "    "},
      {"ab", 4, " ab "},
      {"abc", 4, " abc"},
      {"abcdef", 4, "abcd"},
      {"abcd", 4, "abcd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qb::CentreText(c.text, c.width), c.expected) << c.text << " in " << c.width;
}

TEST(ScreenText, FillCutFitFlags) {
  EXPECT_EQ(qb::FillTo("ab", 4), "ab  ");
  EXPECT_EQ(qb::FillTo("abcdef", 4), "abcdef");
  EXPECT_EQ(qb::CutTo("abcdef", 4), "abcd");
  EXPECT_EQ(qb::FitText("abcdef", 4), "abcd");
  EXPECT_EQ(qb::FitText("a", 4), "a   ");
  EXPECT_EQ(qb::FlagText(0x81), "X------X");
  EXPECT_EQ(qb::FlagText(0x00), "--------");
  EXPECT_EQ(qb::FlagText(0x40), "-X------");
  EXPECT_EQ(qb::WithoutControls("A\x1b[2J\r\nB\x7f\x81"), "A[2JB\x7f\x81");
  EXPECT_EQ(qb::Printable("A\x1b[2J\r\nB\x7f\x81\x9b\xff"), "A[2JB\x81\x9b\xff");
}

}  // namespace
