#include "door/screens/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/task.h"

namespace {

using qb::TaskRecord;
using qbt::ChatRig;

const std::string kEsc = "\x1B";

// The own task (line 2) alone in the chat: one window (1,3)-(79,23), W 76, H 19.
struct Alone : ChatRig {
  Alone() { qb::OpenChatScreen(t); }
  TaskRecord Own() { return Record(2); }
  void Fill(int rows) {
    TaskRecord r = Own();
    for (int j = 1; j <= rows; ++j) r.Text(j) = "row " + std::to_string(j);
    r.CursorRow = static_cast<uint8_t>(rows);
    r.CursorColumn = static_cast<uint8_t>(r.Text(rows).size() + 1);
    Put(r);
    qb::DrawWindowTexts(t);
  }
};

TEST(ChatOpen, DrawsTheScreenAndAddsTheOwnRecord) {
  Alone r;
  EXPECT_EQ(r.t.DoorState, qb::Chatting);
  EXPECT_EQ(r.t.IdleLimit, 300);
  ASSERT_EQ(r.t.net.Tasks.TaskCount(), 1);
  const TaskRecord own = r.Own();
  EXPECT_EQ(own.Name, "Erika Muster");
  EXPECT_EQ(r.At(1, 1, 3), "ESC");
  EXPECT_EQ(r.At(1, 3, 16),
            "\xDA\xC4"
            "Erika Muster\xC4\xC4");
  EXPECT_EQ(r.At(70, 23, 10),
            "\xC4\xC4"
            "Line 2\xC4\xD9");
  EXPECT_EQ(r.Cursor(), std::make_pair(2, 4));
  EXPECT_EQ(r.Screen().Char(0, 23), ' ');  // the status rows are drawn (local page 1)
}

TEST(ChatOpen, LocalOperationUsesTheSysopNameCut) {
  ChatRig r(qb::TerminalMode::Avatar, false, 0);
  qb::PutText(r.t.ra.Config().bytes(), qb::ConfigRa::kSysopName, 35,
              "Sysop With A Name Of Thirty-Five Ch");
  qb::OpenChatScreen(r.t);
  EXPECT_EQ(r.Record(0).Name, "Sysop With A Name Of Thirty-Five Ch");
  EXPECT_EQ(r.At(55, 23, 25), std::string(9, '\xC4') + "(SysOp)\xC4\xC4LOCAL\xC4\xD9");
}

TEST(ChatOpen, SixRecordsShowTheNoTaskNotice) {
  ChatRig r;
  for (uint8_t line : {1, 3, 4, 5, 6, 7}) r.AddPeer(line, "P");
  qb::OpenChatScreen(r.t);
  EXPECT_EQ(r.t.DoorState, qb::NoticeWaiting);
  EXPECT_EQ(r.t.IdleLimit, 30);
  EXPECT_EQ(r.t.net.Tasks.TaskCount(), 6);
  EXPECT_EQ(r.t.net.Tasks.Find(2), 0);
  EXPECT_NE(r.Log().find("Kein freier Task vorhanden...\r\n"), std::string::npos) << r.Log();
  EXPECT_EQ(r.At(1, 3, 38), "Alle freien Tasks sind schon belegt...");
}

// What typed text followed by single keys leaves in the single full-width window.
TEST(ChatText, KeysInAFullWidthWindow) {
  struct Case {
    const char* name;
    int filled;        // rows "row 1".. filled before, cursor behind the last
    std::string text;  // typed one character at a time
    std::vector<std::string> keys;
    std::vector<std::pair<int, std::string>> lines;  // row, expected text
    int column, row;                                 // cursor afterwards
  } cases[] = {
      {"77 characters without a blank",
       0,
       std::string(76, 'a') + "b",
       {},
       {{1, std::string(76, 'a')}, {2, "b"}},
       2,
       2},
      {"the last word moves",
       0,
       std::string(70, 'a') + " bcdefg",
       {},
       {{1, std::string(70, 'a')}, {2, "bcdefg"}},
       7,
       2},
      {"the blank at the break is dropped",
       0,
       std::string(75, 'a') + " b",
       {},
       {{1, std::string(75, 'a')}, {2, "b"}},
       2,
       2},
      {"a wrap in the last row scrolls",
       19,
       " " + std::string(69, 'x') + " yz",  // "row 19 xx..." reaches 76, then " yz"
       {},
       {{1, "row 2"}, {17, "row 18"}, {18, "row 19 " + std::string(69, 'x')}, {19, "yz"}},
       3,
       19},
      {"BS at the start of a row goes up", 0, "ab", {"\r", "\b"}, {{1, "ab"}, {2, ""}}, 3, 1},
      {"a second BS deletes", 0, "ab", {"\r", "\b", "\b"}, {{1, "a"}}, 2, 1},
      {"BS in the first column of row 1 does nothing", 0, "", {"\b"}, {{1, ""}}, 1, 1},
      {"CR in the middle of the window", 5, "", {"\r"}, {{5, "row 5"}, {6, ""}}, 1, 6},
      {"control bytes and DEL are dropped",
       0,
       "a",
       {"\x01", "\x7F", "\x1A", "\n", "\x82", "b"},
       {{1,
         "a\x82"
         "b"}},
       4,
       1},
      {"escape sequences and long keys are ignored",
       0,
       "a",
       {kEsc + "[A", kEsc + "[C", kEsc + "OP", kEsc + "[1~", "abcd", "b"},
       {{1, "ab"}},
       3,
       1},
      {"a key of three characters is typed one by one", 0, "", {"x\ty"}, {{1, "xy"}}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alone r;
    if (c.filled) r.Fill(c.filled);
    r.Type(2, c.text);
    r.Type(2, c.keys);
    const TaskRecord own = r.Own();
    for (const auto& [row, text] : c.lines) EXPECT_EQ(own.Text(row), text) << "row " << row;
    EXPECT_EQ(own.CursorColumn, c.column);
    EXPECT_EQ(own.CursorRow, c.row);
    r.ExpectShownAsStored(own);
    EXPECT_EQ(r.Cursor(), std::make_pair(1 + c.column, 3 + c.row));
    EXPECT_EQ(r.t.DoorState, qb::Chatting);
  }
}

// A row below the cursor can hold text only in a window taken over as it was (the window
// fetch). A CR onto such a row clears it, stored and shown, so the echo and the stored line
// agree and every task holds the same.
TEST(ChatText, CrOntoARowWithTextClearsIt) {
  Alone r;
  TaskRecord own = r.Own();
  own.Text(1) = "ab";
  own.Text(2) = "old";
  own.CursorRow = 2;
  own.CursorColumn = 1;
  r.Put(own);
  qb::DrawWindowTexts(r.t);
  r.Type(2, {"\b", "\r", "n"});
  own = r.Own();
  EXPECT_EQ(own.Text(1), "ab");
  EXPECT_EQ(own.Text(2), "n");
  EXPECT_EQ(own.CursorColumn, 2);
  r.ExpectShownAsStored(own);
}

TEST(ChatText, NineteenthCrLosesTheFirstLine) {
  Alone r;
  for (int i = 1; i <= 19; ++i) r.Type(2, std::vector<std::string>{std::to_string(i), "\r"});
  const TaskRecord own = r.Own();
  EXPECT_EQ(own.Text(1), "2");
  EXPECT_EQ(own.Text(18), "19");
  EXPECT_EQ(own.Text(19), "");
  EXPECT_EQ(own.CursorRow, 19);
  r.ExpectShownAsStored(own);
}

TEST(ChatText, LoneEscEndsOnlyTheOwnTask) {
  Alone r;
  r.AddPeer(5, "Peer");
  qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
  r.Type(5, {kEsc});
  EXPECT_EQ(r.t.DoorState, qb::Chatting);
  r.Type(2, {kEsc});
  EXPECT_EQ(r.t.DoorState, qb::FlagEnd);
}

// A peer's window whose cursor stands outside the window or beyond its row is brought into
// range before the key is applied.
TEST(ChatText, OutOfRangeCursorIsBroughtIntoRange) {
  Alone r;
  TaskRecord own = r.Own();
  own.Text(1) = "abc";
  own.CursorColumn = 50;
  own.CursorRow = 1;
  qb::ApplyChatText(r.t, own, "d");
  EXPECT_EQ(own.Text(1), "abcd");
  EXPECT_EQ(own.CursorColumn, 5);
  EXPECT_EQ(r.At(5, 4, 1), "d");  // echoed where the cursor was brought to
  own.CursorRow = 200;
  qb::ApplyChatText(r.t, own, "e");
  EXPECT_EQ(own.CursorRow, 19);
  EXPECT_EQ(own.Text(19), "e");
  EXPECT_EQ(r.At(2, 22, 1), "e");
}

TEST(ChatWrap, WrapLineCases) {
  struct Case {
    std::string line;
    bool wraps;
    std::string kept, tail;
  } cases[] = {
      {std::string(76, 'a'), false, std::string(76, 'a'), ""},
      {std::string(77, 'a'), true, std::string(76, 'a'), "a"},
      {"ab " + std::string(74, 'c'), true, "ab", std::string(74, 'c')},
      {std::string(60, 'a') + "   " + std::string(14, 'b'), true, std::string(60, 'a') + "  ",
       std::string(14, 'b')},
      {std::string(76, 'a') + " ", true, std::string(76, 'a'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TaskRecord w(1, "W");
    w.Left = 1, w.Top = 3, w.Right = 79, w.Bottom = 23;
    w.Text(1) = c.line;
    EXPECT_EQ(qb::WrapLine(w), c.wraps);
    EXPECT_EQ(w.Text(1), c.kept);
    EXPECT_EQ(w.Text(2), c.tail);
    EXPECT_EQ(w.CursorRow, c.wraps ? 2 : 1);
  }
}

// A participant's keys change its record on a task that does not show the chat, but nothing
// is drawn over that task's screen or sent to its caller (a caller with carrier, so that a
// drawing would reach the line).
TEST(ChatShown, TaskOutsideTheChatOnlyUpdatesRecords) {
  ChatRig r(qb::TerminalMode::Avatar, /*remote=*/true);
  r.t.DoorState = qb::Selecting;
  r.AddPeer(5, "Peer");
  r.AddPeer(7, "Other");
  const std::string before = qbt::SnapshotText(r.Screen());
  EXPECT_FALSE(qb::ChatShown(r.t));
  qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
  r.Type(5, "hello\r" + std::string(80, 'x'));
  qb::PlaceOwnCursor(r.t);
  qb::RedrawChatScreen(r.t, qb::ChatChange::Left);
  EXPECT_EQ(qbt::SnapshotText(r.Screen()), before);
  EXPECT_EQ(r.fossil.Sent(), "");
  const TaskRecord w = r.Record(5);
  EXPECT_EQ(w.Bottom, 13);  // laid out all the same
  EXPECT_EQ(w.Text(1), "hello");
  EXPECT_EQ(w.Text(2), std::string(76, 'x'));
  EXPECT_EQ(w.Text(3), "xxxx");
}

TEST(ChatShown, PlaceOwnCursorWithoutOwnRecordDoesNothing) {
  ChatRig r;
  r.t.DoorState = qb::Chatting;
  r.AddPeer(5, "Peer");
  qb::LayoutWindows(r.t);
  r.Screen().GotoXY(10, 10);
  qb::PlaceOwnCursor(r.t);
  EXPECT_EQ(r.Cursor(), std::make_pair(10, 10));
}

}  // namespace
