/*
 * Checks where the chat windows go, how much text they hold and how their frames look on the
 * screen and on the caller's line. AddPeer puts records into the task table, LayoutWindows writes
 * rectangle and colours into each record by its position in line order, and DrawWindowFrames shows
 * the result. Expected colours come from FrameAttr and TextAttr, which match the palette that
 * ChatRig sets up.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat_rig.h"
#include "common/cp437.h"
#include "door/chat/chat.h"
#include "door/screens/text.h"
#include "support/dump.h"

using qb::operator""_cp;

namespace {

using qb::TaskRecord;
using qbt::ChatRig;

TEST(ChatLayout, RectanglesAndColoursForOneToSixWindows) {
  // Corners are 1-based and include the frame. The windows share rows 3 to 23 and columns 1 to 79:
  // three in a column get 7 rows each, two get 11 and 10. From four windows on there are two
  // columns, 39 wide on the left and 40 on the right, and positions run down the left one first.
  struct Rect {
    int left, top, right, bottom;
  };
  struct Case {
    int n;
    std::vector<Rect> rects;
  } cases[] = {
      {1, {{1, 3, 79, 23}}},
      {2, {{1, 3, 79, 13}, {1, 14, 79, 23}}},
      {3, {{1, 3, 79, 9}, {1, 10, 79, 16}, {1, 17, 79, 23}}},
      {4, {{1, 3, 39, 13}, {1, 14, 39, 23}, {40, 3, 79, 13}, {40, 14, 79, 23}}},
      {5, {{1, 3, 39, 9}, {1, 10, 39, 16}, {1, 17, 39, 23}, {40, 3, 79, 13}, {40, 14, 79, 23}}},
      {6,
       {{1, 3, 39, 9},
        {1, 10, 39, 16},
        {1, 17, 39, 23},
        {40, 3, 79, 9},
        {40, 10, 79, 16},
        {40, 17, 79, 23}}},
  };
  for (const Case& c : cases) {
    ChatRig r;
    // Inserted out of order: positions follow the line numbers.
    for (int i = c.n; i >= 1; --i) r.AddPeer(static_cast<uint8_t>(10 * i), "P");
    qb::LayoutWindows(r.t);
    for (int i = 1; i <= c.n; ++i) {
      SCOPED_TRACE(std::to_string(c.n) + " windows, position " + std::to_string(i));
      const TaskRecord w = r.Record(static_cast<uint8_t>(10 * i));
      const Rect& e = c.rects[static_cast<size_t>(i - 1)];
      EXPECT_EQ(w.Left, e.left);
      EXPECT_EQ(w.Top, e.top);
      EXPECT_EQ(w.Right, e.right);
      EXPECT_EQ(w.Bottom, e.bottom);
      EXPECT_EQ(w.FrameColour, qbt::FrameAttr(i));
      EXPECT_EQ(w.TextColour, qbt::TextAttr(i));
    }
  }
}

TEST(ChatLayout, TextWidthsAndHeights) {
  // Width is Right - Left - 2, for two frame columns and a last inner column kept blank: 79 - 1 -
  // 2 = 76 in a full window, 36 in a left half, 37 in a right one. Height is Bottom - Top - 1, so
  // 23 - 14 - 1 = 8 for the lower of two.
  struct Case {
    int n, pos, width, height;
  } cases[] = {{1, 1, 76, 19}, {2, 1, 76, 9}, {2, 2, 76, 8}, {3, 3, 76, 5},
               {4, 1, 36, 9},  {4, 3, 37, 9}, {4, 4, 37, 8}, {6, 6, 37, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " windows, position " + std::to_string(c.pos));
    ChatRig r;
    for (int i = 1; i <= c.n; ++i) r.AddPeer(static_cast<uint8_t>(i), "P");
    qb::LayoutWindows(r.t);
    const TaskRecord w = r.Record(static_cast<uint8_t>(c.pos));
    EXPECT_EQ(qb::TextWidth(w), c.width);
    EXPECT_EQ(qb::InnerHeight(w), c.height);
  }
}

// A colour follows the position: a lower line joining moves the window to the next colours.
TEST(ChatLayout, ColoursFollowThePosition) {
  ChatRig r;
  r.AddPeer(5, "Fuenf");
  qb::LayoutWindows(r.t);
  EXPECT_EQ(r.Record(5).FrameColour, qbt::FrameAttr(1));
  r.AddPeer(3, "Drei");
  qb::LayoutWindows(r.t);
  EXPECT_EQ(r.Record(5).FrameColour, qbt::FrameAttr(2));
  EXPECT_EQ(r.Record(5).TextColour, qbt::TextAttr(2));
  EXPECT_EQ(r.Record(3).FrameColour, qbt::FrameAttr(1));
}

// Six windows: names, the LOCAL label, the SysOp mark, a 35-character name in a half window.
TEST(ChatFrames, SixWindowsAsCells) {
  ChatRig r;
  r.AddPeer(0, "Sysop Sam");
  r.AddPeer(1, "Anna");
  r.AddPeer(2, "Bert");
  r.AddPeer(3, "Carla Carolina Constanze Caesarius!");  // 35 characters
  r.AddPeer(17, "Sysop Sam");
  r.AddPeer(255, "Eve");
  qb::DrawWindowFrames(r.t);
  EXPECT_EQ(qbt::SnapshotText(r.Screen(), 2, 9),
            "|┌─Sysop Sam───────────────────────────┐┌─Carla Carolina Constanze Caesarius!──┐ |\n"
            "|│                                     ││                                      │ |\n"
            "|│                                     ││                                      │ |\n"
            "|│                                     ││                                      │ |\n"
            "|│                                     ││                                      │ |\n"
            "|│                                     ││                                      │ |\n"
            "|└──────────────────────(SysOp)──LOCAL─┘└───────────────────────────────Line 3─┘ |\n"
            "|┌─Anna────────────────────────────────┐┌─Sysop Sam────────────────────────────┐ |\n");
  // Bottom rows are Right - Left + 1 characters: 39 on the left, 40 on the right.
  EXPECT_EQ(r.At(1, 23, 80), "└"_cp + std::string(30, '\xC4') + "Line 2─┘"_cp + "└"_cp +
                                 std::string(29, '\xC4') + "Line 255─┘"_cp + " ");
  EXPECT_EQ(r.At(40, 16, 40), "└"_cp + std::string(21, '\xC4') + "(SysOp)──Line 17─┘"_cp);
  // The blank inside carries the frame colour too, 0x11 for position 1 and 0x41 for position 4;
  // column 80 belongs to no window and stays 07.
  EXPECT_EQ(qbt::SnapshotAttrs(r.Screen(), 2, 3),
            "a=11 b=41 c=07 \n"
            "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbc|\n"
            "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbc|\n");
}

TEST(ChatFrames, NamesLoseControlBytes) {
  ChatRig r;
  // The literal is split because a hex escape takes every hex digit after it: joined, the 07 and
  // the c would become the single byte 0x7C.
  r.AddPeer(4,
            "A\x1B[2Jb\x7F\x07"
            "c");
  qb::DrawWindowFrames(r.t);
  // Of the escape sequence only the ESC byte goes; "[2J" stays as plain text.
  EXPECT_EQ(r.At(1, 3, 8), "┌─A[2Jbc"_cp);
  EXPECT_EQ(r.Record(4).Name,
            "A\x1B[2Jb\x7F\x07"
            "c");  // the record keeps what it was given
}

// One inner frame row as an ANSI caller receives it: the position, the frame colour (11h:
// blue on blue, the dark foreground without a reset), then the three pieces.
TEST(ChatFrames, AnsiBytesOfOneInnerRow) {
  ChatRig r(qb::TerminalMode::Ansi, true);
  r.AddPeer(7, "Hans");
  qb::DrawWindowFrames(r.t);
  const std::string sent = r.fossil.TakeSent();
  const size_t at = sent.find("\x1B[4;1H");
  const size_t end = sent.find("\x1B[5;1H");
  ASSERT_NE(end, std::string::npos) << qbt::Dump(sent);
  // Row 4 is the first row below the top edge in row 3; the 77 blanks fill columns 2 to 78 between
  // the side bars in columns 1 and 79.
  EXPECT_EQ(qbt::Dump(sent.substr(at, end - at)),
            qbt::Dump("\x1B[4;1H\x1B[0;44m\x1B[34m\xB3" + std::string(77, ' ') + "\xB3"));
}

}  // namespace
