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
  // Every message that has arrived since the last call, in order.
  std::vector<NodeMessage> Take() {
    std::vector<NodeMessage> out;
    for (;;) {
      IpxBlock b;
      qbt::PrepareListen(b);
      ipx.Listen(b);
      ipx.RelinquishControl();
      if (b.InUse() != 0) {
        (void)ipx.Cancel(b);
        return out;
      }
      out.push_back(NodeMessage(std::span<const uint8_t, NodeMessage::kSize>(b.data)));
    }
  }
  InProcessIpx ipx;
};

// Removes every page message, so that no line's message box opens in a long test.
void RemovePages(ChatNet& n) {
  for (int line = 0; line <= 9; ++line)
    (void)unlink(n.dir.File("NODE" + std::to_string(line) + ".RA").c_str());
}

// Rounds of every task `step` milliseconds apart for `ms` milliseconds: long stretches of
// the clock in few rounds (every deadline is then met within `step`).
void RunCoarse(ChatNet& n, uint32_t ms, uint32_t step = 20) {
  for (uint32_t t = 0; t < ms; t += step) {
    n.Round();
    n.clock.Advance(step);
  }
  n.Run(5);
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

// The presence message, byte for byte: "Erika Muster" alone in the chat on line 2 has typed
// "Hallo" (cursor column 6, row 1) in the full window (76 x 19).
TEST(ChatPresence, Bytes) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  n.Add(5, "Nie Gestartet");
  n.Join(a);
  a.Type("Hallo");
  n.Run(10);
  ASSERT_TRUE(MakePresence(a.t));
  std::string want("\x09QUIRLBOTE\x05v1.00\x02\x00\x0a\x00", 20);
  std::string data("\x4c\x13\x06\x01\x11\x8e\xed\xac", 8);
  data += "Erika Muster";
  data.resize(80, '\0');
  const auto& bytes = a.t.net.Outgoing.bytes();
  EXPECT_EQ(qbt::Dump(std::string(bytes.begin(), bytes.end())), qbt::Dump(want + data));
  EXPECT_EQ(WindowDigest(a.Window(2)), 0xACED8E11u);
  // The digest covers the cursor and every text line.
  TaskRecord r = a.Window(2);
  r.CursorRow = 2;
  EXPECT_NE(WindowDigest(r), 0xACED8E11u);
  r = a.Window(2);
  r.Text(19) = "x";
  EXPECT_NE(WindowDigest(r), 0xACED8E11u);
}

// A participant sends its presence once it has broadcast nothing for five seconds, and again
// five seconds later; a key puts it off. A task outside the chat sends none.
TEST(ChatPresence, SentAfterFiveQuietSeconds) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Start(b);  // b stays on the selection screen
  n.Run(5);
  n.Join(a);
  Station watch(n);
  const uint64_t start = n.clock.MonotonicMs();
  ASSERT_LT(start - a.t.net.LastBroadcastMs, 100u);
  auto presences = [&] {
    int count = 0;
    for (const NodeMessage& m : watch.Take()) {
      EXPECT_NE(m.SenderLine(), 5);
      if (m.Type() == MsgPresence) ++count;
    }
    return count;
  };
  (void)watch.Take();
  const uint64_t due = a.t.net.LastBroadcastMs + kPresenceIntervalMs;
  n.Run(static_cast<uint32_t>(due - n.clock.MonotonicMs() - 2));
  EXPECT_EQ(presences(), 0);
  n.Run(4);
  EXPECT_EQ(presences(), 1);
  n.Run(kPresenceIntervalMs);
  EXPECT_EQ(presences(), 1);
  a.Type("x");
  n.Run(kPresenceIntervalMs - 100);
  EXPECT_EQ(presences(), 0);
  n.Run(200);
  EXPECT_EQ(presences(), 1);
}

// The loop's wait ends at the next presence (a local task in the chat has no clock change
// to wait for otherwise) and at a silent peer's removal; it never runs without waiting.
TEST(ChatPresence, TheLoopWaitsForTheNetworkDeadlines) {
  ChatNet n;
  ChatLine& a = n.Add(0, "Sigrid Sysop", false);
  n.Add(5, "Nie Gestartet");
  n.Join(a);
  n.Run(100);
  const uint64_t now = n.clock.MonotonicMs();
  EXPECT_EQ(NetWaitMs(a.t), a.t.net.LastBroadcastMs + kPresenceIntervalMs - now);
  const uint32_t wait = IdleWaitMs(a.t);
  EXPECT_GT(wait, 0u);
  EXPECT_LE(wait, NetWaitMs(a.t));
  // A peer heard 14 s ago is due for removal in a second, before the next presence.
  Station peer(n);
  peer.Send(7, MsgJoin, "Peer");
  n.Run(5);
  ASSERT_EQ(Lines(a), (std::vector<uint8_t>{0, 7}));
  a.t.net.Peers[7].heardMs = n.clock.MonotonicMs() + 1000 - kSilenceLimitMs;
  a.t.net.LastBroadcastMs = n.clock.MonotonicMs();
  EXPECT_EQ(NetWaitMs(a.t), 1000u);
  EXPECT_LE(IdleWaitMs(a.t), 1000u);
  n.Run(1001);
  EXPECT_EQ(Lines(a), std::vector<uint8_t>{0});
}

