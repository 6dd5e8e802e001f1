// Standalone operation between several tasks in one process: entering the door enters the
// chat (opened alone when none runs, joined when one does), with lines of a RemoteAccess BBS
// on the same network; no online list, no page or inter-node message files, no exit
// information written back.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat_rig.h"
#include "common/cp437.h"
#include "door/chat/chat.h"
#include "door/net/net.h"
#include "door/screens/keys.h"
#include "tools/mkbbs/fixture.h"

namespace qb {
namespace {

using qbt::ChatLine;
using qbt::ChatNet;

std::vector<uint8_t> Lines(const ChatLine& l) {
  std::vector<uint8_t> out;
  for (int pos = 1; pos <= l.t.net.Tasks.TaskCount(); ++pos) {
    TaskRecord r;
    if (!l.t.net.Tasks.GetTask(pos, r)) out.push_back(r.Line);
  }
  return out;
}

std::string Log(ChatNet& n, int line) {
  return n.dir.Read("LINE" + std::to_string(line) + ".LOG");
}

// Whether row `row` (1-based) of the task's screen starts a frame with `name`.
bool FrameTop(ChatLine& l, int row, const std::string& name) {
  return l.Screen().RowText(row - 1).starts_with("┌─"_cp + name + "─"_cp);
}

TEST(StandaloneChat, ALoneCallerOpensTheChatAndALaterOneJoins) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  a.t.config.SetChatTimeout(250);
  n.Start(a, true);
  // Nobody answered the query: the chat is opened alone all the same, with no online list.
  EXPECT_EQ(a.t.DoorState, FlagJoinChat);
  EXPECT_FALSE(a.t.ra.Online().Exists());
  ASSERT_TRUE(n.RunUntil([&] { return a.t.DoorState == Chatting; }));
  EXPECT_EQ(a.t.IdleLimit, 250);
  EXPECT_EQ(Lines(a), std::vector<uint8_t>{2});
  const TaskRecord own = a.Window(2);
  EXPECT_EQ(std::vector<int>({own.Left, own.Top, own.Right, own.Bottom}),
            std::vector<int>({1, 3, 79, 23}));
  EXPECT_TRUE(FrameTop(a, 3, "Erika Muster"));
  // Row 1 in its full form: ESC and the minutes.
  EXPECT_TRUE(a.Screen().RowText(0).starts_with("ESC"));
  EXPECT_NE(a.Screen().RowText(0).find("60 mins"), std::string::npos);
  // It waits: a while later it is still alone in the chat.
  n.Run(3000);
  EXPECT_EQ(a.t.DoorState, Chatting);

