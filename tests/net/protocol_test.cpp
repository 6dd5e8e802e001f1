// The node protocol between several tasks in one process over the in-process network.
#include <gtest/gtest.h>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/net/net.h"
#include "door/screens/keys.h"
#include "ipx/blocks.h"

namespace qb {
namespace {

using qbt::ChatLine;
using qbt::ChatNet;

std::string Log(ChatNet& n, int line) {
  return n.dir.Read("LINE" + std::to_string(line) + ".LOG");
}

// Walks positions 1 to TaskCount; GetTask returns false when it has filled the record. The order
// of the table is kept, so a comparison with {2, 3, 5} also shows that a line joining last is
// placed by its number and not at the end.
std::vector<uint8_t> Lines(const ChatLine& l) {
  std::vector<uint8_t> out;
  for (int pos = 1; pos <= l.t.net.Tasks.TaskCount(); ++pos) {
    TaskRecord r;
    if (!l.t.net.Tasks.GetTask(pos, r)) out.push_back(r.Line);
  }
  return out;
}

// A raw station on the same network, for messages no door would send.
struct RawStation {
  // The socket number is copied to a local because OpenSocket takes it by reference. The check is
  // an EXPECT since the fatal ASSERT form returns from its function and cannot stand in a
  // constructor.
  explicit RawStation(ChatNet& n) : ipx(n.network) {
    uint16_t socket = DoorSocket;
    EXPECT_EQ(ipx.OpenSocket(socket, false), 0);
  }
  // Sends the message as it stands, past the door's own send path, so the sender line, type and
  // data are whatever the test chose, even a line that another task in the rig already uses.
  void Broadcast(const NodeMessage& m) {
    IpxBlock b;
    const auto& bytes = m.bytes();
    qbt::PrepareSend(b, ipx::kBroadcastNode,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ipx.Send(b);
  }
  InProcessIpx ipx;
};

TEST(Protocol, AQueryIsAnsweredOnlyByTasksInTheChat) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  // With nobody in the chat to answer, the start-up query leads to the selection screen. The same
  // query leads to FlagJoinChat once one task is chatting, so the state after Start tells whether
  // a reply came.
  n.Start(a);
  ASSERT_EQ(a.t.DoorState, FlagSelectionStart);
  n.Run(5);
  ASSERT_EQ(a.t.DoorState, Selecting);
  // A task on the selection screen does not answer.
  n.Start(b);
  EXPECT_EQ(b.t.DoorState, FlagSelectionStart);
  EXPECT_EQ(b.t.net.Tasks.TaskCount(), 0);
}

TEST(Protocol, JoiningTaskFindsTheChatAndEveryTableAgrees) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  ChatLine& c = n.Add(3, "Hans Meier");
  n.Join(a);
  ASSERT_EQ(a.t.DoorState, Chatting);
  n.Start(b);
  EXPECT_EQ(b.t.DoorState, FlagJoinChat);
  ASSERT_EQ(Lines(b), std::vector<uint8_t>{2});
  EXPECT_EQ(b.Window(2).Name, "Erika Muster");
  ASSERT_TRUE(n.RunUntil([&] { return b.t.DoorState == Chatting; }));
  n.Run(20);
  EXPECT_EQ(Lines(a), (std::vector<uint8_t>{2, 5}));
  EXPECT_EQ(Lines(b), (std::vector<uint8_t>{2, 5}));
  n.Join(c);
  n.Run(20);
  for (ChatLine* l : {&a, &b, &c}) {
    SCOPED_TRACE(l->t.LineNumber);
    EXPECT_EQ(Lines(*l), (std::vector<uint8_t>{2, 3, 5}));
    EXPECT_EQ(l->Window(3).Name, "Hans Meier");
  }
}

TEST(Protocol, TaskOfALineAlreadyInTheChatRefuses) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& again = n.Add(2, "Erika Muster");
  n.Join(a);
  n.Start(again);
  EXPECT_TRUE(again.t.Ended);
  const std::string log = Log(n, 2);
  EXPECT_NE(log.find("Task ist schon aktiv..."), std::string::npos) << log;
  // The running task is untouched: it got no leave message.
  n.Run(10);
  EXPECT_EQ(a.t.DoorState, Chatting);
  EXPECT_EQ(Lines(a), std::vector<uint8_t>{2});
}

