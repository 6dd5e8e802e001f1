// The chat under faults, over the in-process network: peers that vanish, datagrams from a
// line's other door starts, lost datagrams, layout changes that move cursors, keys typed
// while a join fetches the windows, and START while a chat runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/net/net.h"
#include "door/screens/keys.h"

namespace qb {
namespace {

using qbt::ChatLine;
using qbt::ChatNet;

bool Exists(const ChatNet& n, const std::string& name) {
  return access(n.dir.File(name).c_str(), F_OK) == 0;
}

// START on the selection screen while a chat runs pages only the lines outside it.
TEST(ChatPages, StartWhileAChatRunsPagesNoLineInIt) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Add(7, "Nie Gestartet");
  n.Start(b);
  n.Run(5);
  ASSERT_EQ(b.t.DoorState, Selecting);
  n.Join(a);  // nobody answered its query: a pages lines 5 and 7 and opens the chat
  n.Run(20);
  ASSERT_EQ(b.t.net.Tasks.Find(2), 1);
  ASSERT_EQ(unlink(n.dir.File("NODE7.RA").c_str()), 0);
  ASSERT_FALSE(Exists(n, "NODE2.RA"));
  b.console.PushChar('\r');  // START
  ASSERT_TRUE(n.RunUntil([&] { return b.t.DoorState == Chatting; }));
  n.Run(20);
  EXPECT_FALSE(Exists(n, "NODE2.RA"));
  EXPECT_TRUE(Exists(n, "NODE7.RA"));
  EXPECT_EQ(a.t.net.Tasks.TaskCount(), 2);
}

// Each window as this task stores it is what its screen shows: row j of the window holds
// text line j, filled with blanks to the text width.
void ExpectScreenShowsStoredWindows(ChatLine& l) {
  for (int pos = 1; pos <= l.t.net.Tasks.TaskCount(); ++pos) {
    TaskRecord r;
    ASSERT_FALSE(l.t.net.Tasks.GetTask(pos, r));
    const auto w = static_cast<size_t>(TextWidth(r));
    for (int j = 1; j <= InnerHeight(r); ++j) {
      std::string stored = r.Text(j);
      stored.resize(w, ' ');
      EXPECT_EQ(l.At(r.Left + 1, r.Top + j, w), stored)
          << "line " << int(l.t.LineNumber) << ", window of line " << int(r.Line) << ", row " << j;
    }
  }
}

// Every task stores every window as its owner does, and rows 3 to 23 of every screen agree.
void ExpectAllAgree(const std::vector<ChatLine*>& lines) {
  for (ChatLine* owner : lines) {
    const auto line = static_cast<uint8_t>(owner->t.LineNumber);
    for (ChatLine* other : lines) {
      SCOPED_TRACE("window of line " + std::to_string(line) + " on line " +
                   std::to_string(other->t.LineNumber));
      EXPECT_EQ(other->t.net.Tasks.TaskCount(), owner->t.net.Tasks.TaskCount());
      EXPECT_EQ(other->Window(line), owner->Window(line));
    }
  }
  for (ChatLine* l : lines) {
    ExpectScreenShowsStoredWindows(*l);
    for (int row = 3; row <= 23; ++row)
      EXPECT_EQ(l->Screen().RowText(row - 1), lines[0]->Screen().RowText(row - 1))
          << "row " << row << " of line " << l->t.LineNumber;
  }
}

// Four windows become three (heights 9 and 8 become 5) while two cursors stand low: every
// task scrolls them into the smaller windows alike and draws what moved; the next key, and a
// newcomer's fetched copy, show the same windows everywhere.
TEST(ChatLayoutChange, ALeaveBringsLowCursorsIntoTheSmallerWindows) {
  ChatNet n;
  std::vector<ChatLine*> lines;
  for (int line = 1; line <= 4; ++line)
    lines.push_back(&n.Add(static_cast<int16_t>(line), "User " + std::to_string(line)));
  ChatLine& newcomer = n.Add(6, "Spaet Dazu");
  for (ChatLine* l : lines) {
    n.Join(*l);
    n.Run(5);
  }
  lines[1]->Type("a\rb\rc\rd\re\rf\rg\rh");     // line 2: 8 rows high, cursor in row 8
  lines[2]->Type("1\r2\r3\r4\r5\r6\r7\r8\r9");  // line 3: 9 rows high, cursor in row 9
  n.Run(200);
  ASSERT_EQ(lines[1]->Window(2).CursorRow, 8);
  ASSERT_EQ(lines[2]->Window(3).CursorRow, 9);
  lines[0]->Type("\x1b");  // line 1 leaves
  ASSERT_TRUE(n.RunUntil([&] { return lines[0]->t.Ended; }));
  n.Run(50);
  std::vector<ChatLine*> left(lines.begin() + 1, lines.end());
  for (ChatLine* l : left) {
    SCOPED_TRACE(l->t.LineNumber);
    ASSERT_EQ(l->t.net.Tasks.TaskCount(), 3);
    EXPECT_EQ(l->Window(2).CursorRow, 5);
    EXPECT_EQ(l->Window(2).Text(5), "h");
    EXPECT_EQ(l->Window(3).Text(5), "9");
  }
  ExpectAllAgree(left);
  // The own cursor stands in its own window.
  EXPECT_EQ(left[0]->Screen().CursorRow() + 1, left[0]->Window(2).Top + 5);
  lines[1]->Type("x");
  n.Run(50);
  EXPECT_EQ(lines[1]->Window(2).Text(5), "hx");
  ExpectAllAgree(left);
  n.Join(newcomer);
  n.Run(50);
  left.push_back(&newcomer);
  ExpectAllAgree(left);
}

// Keys the joining caller types while the windows are fetched are applied once they are in
// place, in order, on the own window and on every other task's copy.
TEST(ChatJoin, KeysTypedDuringTheFetchAreKept) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  a.Type("Hallo");
  n.Run(30);
  bool typed = false;
  n.onWait = [&](ChatLine& waiting) {
    if (&waiting == &b && b.t.DoorState == Chatting && !typed) {
      typed = true;
      b.Type("Tach\r");
    }
  };
  n.Join(b);
  n.onWait = nullptr;
  ASSERT_TRUE(typed);
  n.Run(50);
  EXPECT_EQ(b.Window(2).Text(1), "Hallo");
  for (ChatLine* l : {&a, &b}) {
    SCOPED_TRACE(l->t.LineNumber);
    const TaskRecord w = l->Window(5);
    EXPECT_EQ(w.Text(1), "Tach");
    EXPECT_EQ(w.CursorRow, 2);
  }
}

}  // namespace
}  // namespace qb
