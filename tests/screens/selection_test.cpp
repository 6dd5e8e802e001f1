#include <gtest/gtest.h>

#include <string>

#include "common/cp437.h"
#include "door/core/main_loop.h"
#include "door/screens/keys.h"
#include "door/screens/screens.h"
#include "door/screens/text.h"
#include "golden.h"
#include "task_rig.h"

using qb::operator""_cp;

namespace {

using qb::TerminalMode;
using qbt::TaskRig;

void ShowSelection(TaskRig& r) {
  qb::DrawSelectionScreen(r.t);
  qb::BuildNotifyList(r.t);
  qb::DrawNotifyList(r.t);
  qb::HighlightEntry(r.t);
}

void AddUsers(TaskRig& r, int n) {
  for (int i = 1; i <= n; ++i) r.AddUser("User " + std::to_string(i), static_cast<uint8_t>(i + 2));
}

std::string Snapshot(TaskRig& r) {
  return qbt::SnapshotText(r.Screen()) + qbt::SnapshotAttrs(r.Screen());
}

TEST(SelectionScreen, WholeScreenWithOneUser) {
  TaskRig r(TerminalMode::Avatar, false);
  qb::PutU16(r.t.ra.Exit().bytes(), qb::ExitInfo::kMinutesLeft, 45);
  r.AddUser("Hans Muster", 5);
  ShowSelection(r);
  qbt::ExpectGolden("selection_one_user.txt", Snapshot(r));
}

TEST(SelectionScreen, WholeScreenWithTwentySixUsers) {
  TaskRig r(TerminalMode::Ansi, true);
  AddUsers(r, 26);
  ShowSelection(r);
  qbt::ExpectGolden("selection_26_users.txt", Snapshot(r));
}

TEST(SelectionScreen, EntryPositions) {
  struct Pos {
    int entry, column, row;
  };
  struct Case {
    int users;
    std::vector<Pos> pos;
  } cases[] = {
      {1, {{1, 3, 6}, {2, 3, 7}, {3, 3, 8}}},
      {13, {{1, 3, 6}, {13, 3, 18}, {14, 3, 19}, {15, 42, 6}}},
      {14, {{14, 3, 19}, {15, 42, 6}, {16, 42, 7}}},
      {26, {{1, 3, 6}, {14, 3, 19}, {15, 42, 6}, {26, 42, 17}, {27, 42, 18}, {28, 42, 19}}},
      {30, {{26, 42, 17}, {27, 42, 18}, {28, 42, 19}}},
  };
  for (const Case& c : cases) {
    TaskRig r(TerminalMode::Avatar, false);
    AddUsers(r, c.users);
    ShowSelection(r);
    const qb::NotifyList& list = r.t.screens.notify;
    ASSERT_EQ(list.entryCount, std::min(c.users, 26) + 2) << c.users << " users";
    for (const Pos& p : c.pos) {
      const qb::NotifyEntry& e = list.Entry(p.entry);
      EXPECT_EQ(e.column, p.column) << c.users << " users, entry " << p.entry;
      EXPECT_EQ(e.row, p.row) << c.users << " users, entry " << p.entry;
      EXPECT_EQ(r.At(p.column, p.row, 36), e.label) << c.users << " users, entry " << p.entry;
    }
    // The highlight starts on START, with its hint in row 23.
    EXPECT_EQ(list.cursorEntry, list.entryCount - 1) << c.users;
    const qb::NotifyEntry& start = list.Entry(list.cursorEntry);
    EXPECT_EQ(r.At(start.column, start.row, 36), qb::CentreText("START", 36));
    EXPECT_EQ(r.Screen().Attr(start.column - 1, start.row - 1), 0x1E) << c.users;
    EXPECT_EQ(r.At(1, 23, 79), qb::CentreText(r.t.texts.EntryTextOf(7), 79));
  }
}

TEST(SelectionScreen, Heading) {
  struct Case {
    int16_t line;
    uint16_t minutes;
    qb::HeadingForm form;
    std::string end;  // the row's last characters up to column 79
  } cases[] = {
      {2, 45, qb::HeadingForm::Full, " 45 mins"},
      {2, 65535, qb::HeadingForm::Full, " 65535 mins"},
      {2, 9, qb::HeadingForm::Full, "        9 mins"},
      {0, 0, qb::HeadingForm::Full, "        0 mins"},
      {2, 45, qb::HeadingForm::Plain, "        "},
  };
  for (const Case& c : cases) {
    TaskRig r(TerminalMode::Avatar, false, c.line);
    qb::PutU16(r.t.ra.Exit().bytes(), qb::ExitInfo::kMinutesLeft, c.minutes);
    qb::DrawHeading(r.t, c.form);
    std::string row1 = r.Screen().RowText(0);
    EXPECT_EQ(row1.substr(79 - c.end.size(), c.end.size()), c.end) << c.minutes;
    EXPECT_EQ(row1[79], ' ');
    EXPECT_EQ(row1.substr(0, 3), c.form == qb::HeadingForm::Full ? "ESC" : "   ");
    EXPECT_NE(row1.find("QUIRLBOTE"), std::string::npos);
    EXPECT_NE(row1.find("v1.00"), std::string::npos);
    EXPECT_EQ(r.Screen().RowText(1), std::string(80, ' '));
    EXPECT_EQ(r.Screen().Attr(0, 0), 0x1B);
    EXPECT_EQ(r.Screen().Attr(78, 1), 0x1B);
    EXPECT_EQ(r.Screen().WhereY(), 3);
    EXPECT_EQ(r.Screen().WhereX(), 1);
  }
}

TEST(SelectionScreen, WorkAreaWithBlackForegroundIsWhite) {
  TaskRig r(TerminalMode::Avatar, false);
  r.AddUser("A", 3);
  ShowSelection(r);
  EXPECT_EQ(r.Screen().Attr(0, 2), 0x7F);  // palette 70h
  EXPECT_EQ(r.Screen().Attr(40, 21), 0x7F);
  EXPECT_FALSE(r.t.palette.Put(1, qb::PaletteEntry(1, 0x35, "")));
  ShowSelection(r);
  EXPECT_EQ(r.Screen().Attr(0, 2), 0x35);
}

// The caller's screen is drawn by the same steps: the output starts with the clear in
// element 3's colours, then the heading in element 2's.
TEST(SelectionScreen, CallerBytes) {
  TaskRig r(TerminalMode::Avatar, true);
  r.AddUser("A", 3);
  ShowSelection(r);
  const std::string sent = r.fossil.Sent();
  EXPECT_EQ(qbt::Dump(sent.substr(0, 7)), qbt::Dump("\x16\x01\x07\x0c\x16\x01\x1b"));
  EXPECT_NE(sent.find("\x16\x08\x15\x03"), std::string::npos);  // legend at column 3, row 21
  // The status rows never reach the caller.
  EXPECT_EQ(sent.find("(F9)=Help"), std::string::npos);
  EXPECT_EQ(sent.find("(Node"), std::string::npos);
}

// ---- Keys ----

struct Keys : ::testing::Test {
  Keys() : r(TerminalMode::Ansi, true) {
    AddUsers(r, 3);
    ShowSelection(r);
    r.t.DoorState = qb::Selecting;
  }
  // Hands `bytes` to the caller's buffer as if they had just been received and runs a pass.
  void Caller(std::string_view bytes, uint16_t ticks = 0) {
    r.t.CallerKeys += bytes;
    r.t.CallerIdleTicks = ticks;
    qb::SelectionKeys(r.t);
  }
  int Cursor() const { return r.t.screens.notify.cursorEntry; }
  uint8_t AttrOf(int entry) {
    const auto& e = r.t.screens.notify.Entry(entry);
    return r.Screen().Attr(e.column - 1, e.row - 1);
  }
  TaskRig r;
};

TEST_F(Keys, UpAndDownWrapAround) {
  EXPECT_EQ(Cursor(), 4);  // START
  Caller("\x1b[B");
  EXPECT_EQ(Cursor(), 5);  // ABBRUCH
  EXPECT_EQ(AttrOf(4), 0x3F);
  EXPECT_EQ(AttrOf(5), 0x1E);
  Caller("\x1b[B");
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(AttrOf(5), 0x3F);
  EXPECT_EQ(AttrOf(1), 0x5E);
  Caller("\x1b[A");
  EXPECT_EQ(Cursor(), 5);
  Caller("\xe0H");
  EXPECT_EQ(Cursor(), 4);
  r.t.LocalKeys = "\x1b[A";
  qb::SelectionKeys(r.t);
  EXPECT_EQ(Cursor(), 3);
  EXPECT_EQ(r.t.DoorState, qb::Selecting);
}

TEST_F(Keys, EnterTogglesAUser) {
  Caller("\x1b[B\x1b[B");  // two passes needed: one key per pass
  EXPECT_EQ(Cursor(), 5);
  qb::SelectionKeys(r.t);
  EXPECT_EQ(Cursor(), 1);
  Caller("\r");
  EXPECT_FALSE(r.t.screens.notify.Entry(1).notify);
  EXPECT_EQ(AttrOf(1), 0x6C);  // highlighted, not marked
  Caller("\x1b[B");
  EXPECT_EQ(AttrOf(1), 0x4F);  // not marked
  EXPECT_EQ(AttrOf(2), 0x5E);
  Caller("\x1b[A");
  Caller("\r");
  EXPECT_TRUE(r.t.screens.notify.Entry(1).notify);
  EXPECT_EQ(AttrOf(1), 0x5E);
  Caller("\x1b[B");
  EXPECT_EQ(AttrOf(1), 0x2F);
  EXPECT_EQ(r.t.DoorState, qb::Selecting);
}

TEST_F(Keys, TheSameKeyFromBothSidesActsOnce) {
  r.t.LocalKeys = "\x1b[B";
  Caller("\x1b[B");
  EXPECT_EQ(Cursor(), 5);
  r.t.LocalKeys = "\x1b[A";
  Caller("\x1b[B");  // Up and Down in one pass
  EXPECT_EQ(Cursor(), 5);
}

TEST_F(Keys, StartAndAbort) {
  Caller("\r");
  EXPECT_EQ(r.t.DoorState, qb::FlagSendPages);
  r.t.DoorState = qb::Selecting;
  Caller("\x1b[B");
  r.t.LocalKeys = "\r";
  qb::SelectionKeys(r.t);
  EXPECT_EQ(r.t.DoorState, qb::FlagEnd);
}

TEST_F(Keys, EscWaitsForTheRestOfASequence) {
  Caller("\x1b", 0);
  EXPECT_EQ(r.t.DoorState, qb::Selecting);
  Caller("", 5);
  EXPECT_EQ(r.t.DoorState, qb::Selecting);
  Caller("[B", 0);
  EXPECT_EQ(Cursor(), 5);
  EXPECT_EQ(r.t.DoorState, qb::Selecting);
  Caller("\x1b", 0);
  Caller("", 6);
  EXPECT_EQ(r.t.DoorState, qb::FlagEnd);
}

// A lone ESC from one side and Enter from the other in the same pass: the ESC sets the end,
// then Enter still acts on the highlighted entry (START overrides the end, a user is toggled
// and the end stays).
TEST_F(Keys, EscAndEnterInOnePassBothAct) {
  struct Case {
    const char* what;
    int downs;  // Down keys before the pass, from START
    uint32_t state;
    bool firstMarked;
  } cases[] = {
      {"on START", 0, qb::FlagSendPages, true},
      {"on ABBRUCH", 1, qb::FlagEnd, true},
      {"on a user", 2, qb::FlagEnd, false},
  };
  for (const Case& c : cases) {
    TaskRig rig(TerminalMode::Ansi, true);
    AddUsers(rig, 3);
    ShowSelection(rig);
    rig.t.DoorState = qb::Selecting;
    for (int i = 0; i < c.downs; ++i) {
      rig.t.CallerKeys = "\x1b[B";
      qb::SelectionKeys(rig.t);
    }
    rig.t.LocalKeys = "\r";
    rig.t.CallerKeys = "\x1b";
    rig.t.CallerIdleTicks = qb::kEscWaitTicks;
    qb::SelectionKeys(rig.t);
    EXPECT_EQ(rig.t.DoorState, c.state) << c.what;
    EXPECT_EQ(rig.t.screens.notify.Entry(1).notify, c.firstMarked) << c.what;
  }
}

TEST_F(Keys, OtherKeysAreConsumedAndIgnored) {
  const std::string before = Snapshot(r);
  // Home, F1, Del, Ctrl-Up and a long control sequence: whole sequences, each one key.
  for (std::string_view k : {"\xe0K", "\xe0M", "\x1b[C", "\x1b[D", "x", " ", "\x1b[H", "\x1bOP",
                             "\x1b[3~", "\x1b[1;5A", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15m"}) {
    Caller(k);
    EXPECT_EQ(Cursor(), 4) << qbt::Dump(k);
    EXPECT_EQ(r.t.DoorState, qb::Selecting) << qbt::Dump(k);
  }
  EXPECT_EQ(r.t.CallerKeys, "");
  EXPECT_EQ(Snapshot(r), before);
}

TEST(SelectionKeysOnStart, StartWithNobodyMarkedStillPages) {
  TaskRig r(TerminalMode::Avatar, false);
  r.AddUser("A", 3);
  ShowSelection(r);
  r.t.screens.notify.Entry(1).notify = false;
  r.t.LocalKeys = "\r";
  qb::SelectionKeys(r.t);
  EXPECT_EQ(r.t.DoorState, qb::FlagSendPages);
}

}  // namespace

namespace {

// The caller's ESC through the main loop on the fake clock: the loop counts the clock ticks
// since the caller's last byte, and the decoder waits six of them.
TEST(SelectionLoop, CallerEscWaitsSixTicks) {
  TaskRig r(TerminalMode::Ansi, true);
  AddUsers(r, 2);
  r.t.DoorState = qb::FlagSelectionStart;
  qb::PrepareLoop(r.t);
  qb::LoopPass(r.t);
  ASSERT_EQ(r.t.DoorState, qb::Selecting);

  auto tick = [&] {
    r.clock.AdvanceToTicks(r.clock.Ticks() + 1);
    qb::LoopPass(r.t);
  };
  // ESC, three ticks, then "[B": one Down key.
  r.fossil.Feed("\x1b");
  qb::LoopPass(r.t);
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(r.t.DoorState, qb::Selecting);
  r.fossil.Feed("[B");
  qb::LoopPass(r.t);
  qb::LoopPass(r.t);
  EXPECT_EQ(r.t.screens.notify.cursorEntry, 4);  // ABBRUCH
  EXPECT_EQ(r.t.DoorState, qb::Selecting);

  // ESC and silence: the task ends once six ticks have passed, not before.
  r.fossil.Feed("\x1b");
  qb::LoopPass(r.t);
  int ticks = 0;
  while (r.t.DoorState == qb::Selecting && ticks < 20) {
    tick();
    ++ticks;
  }
  EXPECT_EQ(r.t.DoorState, qb::FlagEnd);
  EXPECT_GE(ticks, 6);
  EXPECT_LE(ticks, 7);
}

TEST(StatusRowsOfTheTask, FromTheCallersRecordAndTheBbsColours) {
  TaskRig r(TerminalMode::Ansi, true, 7);
  auto& x = r.t.ra.Exit().bytes();
  qb::PutText(x, qb::ExitInfo::kCallerName, 35, "Hans Muster");
  qb::PutText(x, qb::ExitInfo::kCallerCity, 25, "Berlin");
  qb::PutU16(x, qb::ExitInfo::kConnectSpeed, 38400);
  qb::PutU16(x, qb::ExitInfo::kSecurityLevel, 20);
  qb::PutU16(x, qb::ExitInfo::kMinutesLeft, 45);
  x[qb::ExitInfo::kAvatarFlags] = 2;
  x[qb::ExitInfo::kWantsChat] = 1;
  x[qb::ExitInfo::kFlagSetA + 3] = 0x81;
  r.Screen().SetTextAttr(0x4E);
  r.Screen().GotoXY(5, 5);
  r.t.StatusPage = 0;
  qb::DrawStatusRows(r.t);
  EXPECT_EQ(r.t.StatusPage, 1);
  EXPECT_EQ(qbt::SnapshotText(r.Screen(), 23, 24) + qbt::SnapshotAttrs(r.Screen(), 23, 24),
            "|Hans Muster  of  Berlin  at  38400 BPS                                (Node 7)  |\n"
            "|Security:    20  Time: 45 mins                  (AVT)    (Wants Chat) (F9)=Help |\n"
            "a=30 b=00 c=BF \n"
            "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab|\n"
            "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaccccccccccccaaaaaaaaaab|\n");
  EXPECT_EQ(r.Screen().TextAttr(), 0x4E);
  EXPECT_EQ(r.Screen().WhereX(), 5);
  EXPECT_EQ(r.fossil.Sent(), "");

  r.t.StatusPage = 3;
  qb::DrawStatusRows(r.t);
  EXPECT_EQ(r.Screen().RowText(24).substr(0, 61),
            "Flags: (A):--------  (B):--------  (C):--------  (D):X------X");
  r.t.StatusPage = 9;
  qb::DrawStatusRows(r.t);
  EXPECT_EQ(r.Screen().RowText(23), qb::FitText("  ESC = Task beenden", 80));
  EXPECT_EQ(r.Screen().RowText(24), qb::FitText("ALT-X = Alle Tasks beenden", 80));
}

}  // namespace
