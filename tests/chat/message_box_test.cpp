#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chat_rig.h"
#include "common/cp437.h"
#include "door/chat/chat.h"
#include "door/screens/text.h"
#include "door/task.h"

using qb::operator""_cp;

namespace {

using qb::TaskRecord;
using qbt::ChatRig;

const std::string kCode = "\x0B]";

TEST(PromptCodes, ReplacedInOnePass) {
  struct Case {
    std::string line, expected;
  } cases[] = {
      {kCode + "497 Hans Muster " + kCode + "496 3",
       "***-NACHRICHT-*** von Hans Muster auf Line 3"},
      {kCode + "258", "ENTER um fortzufahren..."},
      {"x" + kCode + "123y", "x123y"},
      {"a" + kCode + "12Xb", "ab"},
      {"a" + kCode + "49", "a"},  // cut short by the line's end
      {"a" + kCode, "a"},
      {"a\x0B"
       "b]497",
       "a\x0B"
       "b]497"},  // not a code: Ctrl-K must be followed by "]"
      {"\x0B" + kCode + "007",
       "\x0B"
       "007"},
      {kCode + kCode + "497", "97"},  // the first code's "digits" are "\x0B]4"
  };
  for (const Case& c : cases) {
    ChatRig r;
    EXPECT_EQ(r.t.texts.EntryTextOf(12), "***-NACHRICHT-*** von");
    EXPECT_EQ(qb::ReplacePromptCodes(r.t, c.line), c.expected) << qbt::Dump(c.line);
  }
}

// A text that holds a code itself is put in once and not looked at again; the result is cut
// to 255 characters.
TEST(PromptCodes, ReplacementsAreNotScannedAgain) {
  ChatRig r;
  qb::TextEntry e;
  ASSERT_FALSE(r.t.texts.Get(12, e));
  e.SetEntryText(kCode + "497" + std::string(60, 'z'));
  ASSERT_FALSE(r.t.texts.Put(12, e));
  EXPECT_EQ(qb::ReplacePromptCodes(r.t, kCode + "497!"),
            kCode + "497" + std::string(60, 'z') + "!");
  std::string many;
  for (int i = 0; i < 30; ++i) many += kCode + "497";
  const std::string out = qb::ReplacePromptCodes(r.t, many);
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out.substr(0, 68), kCode + "497" + std::string(60, 'z') + kCode + "4");
}

// A caller on line 2 in the chat with a peer on line 4; "hi" in the own window.
struct InChat : ChatRig {
  explicit InChat(bool remote = false) : ChatRig(qb::TerminalMode::Avatar, remote, 2) {
    qb::OpenChatScreen(t);
    AddPeer(4, "Peer");
    qb::RedrawChatScreen(t, qb::ChatChange::Joined);
    Type(2, "hi");
  }
  void Message(const std::string& bytes) { dir.Write("NODE2.RA", bytes); }
  bool FileThere() { return std::filesystem::exists(dir.File("NODE2.RA")); }
  void Poll(uint16_t seconds) {
    t.MessagePollSeconds = seconds;
    qb::NodeMessages(t);
  }
};

const std::string kPage = "\r\n\r\n" + kCode + "497 Erika Muster " + kCode + "496 5\r\n\r\n" +
                          "User w\x81nscht einen Chat...\r\n" + "\r\n" + kCode + "258\x01";

TEST(MessageBox, ShownAfterTenPollSeconds) {
  InChat r;
  r.Message(kPage);
  r.Poll(9);
  EXPECT_FALSE(r.t.MessageBoxShown);
  EXPECT_TRUE(r.FileThere());
  r.Poll(10);
  ASSERT_TRUE(r.t.MessageBoxShown);
  EXPECT_EQ(r.t.MessagePollSeconds, 0);
  EXPECT_FALSE(r.FileThere());  // the only message was taken; the empty file is gone
  EXPECT_EQ(qbt::SnapshotText(r.Screen(), 4, 8),
            "|│    ╔══════════════════════════════════════════════════════════════════╗     │ |\n"
            "|│    ║                                                                  ║     │ |\n"
            "|│    ║                                                                  ║     │ |\n"
            "|│    ║ ***-NACHRICHT-*** von Erika Muster auf Line 5                    ║     │ |\n"
            "|│    ║                                                                  ║     │ |\n");
  EXPECT_EQ(r.At(6, 20, 68), "╚"_cp + std::string(66, '\xCD') + "╝"_cp);
  EXPECT_EQ(r.At(7, 12, 66), qb::FillTo(" ENTER um fortzufahren...", 66));
  EXPECT_EQ(r.Screen().Attr(5, 4), 0x4E);   // frame
  EXPECT_EQ(r.Screen().Attr(6, 8), 0x4F);   // text
  EXPECT_EQ(r.Screen().Attr(72, 8), 0x4E);  // right edge
  EXPECT_EQ(r.At(7, 10, 27), " User w\x81nscht einen Chat...");
}