TEST(Protocol, ALoneEscEndsOnlyItsOwnTaskAndTheOthersSeeItLeave) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  n.Join(b);
  n.Run(20);
  // A single ESC may be the start of a cursor key, so the caller's key decoder holds it until six
  // ticks of silence have passed. The end therefore comes after a delay, and the rounds below
  // allow 2000 ms for it.
  b.Type("\x1b");
  ASSERT_TRUE(n.RunUntil([&] { return b.t.Ended; }, 2000));
  n.Run(20);
  EXPECT_EQ(a.t.DoorState, Chatting);
  EXPECT_EQ(Lines(a), std::vector<uint8_t>{2});
  EXPECT_FALSE(b.t.LocalAbort);
}

TEST(Protocol, AltXEndsEveryTaskWithTheSysopNotice) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  ChatLine& c = n.Add(7, "Hans Meier");
  n.Join(a);
  n.Join(b);
  n.Start(c);  // c waits on the selection screen
  n.Run(20);
  // The key goes to a's local console, not to its caller's line. The other two learn of it from
  // the network, c even though it never joined, and b's LocalAbort shows that the receiver takes
  // over the sender's reason for ending.
  a.console.PushScan(scan::AltX);
  ASSERT_TRUE(n.RunUntil([&] { return a.t.Ended && b.t.Ended && c.t.Ended; }, 5000));
  for (int line : {2, 5, 7}) {
    SCOPED_TRACE(line);
    EXPECT_NE(Log(n, line).find("Lokaler Abbruch durch SysOp..."), std::string::npos);
  }
  EXPECT_TRUE(b.t.LocalAbort);
}

TEST(Protocol, ASeventhTaskSeesTheNoTaskNoticeAndSendsNoJoin) {
  ChatNet n;
  std::vector<ChatLine*> six;
  for (int line = 1; line <= 6; ++line)
    six.push_back(&n.Add(static_cast<int16_t>(line), "User " + std::to_string(line)));
  ChatLine& seventh = n.Add(9, "Zu Spaet");
  // The tasks join one after another with five milliseconds of rounds between, so each join can
  // reach the tasks already chatting before the next query goes out. The assertion after the loop
  // makes sure that the six tables are full before the seventh task starts.
  for (ChatLine* l : six) {
    n.Join(*l);
    n.Run(5);
  }
  for (ChatLine* l : six) ASSERT_EQ(l->t.net.Tasks.TaskCount(), 6) << l->t.LineNumber;
  n.Start(seventh);
  ASSERT_EQ(seventh.t.DoorState, FlagJoinChat);
  // Taken after Start, because the start-up query has already counted. From here a task that finds
  // six entries must go to the notice without sending.
  const uint64_t sent = seventh.t.net.Sent;
  n.Run(10);
  EXPECT_EQ(seventh.t.DoorState, NoticeWaiting);
  EXPECT_EQ(seventh.t.net.Sent, sent);  // neither join nor window requests
  EXPECT_NE(Log(n, 9).find("Kein freier Task vorhanden..."), std::string::npos);
  for (ChatLine* l : six) EXPECT_EQ(Lines(*l).size(), 6u);
}

TEST(Protocol, ATaskOutsideTheChatKeepsItsTableButDoesNotDraw) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Start(b);
  n.Run(5);
  ASSERT_EQ(b.t.DoorState, Selecting);
  const std::string row5 = b.Screen().RowText(4);
  // The row text covers the place where a window would appear; the version also catches drawing
  // elsewhere on the screen. Both are taken before a joins, so the join and the typed keys are
  // covered alike.
  const uint64_t version = b.Screen().Version();
  n.Join(a);
  n.Run(20);
  EXPECT_EQ(Lines(b), std::vector<uint8_t>{2});
  a.Type("Hallo");
  n.Run(50);
  EXPECT_EQ(b.Screen().RowText(4), row5);
  EXPECT_EQ(b.Screen().Version(), version);
}

