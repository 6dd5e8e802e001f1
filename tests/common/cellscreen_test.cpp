#include "common/cellscreen.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/cp437.h"
#include "support/dump.h"

namespace qb {
namespace {

TEST(CellScreen, WrapsAtColumn80AndScrollsAtTheBottom) {
  CellScreen s;
  s.SetTextAttr(0x1E);
  s.GotoXY(79, 25);
  s.Write("ab");
  // 'a' at column 79, 'b' at column 80 of row 25, then the screen scrolled up by one row.
  EXPECT_EQ(s.Char(78, 23), 'a');
  EXPECT_EQ(s.Char(79, 23), 'b');
  EXPECT_EQ(s.Char(0, 24), ' ');
  EXPECT_EQ(s.Attr(0, 24), 0x1E);
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 25);
}

TEST(CellScreen, ControlCharactersActAsOnTheConsole) {
  CellScreen s;
  s.Write("abc\bX\r\nY\a");
  EXPECT_EQ(s.RowText(0).substr(0, 3), "abX");
  EXPECT_EQ(s.Char(0, 1), 'Y');
  EXPECT_EQ(s.Bells(), 1u);
  s.Write("\b\b\b");
  EXPECT_EQ(s.WhereX(), 1);
}

TEST(CellScreen, WindowConfinesOutputAndScrolling) {
  CellScreen s;
  s.SetWindow(1, 4, 80, 20);
  s.Write("top");
  for (int i = 0; i < 17; ++i) s.Write("\r\n");
  EXPECT_EQ(s.RowText(3).substr(0, 3), "   ");  // scrolled out of the window
  EXPECT_EQ(s.WhereY(), 17);
  s.GotoXY(1, 18);  // outside the window: ignored
  EXPECT_EQ(s.WhereY(), 17);
}

TEST(CellScreen, SetColoursFollowsThePcRules) {
  struct Case {
    uint8_t fg, bg, attr;
  } cases[] = {{14, 1, 0x1E}, {0x8E, 1, 0x9E}, {16 + 4, 2, 0xA4}, {7, 9, 0x17}};
  for (auto c : cases) {
    CellScreen s;
    s.SetColours(c.fg, c.bg);
    EXPECT_EQ(s.TextAttr(), c.attr) << int(c.fg) << "/" << int(c.bg);
  }
}

TEST(Bytes, TextFieldsClampTheirLengthByte) {
  Record r(10, 0);
  r[2] = 200;  // longer than the field and the record
  r[3] = 'A';
  EXPECT_EQ(GetText(r, 2, 4).size(), 4u);
  r[8] = 5;  // only one byte of the record is left behind the length byte
  EXPECT_EQ(GetText(r, 8, 20).size(), 1u);
  PutText(r, 0, 3, "hello");
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(GetText(r, 0, 3), "hel");
  PutU16(r, 5, 0x1234);
  EXPECT_EQ(r[5], 0x34);
  EXPECT_EQ(r[6], 0x12);
  EXPECT_EQ(GetS16(r, 5), 0x1234);
}

TEST(Cp437, RoundTripsTheGermanLetters) {
  EXPECT_EQ(qbt::Dump("Prüfe Größe"_cp), "P r 81 f e   G r 94 E1 e");
  EXPECT_EQ(ToUtf8("\x81\xE1\xC9\x01"), "üß╔☺");
  for (int b = 0x80; b < 0x100; ++b)
    EXPECT_EQ(FromUtf8(GlyphUtf8(static_cast<uint8_t>(b))), std::string(1, static_cast<char>(b)));
}

}  // namespace
}  // namespace qb