TEST(MessageBox, LinesAreCutFilledAndWithoutControlBytes) {
  InChat r;
  r.Message(std::string(70, 'x') +
            "\r\nab\x07\x1B[2J\x7F"
            "c\r\n" +
            kCode + "123\x01");
  r.Poll(10);
  ASSERT_TRUE(r.t.MessageBoxShown);
  EXPECT_EQ(r.At(6, 6, 68), "║ "_cp + std::string(64, 'x') + " ║"_cp);
  EXPECT_EQ(r.At(6, 7, 68), "║ "_cp + qb::FillTo("ab[2Jc", 64) + " ║"_cp);
  EXPECT_EQ(r.At(6, 8, 68), "║ "_cp + qb::FillTo("123", 64) + " ║"_cp);
  EXPECT_EQ(r.At(6, 19, 68), "║"_cp + std::string(66, ' ') + "║"_cp);
}

TEST(MessageBox, CrShowsTheNextMessageOrClosesTheBox) {
  InChat r;
  r.Message("first\x01second\x01");
  r.Poll(10);
  ASSERT_TRUE(r.t.MessageBoxShown);
  EXPECT_EQ(r.At(8, 6, 5), "first");

  // Letters are dropped while the box is shown; the own window is not typed into.
  const TaskRecord own = r.Record(2);
  r.t.LocalKeys = "ab";
  r.t.CallerKeys = "cd";
  r.Poll(50);
  r.Poll(0);
  EXPECT_EQ(r.t.LocalKeys, "");
  EXPECT_EQ(r.t.CallerKeys, "");
  EXPECT_EQ(r.t.MessagePollSeconds, 0);
  EXPECT_TRUE(r.t.MessageBoxShown);
  EXPECT_EQ(r.Record(2), own);

  // Another participant's keys change its record but draw nothing.
  const std::string box = qbt::SnapshotText(r.Screen());
  r.Type(4, "peer");
  EXPECT_EQ(qbt::SnapshotText(r.Screen()), box);

  r.t.CallerKeys = "\r";
  qb::NodeMessages(r.t);
  EXPECT_TRUE(r.t.MessageBoxShown);
  EXPECT_EQ(r.At(8, 6, 6), "second");
  EXPECT_FALSE(r.FileThere());

  r.t.LocalKeys = "\r";
  qb::NodeMessages(r.t);
  EXPECT_FALSE(r.t.MessageBoxShown);
  EXPECT_EQ(r.Record(2), own);  // the CR that closed the box was not applied
  r.ExpectAllShownAsStored();
  EXPECT_EQ(r.Record(4).Text(1), "peer");
  // The windows are back as they were, with the peer's text: the screen of a task that saw
  // no message.
  InChat plain;
  plain.Type(4, "peer");
  EXPECT_EQ(qbt::SnapshotText(r.Screen(), 0, 22), qbt::SnapshotText(plain.Screen(), 0, 22));
  EXPECT_EQ(r.Cursor(), std::make_pair(4, 4));  // behind "hi" in the upper window
}

TEST(MessageBox, ClosingDiscardsWhatTheCallerSent) {
  InChat r(true);
  r.Message("only\x01");
  r.Poll(10);
  ASSERT_TRUE(r.t.MessageBoxShown);
  r.t.CallerKeys = "\r";
  r.fossil.Feed("typed meanwhile");
  qb::NodeMessages(r.t);
  EXPECT_FALSE(r.t.MessageBoxShown);
  EXPECT_EQ(r.fossil.Pending(), 0u);
}

TEST(MessageBox, JoinWhileShownOnlyLaysOut) {
  InChat r;
  r.Message("only\x01");
  r.Poll(10);
  const std::string box = qbt::SnapshotText(r.Screen());
  r.AddPeer(7, "Third");
  qb::RedrawChatScreen(r.t, qb::ChatChange::Joined);
  EXPECT_EQ(qbt::SnapshotText(r.Screen()), box);
  EXPECT_EQ(r.Record(7).Top, 17);
  r.t.LocalKeys = "\r";
  qb::NodeMessages(r.t);
  r.ExpectAllShownAsStored();
  EXPECT_EQ(r.At(1, 17, 8), "┌─Third─"_cp);
}

TEST(MessageBox, NeverInLocalOperation) {
  ChatRig r(qb::TerminalMode::Avatar, false, 0);
  qb::OpenChatScreen(r.t);
  r.dir.Write("NODE0.RA", "hello\x01");
  r.t.MessagePollSeconds = 65535;
  qb::NodeMessages(r.t);
  EXPECT_FALSE(r.t.MessageBoxShown);
  EXPECT_EQ(r.dir.Read("NODE0.RA"), "hello\x01");
}

}  // namespace