TEST(Protocol, MessagesNoDoorWouldSendChangeNothing) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  n.Join(b);
  n.Run(20);
  RawStation raw(n);
  // Taken once, before the loop, because the cases share one rig: a change left behind by one case
  // would still show in the next. The send count is read anew for each case, so a reply is charged
  // to the message that caused it.
  const TaskRecord before = a.Window(5);
  struct Case {
    const char* name;
    uint8_t line;
    uint16_t type;
    std::string data;
  };
  const Case cases[] = {
      {"key of a line not in the table", 9, MsgChatKey, "x"},
      {"key longer than three bytes", 5, MsgChatKey, "abcd"},
      {"lone ESC of another line", 5, MsgChatKey, "\x1b"},
      {"type 8", 5, 8, "x"},
      {"join from the own line", 2, MsgJoin, "Fremd"},
      {"window request for index 20", 5, MsgWindowRequest, std::string("\x02\x14", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeMessage m = NodeMessage::Make(c.line, c.type);
    m.SetDataText(1, c.data);
    const uint64_t sent = a.t.net.Sent;
    raw.Broadcast(m);
    n.Run(5);
    EXPECT_EQ(a.t.DoorState, Chatting);
    EXPECT_EQ(Lines(a), (std::vector<uint8_t>{2, 5}));
    EXPECT_EQ(a.Window(5), before);
    EXPECT_EQ(a.t.net.Sent, sent);
  }
}

TEST(Protocol, MessagesTakenDuringTheStartUpQueryAreHandledAfterIt) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  n.Run(5);
  // While b collects answers, a third station announces itself and leaves again.
  RawStation raw(n);
  b.t.ra.Online().Create();
  bool injected = false;
  // Takes the place of the rig's wait hook while b queries: the first wait injects the join once,
  // and each wait then gives the other running tasks a pass so that a can reply. b is left out
  // because it is itself inside the wait, and a pass here would enter its loop a second time.
  n.clock.SetWaitHook(
      [&](uint32_t) {
        if (!injected && n.clock.MonotonicMs() > 0) {
          injected = true;
          NodeMessage join = NodeMessage::Make(7, MsgJoin);
          join.SetDataText(1, "Gast");
          raw.Broadcast(join);
        }
        for (auto& l : n.lines)
          if (l.get() != &b && l->Running()) LoopPass(l->t);
      },
      1);
  n.Start(b);
  // The hook refers to locals of this test that are destroyed before the rig, so it is removed as
  // soon as the query is over.
  n.clock.SetWaitHook({});
  ASSERT_TRUE(injected);
  EXPECT_EQ(b.t.DoorState, FlagJoinChat);
  EXPECT_EQ(b.t.net.Held.size(), 1u);
  EXPECT_EQ(Lines(b), std::vector<uint8_t>{2});
  ASSERT_TRUE(HandleMessage(b.t));
  EXPECT_EQ(Lines(b), (std::vector<uint8_t>{2, 7}));
}

TEST(Protocol, AJoinFromALineInTheTableStartsItsWindowAnew) {
  // Line 5's task vanished without a leave message (killed); a new task on line 5 joins.
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Join(a);
  n.Join(b);
  b.Type("alt");
  n.Run(30);
  ASSERT_EQ(a.Window(5).Text(1), "alt");
  RawStation raw(n);
  // The join carries the number of a line a already lists. The count of entries must stay at two,
  // while the name, the text and the cursor are replaced; "alt" was typed first so that there is
  // old text to lose.
  NodeMessage join = NodeMessage::Make(5, MsgJoin);
  join.SetDataText(1, "Olga Neu");
  raw.Broadcast(join);
  n.Run(5);
  EXPECT_EQ(Lines(a), (std::vector<uint8_t>{2, 5}));
  const TaskRecord w = a.Window(5);
  EXPECT_EQ(w.Name, "Olga Neu");
  EXPECT_EQ(w.Text(1), "");
  EXPECT_EQ(w.CursorColumn, 1);
  EXPECT_EQ(w.CursorRow, 1);
  // The redrawn window shows nothing of the old task.
  bool shown = false;
  for (int row = 1; row <= 23; ++row)
    shown = shown || a.At(1, row, 80).find("alt") != std::string::npos;
  EXPECT_FALSE(shown);
}