// A peer killed without a leave (its task simply stops) goes from every table after 15
// silent seconds, with the redraw of a leave; the quiet but living ones stay. A newcomer
// afterwards sees and is seen by every line.
TEST(ChatPresence, AKilledPeerIsRemovedEverywhereAndANewcomerSeesTheSame) {
  ChatNet n;
  std::vector<ChatLine*> lines;
  for (int line = 1; line <= 6; ++line)
    lines.push_back(&n.Add(static_cast<int16_t>(line), "User " + std::to_string(line)));
  ChatLine& newcomer = n.Add(8, "Spaet Dazu");
  for (ChatLine* l : lines) {
    n.Join(*l);
    n.Run(5);
  }
  RemovePages(n);
  for (ChatLine* l : lines) l->Type("Text von " + std::to_string(l->t.LineNumber));
  n.Run(100);
  RunCoarse(n, 30000);  // everyone quiet for 30 s: nobody goes
  for (ChatLine* l : lines) ASSERT_EQ(l->t.net.Tasks.TaskCount(), 6) << l->t.LineNumber;
  lines[2]->started = false;  // line 3 is killed: no leave, no more messages
  const uint64_t killed = n.clock.MonotonicMs();
  std::vector<ChatLine*> alive = {lines[0], lines[1], lines[3], lines[4], lines[5]};
  ASSERT_TRUE(n.RunUntil(
      [&] {
        for (ChatLine* l : alive)
          if (l->t.net.Tasks.Find(3) != 0) return false;
        return true;
      },
      kSilenceLimitMs + 1000));
  EXPECT_GE(n.clock.MonotonicMs() - killed, kSilenceLimitMs - kPresenceIntervalMs);
  n.Run(20);
  ExpectAllAgree(alive);
  for (ChatLine* l : alive) {
    // The redraw of a leave: the plain heading, without "ESC".
    EXPECT_NE(l->At(1, 1, 3), "ESC") << l->t.LineNumber;
  }
  n.Join(newcomer);
  n.Run(100);
  alive.push_back(&newcomer);
  for (ChatLine* l : alive) EXPECT_EQ(l->t.net.Tasks.TaskCount(), 6) << l->t.LineNumber;
  ExpectAllAgree(alive);
  newcomer.Type("Hallo");
  n.Run(50);
  for (ChatLine* l : alive) EXPECT_EQ(l->Window(8).Text(1), "Hallo") << l->t.LineNumber;
}

// A line that loses datagrams for a while (its keys from others, a join, the requests of the
// joiner's fetch) has every window equal to every other line's again once the presences of
// the quiet participants have come round.
TEST(ChatPresence, LostDatagramsAreMendedByThePresences) {
  ChatNet n;
  ChatLine& a = n.Add(1, "Anna Eins");
  ChatLine& b = n.Add(2, "Bert Zwei");
  ChatLine& c = n.Add(3, "Cora Drei");
  ChatLine& d = n.Add(4, "Dora Vier");
  for (ChatLine* l : {&a, &b, &c}) {
    n.Join(*l);
    n.Run(5);
  }
  a.Type("Vorher\r");
  c.Type("Drei");
  n.Run(100);
  c.ipx.SetDropIncoming(true);
  a.Type("verloren auf Line drei\rund noch mehr");
  b.Type("auch weg");
  n.Run(200);
  n.Join(d);  // c neither hears the join nor answers the fetch
  RemovePages(n);
  d.Type("neu");
  n.Run(300);
  c.ipx.SetDropIncoming(false);
  EXPECT_GT(c.ipx.Dropped(), 0u);
  EXPECT_EQ(c.t.net.Tasks.Find(4), 0);
  RunCoarse(n, 2 * kPresenceIntervalMs);
  ExpectAllAgree({&a, &b, &c, &d});
  EXPECT_EQ(c.Window(1).Text(2), "verloren auf Line drei");
  EXPECT_EQ(d.Window(3).Text(1), "Drei");
}

// A presence claiming a participant's line from another door start counts for nothing: the
// silent participant still goes when its 15 s are up, and no window is fetched for it.
TEST(ChatPresence, APresenceFromAnotherStartKeepsNobody) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  n.Join(b);
  n.Run(20);
  b.started = false;
  Station forger(n);
  NodeMessage m = NodeMessage::Make(5, MsgPresence);
  m.SetData(1, 76);
  m.SetData(2, 9);
  m.SetDataText(9, "Otto Normal");
  const uint64_t sent = a.t.net.Sent;
  const uint64_t heard = a.t.net.Peers[5].heardMs;
  for (int i = 0; i < 5; ++i) {
    forger.Send(m);
    n.Run(5);
    EXPECT_TRUE(a.t.net.Refreshes.empty());
    RunCoarse(n, 2000);
  }
  EXPECT_EQ(a.t.net.Peers[5].heardMs, heard);
  ASSERT_TRUE(n.RunUntil([&] { return a.t.net.Tasks.Find(5) == 0; }, kSilenceLimitMs));
  EXPECT_GE(n.clock.MonotonicMs() - heard, kSilenceLimitMs);
  EXPECT_LE(n.clock.MonotonicMs() - heard, kSilenceLimitMs + 1);
  EXPECT_LE(a.t.net.Sent - sent, 4u);  // its own presences only
}

}  // namespace
}  // namespace qb