  n.Start(b, true);
  EXPECT_EQ(b.t.DoorState, FlagJoinChat);
  EXPECT_EQ(Lines(b), std::vector<uint8_t>{2});  // the answer of line 2
  ASSERT_TRUE(n.RunUntil([&] { return b.t.DoorState == Chatting; }));
  n.Run(20);
  for (ChatLine* l : {&a, &b}) {
    SCOPED_TRACE(l->t.LineNumber);
    EXPECT_EQ(Lines(*l), (std::vector<uint8_t>{2, 5}));
    EXPECT_TRUE(FrameTop(*l, 3, "Erika Muster"));
    EXPECT_TRUE(FrameTop(*l, 14, "Otto Normal"));
  }
  b.Type("Hallo Erika");
  n.Run(100);
  EXPECT_EQ(a.Window(5).Text(1), "Hallo Erika");
  EXPECT_EQ(a.Screen().RowText(14).substr(1, 11), "Hallo Erika");
}

TEST(StandaloneChat, ACallerLeavesAndEntersAgain) {
  ChatNet m;
  ChatLine& x = m.Add(2, "Erika Muster");
  ChatLine& y = m.Add(5, "Otto Normal");
  m.Start(x, true);
  m.Start(y, true);
  ASSERT_TRUE(m.RunUntil([&] { return x.t.DoorState == Chatting && y.t.DoorState == Chatting; }));
  m.Run(20);
  y.Type("\x1b");
  ASSERT_TRUE(m.RunUntil([&] { return y.t.Ended; }));
  m.Run(20);
  EXPECT_EQ(Lines(x), std::vector<uint8_t>{2});
  EXPECT_TRUE(FrameTop(x, 3, "Erika Muster"));
  // The caller enters the door again: a new task on the same line joins the running chat.
  ChatLine& again = m.Add(5, "Otto Normal");
  m.Start(again, true);
  EXPECT_EQ(again.t.DoorState, FlagJoinChat);
  ASSERT_TRUE(m.RunUntil([&] { return again.t.DoorState == Chatting; }));
  m.Run(20);
  EXPECT_EQ(Lines(x), (std::vector<uint8_t>{2, 5}));
  EXPECT_EQ(Lines(again), (std::vector<uint8_t>{2, 5}));
}

TEST(StandaloneChat, StandaloneAndRemoteAccessLinesChatTogether) {
  struct Case {
    const char* name;
    bool firstStandalone;  // the line that opens the chat
  };
  const Case cases[] = {{"standalone opens, RemoteAccess joins", true},
                        {"RemoteAccess opens, standalone joins", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatNet n;
    ChatLine& first = n.Add(2, "Erika Muster");
    ChatLine& second = n.Add(5, "Otto Normal");
    if (c.firstStandalone) {
      n.Start(first, true);
      ASSERT_TRUE(n.RunUntil([&] { return first.t.DoorState == Chatting; }));
    } else {
      n.Join(first);  // through the selection screen and the pages
      ASSERT_EQ(first.t.DoorState, Chatting);
    }
    n.Start(second, !c.firstStandalone);
    EXPECT_EQ(second.t.DoorState, FlagJoinChat);
    ASSERT_TRUE(n.RunUntil([&] { return second.t.DoorState == Chatting; }));
    n.Run(20);
    first.Type("moin");
    second.Type("hallo");
    n.Run(100);
    for (ChatLine* l : {&first, &second}) {
      SCOPED_TRACE(l->t.LineNumber);
      EXPECT_EQ(Lines(*l), (std::vector<uint8_t>{2, 5}));
      EXPECT_EQ(l->Window(2).Text(1), "moin");
      EXPECT_EQ(l->Window(5).Text(1), "hallo");
    }
  }
}

TEST(StandaloneChat, ASeventhCallerSeesTheNoTaskNotice) {
  ChatNet n;
  std::vector<ChatLine*> six;
  for (int line = 1; line <= 6; ++line)
    six.push_back(&n.Add(static_cast<int16_t>(line), "User " + std::to_string(line)));
  ChatLine& seventh = n.Add(9, "Zu Spaet");
  for (ChatLine* l : six) {
    n.Start(*l, true);
    ASSERT_TRUE(n.RunUntil([&] { return l->t.DoorState == Chatting; }));
    n.Run(5);
  }
  for (ChatLine* l : six) ASSERT_EQ(l->t.net.Tasks.TaskCount(), 6) << l->t.LineNumber;
  n.Start(seventh, true);
  ASSERT_EQ(seventh.t.DoorState, FlagJoinChat);
  const uint64_t sent = seventh.t.net.Sent;
  n.Run(10);
  EXPECT_EQ(seventh.t.DoorState, NoticeWaiting);
  EXPECT_EQ(seventh.t.net.Sent, sent);
  EXPECT_NE(Log(n, 9).find("Kein freier Task vorhanden..."), std::string::npos);
  for (ChatLine* l : six) EXPECT_EQ(Lines(*l).size(), 6u);
}

// A standalone line touches no file of a RemoteAccess BBS: a NODE<n>.RA in its directory is
// neither shown nor taken, and nothing is written back at the end; a RemoteAccess line beside
// it does both.
TEST(StandaloneChat, NoMessageFilesAndNothingWrittenBack) {
  ChatNet n;
  ChatLine& alone = n.Add(2, "Erika Muster");
  ChatLine& ra = n.Add(5, "Otto Normal");
  const std::string dir = n.dir.path();
  ASSERT_FALSE(fixture::AppendNodeMessage(dir, 2, {"Nachricht an Line 2"}));
  ASSERT_FALSE(fixture::AppendNodeMessage(dir, 5, {"Nachricht an Line 5"}));
  n.Start(alone, true);
  n.Start(ra, false);
  ASSERT_TRUE(
      n.RunUntil([&] { return alone.t.DoorState == Chatting && ra.t.DoorState == Chatting; }));
  n.Run(12000);  // beyond the message box's 10-second poll
  EXPECT_FALSE(alone.t.MessageBoxShown);
  EXPECT_TRUE(std::filesystem::exists(dir + "/NODE2.RA"));
  EXPECT_TRUE(ra.t.MessageBoxShown);
  EXPECT_FALSE(std::filesystem::exists(dir + "/NODE5.RA"));

  alone.t.StartDirectory = dir + "/alone/";
  ra.t.StartDirectory = dir + "/ra/";
  // An empty EXITINFO.BBS in each start directory: the exit sequence writes the record into
  // an existing file only.
  for (const char* sub : {"/alone", "/ra"}) {
    std::filesystem::create_directory(dir + sub);
    ASSERT_FALSE(fixture::WriteFile(dir + sub + "/EXITINFO.BBS", std::string()));
  }
  alone.console.PushChar(27);
  ra.console.PushChar(27);
  ASSERT_TRUE(n.RunUntil([&] { return alone.t.Ended && ra.t.Ended; }));
  EXPECT_EQ(std::filesystem::file_size(dir + "/alone/EXITINFO.BBS"), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir + "/ra/EXITINFO.BBS"), ExitInfo::kSize);
}

}  // namespace
}  // namespace qb