TEST(Protocol, AJoinerFetchesEveryWindowAndEveryScreenShowsTheSame) {
  qbt::ChatNet n;
  qbt::ChatLine& a = n.Add(2, "Erika Muster");
  qbt::ChatLine& b = n.Add(5, "Otto Normal");
  qbt::ChatLine& c = n.Add(3, "Hans Meier");
  n.Join(a);
  a.Type("Hallo\rWelt");
  n.Run(30);
  n.Join(b);
  b.Type("Tach");
  n.Run(30);
  n.Join(c);
  n.Run(30);
  // The text was typed before c joined, so c can have it only from the window replies. "Hallo" and
  // the return fill row 1, and the four letters of "Welt" leave the cursor on row 2 in column 5.
  const TaskRecord fetched = c.Window(2);
  EXPECT_EQ(fetched.Text(1), "Hallo");
  EXPECT_EQ(fetched.Text(2), "Welt");
  EXPECT_EQ(fetched.CursorRow, 2);
  EXPECT_EQ(fetched.CursorColumn, 5);
  EXPECT_EQ(c.Window(5).Text(1), "Tach");
  // Rows 3 to 23 agree on every line, characters and colours.
  for (int row = 3; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(a.Screen().RowText(row - 1), c.Screen().RowText(row - 1));
    EXPECT_EQ(b.Screen().RowText(row - 1), c.Screen().RowText(row - 1));
    // Colours are compared for 79 of the 80 columns; the last one is left out.
    for (int col = 0; col < 79; ++col)
      ASSERT_EQ(a.Screen().Attr(col, row - 1), c.Screen().Attr(col, row - 1)) << col;
  }
  // Keys typed now reach every copy of the window.
  c.Type("neu");
  n.Run(30);
  EXPECT_EQ(a.Window(3).Text(1), "neu");
  EXPECT_EQ(b.Window(3).Text(1), "neu");
}

TEST(Protocol, SixLinesTypingAtOnceKeepEveryWindowIdentical) {
  qbt::ChatNet n;
  std::vector<qbt::ChatLine*> lines;
  for (int line = 1; line <= 6; ++line)
    lines.push_back(&n.Add(static_cast<int16_t>(line), "User " + std::to_string(line)));
  for (qbt::ChatLine* l : lines) {
    n.Join(*l);
    n.Run(5);
  }
  std::string text;
  // Forty words, with a return after words 6, 13, 20, 27 and 34 and a space after the others: 270
  // characters per line. Fed to all six lines before the first round, they make keys of different
  // senders mix on the network.
  for (int i = 0; i < 40; ++i) text += "Wort" + std::to_string(i) + (i % 7 == 6 ? "\r" : " ");
  for (qbt::ChatLine* l : lines) l->Type(text);
  n.Run(3000);
  for (qbt::ChatLine* l : lines) {
    for (qbt::ChatLine* other : lines) {
      SCOPED_TRACE(std::to_string(l->t.LineNumber) + " seen on " +
                   std::to_string(other->t.LineNumber));
      // Compares whole records, so the cursor has to agree as well as the text. A key lost or
      // taken twice on one task would shift what follows it and show up here.
      EXPECT_EQ(other->Window(static_cast<uint8_t>(l->t.LineNumber)),
                l->Window(static_cast<uint8_t>(l->t.LineNumber)));
    }
  }
  for (int row = 3; row <= 23; ++row)
    EXPECT_EQ(lines[0]->Screen().RowText(row - 1), lines[5]->Screen().RowText(row - 1)) << row;
}

