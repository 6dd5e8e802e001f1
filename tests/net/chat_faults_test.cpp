// The chat under faults, over the in-process network: peers that vanish, datagrams from a
// line's other door starts, lost datagrams, layout changes that move cursors, keys typed
// while a join fetches the windows, and START while a chat runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/net/net.h"
#include "door/screens/keys.h"
#include "ipx/blocks.h"

namespace qb {
namespace {

using qbt::ChatLine;
using qbt::ChatNet;

bool Exists(const ChatNet& n, const std::string& name) {
  return access(n.dir.File(name).c_str(), F_OK) == 0;
}

std::string Log(ChatNet& n, int line) {
  return n.dir.Read("LINE" + std::to_string(line) + ".LOG");
}

std::vector<uint8_t> Lines(const ChatLine& l) {
  std::vector<uint8_t> out;
  for (int pos = 1; pos <= l.t.net.Tasks.TaskCount(); ++pos) {
    TaskRecord r;
    if (!l.t.net.Tasks.GetTask(pos, r)) out.push_back(r.Line);
  }
  return out;
}

// Another station on the network (its own node and identity) sending what it likes.
struct Station {
  explicit Station(ChatNet& n) : ipx(n.network) {
    uint16_t socket = DoorSocket;
    EXPECT_EQ(ipx.OpenSocket(socket, false), 0);
  }
  void Send(const NodeMessage& m, const std::array<uint8_t, 6>& to = ipx::kBroadcastNode) {
    IpxBlock b;
    const auto& bytes = m.bytes();
    qbt::PrepareSend(b, to,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ipx.Send(b);
  }
  void Send(uint8_t line, uint16_t type, const std::string& data = {}) {
    NodeMessage m = NodeMessage::Make(line, type);
    m.SetDataText(1, data);
    Send(m);
  }
  InProcessIpx ipx;
};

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

// Messages that claim a participant's line (or the own one) but come from another door start
// than the one that joined: a station elsewhere on the network, or the line's own node
// speaking as another start. None is applied.
TEST(ChatSenders, ClaimsOfALineFromAnotherDoorStartAreNotApplied) {
  struct Case {
    const char* name;
    bool sameNode;  // the claim comes from line 5's node under another identity
    uint8_t line;   // the line claimed
    uint16_t type;
    std::string data;
  };
  const Case cases[] = {
      {"key for line 5", false, 5, MsgChatKey, "x"},
      {"key for line 5 from its node", true, 5, MsgChatKey, "x"},
      {"leave for line 5", false, 5, MsgLeave, ""},
      {"leave for line 5 from its node", true, 5, MsgLeave, ""},
      {"end-all for line 5", false, 5, MsgEndAll, ""},
      {"leave for the own line", false, 2, MsgLeave, ""},
      {"end-all for the own line", false, 2, MsgEndAll, ""},
      {"key for the own line", false, 2, MsgChatKey, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatNet n;
    ChatLine& a = n.Add(2, "Erika Muster");
    ChatLine& b = n.Add(5, "Otto Normal");
    n.Join(a);
    n.Join(b);
    a.Type("eigen");
    b.Type("echt");
    n.Run(50);
    const TaskTable before = a.t.net.Tasks;
    const uint64_t version = a.Screen().Version();
    NodeMessage m = NodeMessage::Make(c.line, c.type);
    m.SetDataText(1, c.data);
    if (c.sameNode) {
      const std::array<uint8_t, 8> real = b.ipx.Sender();
      b.ipx.SetSender({'N', 'E', 'U', 0, 0, 0, 0, 1});
      IpxBlock blk;
      const auto& bytes = m.bytes();
      qbt::PrepareSend(blk, ipx::kBroadcastNode,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      b.ipx.Send(blk);
      b.ipx.SetSender(real);
    } else {
      Station forger(n);
      forger.Send(m);
      n.Run(20);
    }
    n.Run(20);
    EXPECT_EQ(a.t.DoorState, Chatting);
    EXPECT_FALSE(a.t.LocalAbort);
    EXPECT_EQ(a.t.net.Tasks, before);
    EXPECT_EQ(a.Screen().Version(), version);
    // Line 5's own door still counts.
    b.Type("!");
    n.Run(20);
    EXPECT_EQ(a.Window(5).Text(1), "echt!");
  }
}

// A join of a line in the table from a new start of its door restarts the window and binds
// it to the new start: the old start's keys no longer count, the new one's do.
TEST(ChatSenders, ARejoinBindsTheLineToTheNewStart) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  n.Join(b);
  b.Type("alt");
  n.Run(30);
  Station fresh(n);
  fresh.Send(5, MsgJoin, "Olga Neu");
  n.Run(5);
  ASSERT_EQ(a.Window(5).Name, "Olga Neu");
  b.Type("x");  // the old start
  n.Run(20);
  EXPECT_EQ(a.Window(5).Text(1), "");
  fresh.Send(5, MsgChatKey, "n");
  n.Run(5);
  EXPECT_EQ(a.Window(5).Text(1), "n");
  fresh.Send(5, MsgLeave);
  n.Run(5);
  EXPECT_EQ(Lines(a), std::vector<uint8_t>{2});
}

// An end-all from a door whose line is not in the table (its SysOp's Alt-X on the selection
// screen, or a seventh line) still ends the task.
TEST(ChatSenders, AnEndAllFromALineOutsideTheTableEndsTheTask) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  n.Join(a);
  n.Run(5);
  Station outside(n);
  outside.Send(9, MsgEndAll);
  ASSERT_TRUE(n.RunUntil([&] { return a.t.Ended; }, 500));
  EXPECT_TRUE(a.t.LocalAbort);
  EXPECT_NE(Log(n, 2).find("Lokaler Abbruch durch SysOp..."), std::string::npos);
}

// Window replies claiming a line come only from the door that line's record is bound to: a
// joiner that gets forged answers first still takes the real ones.
TEST(ChatSenders, AJoinerTakesWindowRepliesOnlyFromTheBoundDoor) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  a.Type("echt");
  n.Run(30);
  Station forger(n);
  bool forged = false;
  n.onWait = [&](ChatLine& waiting) {
    if (&waiting != &b || b.t.DoorState != Chatting || forged) return;
    forged = true;
    for (uint8_t index = 0; index <= kTaskTextLines; ++index) {
      NodeMessage reply = NodeMessage::Make(2, MsgWindowReply);
      if (index == 0) {
        reply.SetData(2, 3);
        reply.SetData(3, 4);
      } else {
        reply.SetData(1, index);
        reply.SetDataText(2, "GEFAELSCHT");
      }
      forger.Send(reply, b.ipx.Node());
    }
  };
  n.Join(b);
  n.onWait = nullptr;
  ASSERT_TRUE(forged);
  n.Run(20);
  const TaskRecord w = b.Window(2);
  EXPECT_EQ(w.Text(1), "echt");
  EXPECT_EQ(w.Text(2), "");
  EXPECT_EQ(w.CursorColumn, 5);
  EXPECT_EQ(w.CursorRow, 1);
}

}  // namespace
}  // namespace qb
