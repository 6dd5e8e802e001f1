#include <gtest/gtest.h>

#include <string>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/screens/text.h"
#include "door/task.h"

namespace {

using qb::TaskRecord;
using qbt::ChatRig;

// The own task on line 5, alone, with the cursor in row 15 below lines "L1" to "L15".
struct CursorInRow15 : ChatRig {
  CursorInRow15() : ChatRig(qb::TerminalMode::Avatar, false, 5) {
    qb::OpenChatScreen(t);
    TaskRecord own = Record(5);
    for (int j = 1; j <= 15; ++j) own.Text(j) = "L" + std::to_string(j);
    own.CursorRow = 15;
    own.CursorColumn = 4;
    Put(own);
  }
};

TEST(ChatRedraw, JoinPullsTheCursorRowIntoTheSmallerWindow) {
  struct Case {
    uint8_t joiner;
    int height;               // of the own window afterwards
    std::string first, last;  // its first row, and the cursor row
  } cases[] = {
      {3, 8, "L8", "L15"},  // the newcomer takes the upper window: seven rows scrolled away
      {7, 9, "L7", "L15"},  // the own window stays on top: six rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("joiner on line " + std::to_string(c.joiner));
    CursorInRow15 r;
    r.AddPeer(c.joiner, "Neu");
    qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
    const TaskRecord own = r.Record(5);
    ASSERT_EQ(qb::InnerHeight(own), c.height);
    EXPECT_EQ(own.CursorRow, c.height);
    EXPECT_EQ(own.Text(1), c.first);
    EXPECT_EQ(own.Text(c.height), c.last);
    EXPECT_EQ(own.Text(c.height + 1), "");
    EXPECT_EQ(own.CursorColumn, 4);
    r.ExpectAllShownAsStored();
    EXPECT_EQ(r.Cursor(), std::make_pair(own.Left + 4, own.Top + c.height));
    EXPECT_EQ(r.At(1, 1, 3), "ESC");  // the full heading after a join
    EXPECT_EQ(r.At(75, 1, 5), " mins");
  }
}

// A fourth participant halves the windows: every stored line of every window is cut to the
// new text width (as a joiner's fetched copy is), the cursor stands behind the cut row, and
// no text reaches into the neighbour window or column 80.
TEST(ChatRedraw, NarrowedWindowsCutTheirLines) {
  ChatRig r;
  qb::OpenChatScreen(r.t);
  r.AddPeer(4, "Vier");
  r.AddPeer(6, "Sechs");
  qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
  const std::string line(70, 'a');
  for (uint8_t l : {2, 4, 6}) r.Type(l, line + "\r" + std::string(75, 'b'));
  r.AddPeer(1, "Eins");
  qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
  for (uint8_t l : {2, 4, 6}) {
    SCOPED_TRACE("line " + std::to_string(l));
    const TaskRecord w = r.Record(l);
    const auto width = static_cast<size_t>(qb::TextWidth(w));
    EXPECT_EQ(w.Text(1), line.substr(0, width));
    EXPECT_EQ(w.Text(2), std::string(width, 'b'));
    EXPECT_EQ(w.CursorColumn, width + 1);
  }
  r.ExpectAllShownAsStored();
  for (int row = 3; row <= 23; ++row) EXPECT_EQ(r.Screen().Char(79, row - 1), ' ') << row;
  // Typing on goes on at the cut row's end, wrapped at the new width.
  r.Type(6, "c");
  const TaskRecord w = r.Record(6);
  EXPECT_EQ(w.Text(3), "c");
  r.ExpectShownAsStored(w);
}

TEST(ChatRedraw, LeaveRedrawsWithThePlainHeading) {
  ChatRig r;
  qb::OpenChatScreen(r.t);
  r.AddPeer(1, "Eins");
  qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
  r.Type(2, "hallo");
  ASSERT_EQ(r.Record(2).Top, 14);
  EXPECT_FALSE(r.t.net.Tasks.DeleteTask(1));
  qb::RedrawChatScreen(r.t, qb::ChatChange::Left);
  const TaskRecord own = r.Record(2);
  EXPECT_EQ(own.Top, 3);
  EXPECT_EQ(own.FrameColour, qbt::FrameAttr(1));
  EXPECT_NE(r.At(1, 1, 3), "ESC");
  EXPECT_NE(r.At(75, 1, 5), " mins");
  r.ExpectAllShownAsStored();
  EXPECT_EQ(r.Cursor(), std::make_pair(7, 4));
  EXPECT_EQ(r.At(1, 14, 3), "\xB3  ");  // nothing of the old lower window is left
}

}  // namespace