// What each message does to a task, in each state a task can be in when it arrives: table
// changes in every state, answers only from the chat, drawing only on the chat screen.
TEST(Protocol, EachMessageTypeInEachTaskState) {
  // The values index both the four effects of a case and stateNames, so the three orders must stay
  // the same. The underscores keep the first two names apart from the door states Selecting and
  // Chatting.
  enum State { Selecting_, Chatting_, BoxShown, Notice };
  struct Effect {
    bool sends, tableChanges, draws, ends;
  };
  struct Case {
    const char* name;
    uint16_t type;
    std::string data;
    Effect in[4];  // by State
  };
  const Effect none{false, false, false, false};
  const Effect answers{true, false, false, false};
  const Effect records{false, true, false, false};
  const Effect recordsAndDraws{false, true, true, false};
  const Effect ends{true, false, false, true};  // its exit sequence sends the leave message
  // A message box leaves DoorState at Chatting. The task therefore still answers queries and
  // window requests as in the second column, and still records joins and keys, but no longer draws
  // them.
  const Case cases[] = {
      {"query", MsgQuery, "", {none, answers, answers, none}},
      {"join", MsgJoin, "Neu", {records, recordsAndDraws, records, records}},
      {"leave", MsgLeave, "", {records, recordsAndDraws, records, records}},
      {"end all", MsgEndAll, "", {ends, ends, ends, ends}},
      {"chat key", MsgChatKey, "x", {records, recordsAndDraws, records, records}},
      {"window request for the own line",
       MsgWindowRequest,
       std::string("\x02\x00", 2),
       {none, answers, answers, none}},
      {"query reply", MsgQueryReply, "Fremd", {none, none, none, none}},
      {"window reply", MsgWindowReply, "x", {none, none, none, none}},
      {"type 8", 8, "x", {none, none, none, none}},
  };
  const char* const stateNames[] = {"selecting", "chatting", "message box", "notice"};
  for (const Case& c : cases) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string(c.name) + " while " + stateNames[s]);
      ChatNet n;
      ChatLine& a = n.Add(2, "Erika Muster");
      // With no other user online the start-up stops at a notice instead of the selection screen.
      // Leaving this line out is what brings the task into the Notice state.
      if (s != Notice) n.Add(7, "Nie Gestartet");  // someone online, never started
      RawStation raw(n);
      if (s == Chatting_ || s == BoxShown)
        n.Join(a);
      else
        n.Start(a);
      n.Run(5);
      // The raw station on line 5 is a participant already.
      NodeMessage join = NodeMessage::Make(5, MsgJoin);
      join.SetDataText(1, "Peer");
      raw.Broadcast(join);
      n.Run(5);
      ASSERT_EQ(a.t.net.Tasks.Find(5) != 0, true);
      if (s == BoxShown) a.t.MessageBoxShown = true;
      const uint32_t state = a.t.DoorState;
      ASSERT_EQ(state, s == Selecting_ ? Selecting : s == Notice ? NoticeWaiting : Chatting);
      // A copy of the table, taken after the raw station's join, so that the join itself does not
      // count as a change.
      const TaskTable table = a.t.net.Tasks;
      const uint64_t sent = a.t.net.Sent;
      const uint64_t version = a.Screen().Version();
      // A join has to come from a line not yet listed to add an entry, hence 6. The other types
      // come from 5, because a leave or a key from an unknown line would change nothing.
      NodeMessage m = NodeMessage::Make(c.type == MsgJoin ? 6 : 5, c.type);
      m.SetDataText(1, c.data);
      if (c.type == MsgWindowRequest) m.SetData(2, 0);
      raw.Broadcast(m);
      // One round only: the effect must come in the pass that takes the message, and later passes
      // could add sends or drawing of their own.
      n.Round();
      const Effect& e = c.in[s];
      EXPECT_EQ(a.t.net.Sent > sent, e.sends);
      EXPECT_EQ(!(a.t.net.Tasks == table), e.tableChanges);
      EXPECT_EQ(a.t.DoorState == FlagEnd || a.t.Ended, e.ends);
      // An ending task runs its exit sequence, so its screen and state are not compared;
      // LocalAbort is checked instead.
      if (!e.ends) {
        EXPECT_EQ(a.Screen().Version() != version, e.draws);
        EXPECT_EQ(a.t.DoorState, state);
      } else {
        EXPECT_TRUE(a.t.LocalAbort);
      }
    }
  }
}

}  // namespace
}  // namespace qb
