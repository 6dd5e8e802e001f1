#include "door/core/main_loop.h"

#include <gtest/gtest.h>

#include <csignal>

#include "common/cp437.h"
#include "platform/fake/fake_signals.h"
#include "rig.h"

namespace qb {
namespace {

using qbt::DoorRig;

bool LogHas(const DoorRig& r, std::string_view text) {
  return r.Log().find(std::string(text)) != std::string::npos;
}

TEST(MainLoop, TimeLimitOfTwoMinutesEndsAtTheFirstMinuteChange) {
  DoorRig r;
  r.clock.SetDateTime(2026, 3, 2, 12, 0, 30);
  r.task.ra.Exit().SetMinutesLeft(2);
  r.task.ra.Exit().SetMinutesUsed(10);
  r.task.IdleLimit = 1000;
  r.Started(3, Chatting);
  RunMainLoop(r.task);
  EXPECT_EQ(r.task.DoorState, FlagEnd);
  EXPECT_EQ(r.task.ra.Exit().MinutesLeft(), 1);
  EXPECT_EQ(r.task.ra.Exit().MinutesUsed(), 11);
  EXPECT_EQ(r.clock.Time().minute, 1);
  EXPECT_EQ(r.clock.Time().second, 0);
  EXPECT_EQ(qbt::Dump(r.Log().substr(r.Log().find("\r\n") + 2)),
            qbt::Dump("> 02/03/26 12:01:00 RA-Zeitlimit überschritten...\r\n"_cp));
  // The chat's minute refresh: "1 mins" ending in column 79 of row 1, in a field of columns
  // 70 to 79 in element 2 (1Bh).
  EXPECT_EQ(r.console.Screen().RowText(0).substr(69, 10), "    1 mins");
  EXPECT_EQ(r.console.Screen().Attr(69, 0), 0x1B);
  EXPECT_EQ(r.console.Screen().Attr(78, 0), 0x1B);
  EXPECT_NE(r.console.Screen().Attr(68, 0), 0x1B);
}

// "10 mins" becoming "9 mins" leaves no stale digit: the field is rewritten whole.
TEST(MainLoop, MinuteRefreshRewritesTheWholeField) {
  DoorRig r;
  r.clock.SetDateTime(2026, 3, 2, 12, 0, 59);
  r.task.ra.Exit().SetMinutesLeft(11);
  r.Started(3, Selecting);
  r.task.IdleLimit = 1000;
  r.task.terminal.SetMode(TerminalMode::Ansi);
  r.Connect();
  r.clock.Advance(1000);
  LoopPass(r.task);
  EXPECT_EQ(r.task.ra.Exit().MinutesLeft(), 10);
  EXPECT_EQ(r.console.Screen().RowText(0).substr(69, 11), "   10 mins ");
  r.fossil.TakeSent();
  r.clock.Advance(60000);
  LoopPass(r.task);
  EXPECT_EQ(r.task.ra.Exit().MinutesLeft(), 9);
  EXPECT_EQ(r.console.Screen().RowText(0).substr(69, 11), "    9 mins ");
  // Element 2 (1Bh), the cursor to column 70 of row 1, the field.
  EXPECT_EQ(qbt::Dump(r.fossil.TakeSent()), qbt::Dump("\x1b[0;44m\x1b[1;36m\x1b[1;70H    9 mins"));
}

TEST(MainLoop, MinuteChangeCountsWithoutEndingWhenTimeIsLeft) {
  DoorRig r;
  r.clock.SetDateTime(2026, 3, 2, 12, 0, 59);
  r.task.ra.Exit().SetMinutesLeft(0);  // already none: not counted below 0, ends
  r.Started(3, FlagIdleTimeout);
  r.task.IdleLimit = 1000;
  r.clock.Advance(1000);
  LoopPass(r.task);
  EXPECT_EQ(r.task.ra.Exit().MinutesLeft(), 0);
  EXPECT_EQ(r.task.ra.Exit().MinutesUsed(), 1);
  EXPECT_EQ(r.task.DoorState, FlagEnd);

  DoorRig q;
  q.clock.SetDateTime(2026, 3, 2, 12, 0, 59);
  q.task.ra.Exit().SetMinutesLeft(45);
  q.Started(3, FlagIdleTimeout);
  q.task.IdleLimit = 1000;
  q.clock.Advance(1000);
  LoopPass(q.task);
  EXPECT_EQ(q.task.ra.Exit().MinutesLeft(), 44);
  EXPECT_EQ(q.task.DoorState, FlagIdleTimeout);
  // No status-row flag: nothing is written in row 1.
  EXPECT_EQ(q.console.Screen().RowText(0), std::string(80, ' '));
}

TEST(MainLoop, IdleLimitZeroEndsInTheFirstPassWithTheIdleCheck) {
  DoorRig r;
  r.Started(3, FlagSelectionStart);
  r.task.config.SetNotifyTimeout(0);
  LoopPass(r.task);
  EXPECT_EQ(r.task.DoorState, FlagEnd);
  EXPECT_EQ(r.task.Passes, 1u);
  EXPECT_TRUE(LogHas(r, "> 02/03/26 12:00:00 TIMEOUT\r\n"));
}

TEST(MainLoop, IdleTimeoutCountsSecondsOnlyOnACallersLine) {
  DoorRig r;
  r.Started(3, Selecting);
  r.task.IdleLimit = 5;
  ResetIdle(r.task);
  const uint64_t start = r.clock.MonotonicMs();
  RunMainLoop(r.task);
  EXPECT_TRUE(LogHas(r, "TIMEOUT"));
  EXPECT_GE(r.clock.MonotonicMs() - start, 4900u);
  EXPECT_LE(r.clock.MonotonicMs() - start, 5100u);
  EXPECT_EQ(r.task.MessagePollSeconds, 5);
}

TEST(MainLoop, LocalOperationNeverTimesOutNorCountsMinutes) {
  DoorRig r;
  r.task.ra.Exit().SetMinutesLeft(2);
  r.Started(0, Selecting);
  r.task.IdleLimit = 0;
  // The SysOp presses ESC after three simulated minutes.
  r.clock.SetWaitHook([&](uint32_t) {
    if (r.clock.MonotonicMs() >= 180000 && r.console.Queued() == 0 && !r.task.LocalAbort)
      r.console.PushChar(27);
  });
  RunMainLoop(r.task);
  EXPECT_TRUE(r.task.LocalAbort);
  EXPECT_GE(r.clock.MonotonicMs(), 180000u);
  EXPECT_EQ(r.task.ra.Exit().MinutesLeft(), 2);
  EXPECT_EQ(r.task.ra.Exit().MinutesUsed(), 0);
  EXPECT_FALSE(LogHas(r, "TIMEOUT"));
  EXPECT_EQ(r.console.Screen().RowText(0), std::string(80, ' '));
}

TEST(MainLoop, IdleDoorDoesABoundedNumberOfPassesPerSecond) {
  struct Case {
    const char* name;
    int line;
    uint32_t state;
    bool callerSilentForAnHour;
    uint64_t maxPassesPerSecond;
    // Waits in the 120 s: one a second while the idle count runs, else one per longest
    // wait (60 s).
    uint64_t maxWaits;
  };
  const Case cases[] = {
      // With nothing from the caller waiting, the ticks do not wake the loop: only the idle
      // count's seconds (on a line) and the minutes do.
      {"chat on a line", 3, Chatting, false, 3, 121},
      {"selection on a line", 3, Selecting, false, 3, 121},
      {"notice on a line", 3, NoticeWaiting, false, 3, 121},
      {"selection, local", 0, Selecting, false, 1, 3},
      // With CallerIdleTicks at its limit only seconds (idle count) and minutes matter.
      {"chat on a line, ticks saturated", 3, Chatting, true, 3, 121},
      {"local, ticks saturated", 0, Selecting, true, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRig r;
    r.task.ra.Exit().SetMinutesLeft(500);
    r.Started(c.line, c.state);
    r.task.IdleLimit = 60000;
    if (c.callerSilentForAnHour) r.task.CallerIdleTicks = 65535;
    const uint64_t seconds = 120;
    while (r.clock.MonotonicMs() < seconds * 1000 + 500) LoopStep(r.task);
    EXPECT_NE(r.task.DoorState, FlagEnd);
    EXPECT_LE(r.task.Passes, seconds * c.maxPassesPerSecond) << r.task.Passes;
    EXPECT_GT(r.task.Waits, 0u);
    EXPECT_LE(r.task.Waits, c.maxWaits);
    if (c.line > 0) {
      // The clock work still happens on time: two minute changes in two minutes.
      EXPECT_EQ(r.task.ra.Exit().MinutesUsed(), 2);
    }
  }
}

TEST(MainLoop, CallerIdleTicksFollowTheHundredthsAndBytesResetThem) {
  DoorRig r;
  r.Started(3, FlagIdleTimeout);
  r.task.IdleLimit = 1000;
  r.Connect();
  // The sixth tick change comes after 329.6 ms; every pass that sees a change counts it.
  while (r.clock.MonotonicMs() < 335) {
    LoopPass(r.task);
    r.clock.Advance(1);
  }
  EXPECT_EQ(r.task.CallerIdleTicks, 6);
  r.fossil.Feed(std::string("a\0b", 3));
  LoopPass(r.task);
  EXPECT_EQ(r.task.CallerKeys, "ab");  // the 0 byte is dropped
  EXPECT_LE(r.task.CallerIdleTicks, 1);
}

// CallerKeys holds 255 bytes; what does not fit waits in the driver until the steps have
// taken keys out, so a paste loses nothing.
TEST(MainLoop, CallerBytesBeyondTheKeyBufferWaitInTheDriver) {
  DoorRig r;
  r.Started(3, FlagIdleTimeout);
  r.task.IdleLimit = 1000;
  r.Connect();
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>('A' + i % 26);
  r.fossil.Feed(bytes);
  LoopPass(r.task);
  EXPECT_EQ(r.fossil.Pending(), 45u);
  EXPECT_EQ(r.task.CallerKeys, bytes.substr(0, 255));
  r.fossil.Feed("xyz");
  LoopPass(r.task);
  EXPECT_EQ(r.fossil.Pending(), 48u);
  EXPECT_EQ(r.task.CallerKeys, bytes.substr(0, 255));
  r.task.CallerKeys.erase(0, 100);  // as the steps take keys
  LoopPass(r.task);
  EXPECT_EQ(r.fossil.Pending(), 0u);
  EXPECT_EQ(r.task.CallerKeys, bytes.substr(100) + "xyz");
}

// A paste on a screen that takes caller keys: what does not fit in the key buffer waits in
// the driver and follows key by key as the screen takes them; nothing is lost and the loop
// does not wait while keys are there.
TEST(MainLoop, APasteWaitsInTheDriverWhileTheScreenTakesKeys) {
  DoorRig r;
  r.Started(3, Selecting);
  r.task.IdleLimit = 1000;
  r.Connect();
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>('a' + i % 26);
  r.fossil.Feed(bytes);
  LoopPass(r.task);
  EXPECT_EQ(r.fossil.Pending(), 45u);
  EXPECT_EQ(r.task.CallerKeys, bytes.substr(0, 255));
  LoopPass(r.task);  // the selection takes one key; its room is filled from the driver
  EXPECT_EQ(r.fossil.Pending(), 44u);
  EXPECT_EQ(r.task.CallerKeys, bytes.substr(1, 255));
  LoopPass(r.task);
  EXPECT_EQ(r.task.CallerKeys, bytes.substr(2, 255));
  for (int pass = 0; pass < 400 && !r.task.CallerKeys.empty(); ++pass) LoopStep(r.task);
  EXPECT_EQ(r.fossil.Pending(), 0u);
  EXPECT_TRUE(r.task.CallerKeys.empty());
  EXPECT_EQ(r.task.Waits, 0u);
  EXPECT_EQ(r.task.DoorState, Selecting);
}

// A caller who never stops sending while nothing takes keys: CallerKeys fills, the rest
// stays in the driver, the loop waits instead of spinning on the line it cannot read from,
// and the local ESC typed meanwhile ends the task at the pass after it arrived.
TEST(MainLoop, ACallersFloodLeavesTheLocalKeyboardServed) {
  DoorRig r;
  r.Started(3, FlagIdleTimeout);
  r.task.IdleLimit = 1000;
  r.Connect();
  size_t fed = 0;
  r.fossil.OnStatus([&] {
    if (r.fossil.Pending() < 64 && fed < 1000000) {
      r.fossil.Feed(std::string(64, 'x'));
      fed += 64;
    }
  });
  r.fossil.Feed(std::string(64, 'x'));
  LoopStep(r.task);
  EXPECT_LE(fed, 255u + 64u);
  for (int pass = 0; pass < 5; ++pass) LoopStep(r.task);
  EXPECT_EQ(r.task.CallerKeys, std::string(255, 'x'));
  EXPECT_LE(fed, 255u + 2 * 64u) << "bytes were taken from the driver with CallerKeys full";
  EXPECT_GT(r.task.Waits, 0u);
  EXPECT_NE(r.task.DoorState, FlagEnd);
  r.console.PushChar(27);
  LoopStep(r.task);
  EXPECT_EQ(r.task.DoorState, FlagEnd);
  EXPECT_TRUE(r.task.LocalAbort);
}

// Bytes a full key buffer leaves in the driver are no reason to run a pass at once; they
// are taken by the pass after a step made room, without a wait in between.
TEST(MainLoop, BytesLeftInTheDriverAreTakenWhenThereIsRoom) {
  DoorRig r;
  r.Started(3, FlagIdleTimeout);
  r.task.IdleLimit = 1000;
  r.Connect();
  r.task.CallerKeys = std::string(255, 'k');
  r.fossil.Feed(std::string(600, 'x'));
  LoopPass(r.task);
  EXPECT_EQ(r.fossil.Pending(), 600u);
  EXPECT_FALSE(CallerKeysRoom(r.task));
  r.task.CallerKeys.erase(0, 55);  // as the steps take keys
  EXPECT_EQ(IdleWaitMs(r.task), 0u);
  LoopStep(r.task);
  EXPECT_EQ(r.fossil.Pending(), 545u);
  EXPECT_EQ(r.task.Waits, 0u);
  EXPECT_EQ(r.task.CallerKeys, std::string(200, 'k') + std::string(55, 'x'));
}

TEST(MainLoop, LocalKeys) {
  struct Case {
    const char* name;
    PcKey key;
    uint8_t statusPage;
    std::string localKeys;
    bool ends;
  };
  const Case cases[] = {
      {"F1", {0, scan::F1}, 1, "", false},
      {"F4", {0, scan::F4}, 4, "", false},
      {"F7", {0, scan::F7}, 7, "", false},
      {"F8 does nothing", {0, scan::F8}, 5, "", false},
      {"F9 help", {0, scan::F9}, 9, "", false},
      {"F10 ignored", {0, scan::F10}, 5, "", false},
      {"Left ignored", {0, scan::Left}, 5, "", false},
      {"Up", {0, scan::Up}, 5, "\x1B[A", false},
      {"Down", {0, scan::Down}, 5, "\x1B[B", false},
      {"letter", {'q', 0}, 5, "q", false},
      {"CR", {13, 0}, 5, "\r", false},
      {"ESC", {27, 0}, 5, "", true},
      {"Alt-X", {0, scan::AltX}, 5, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRig r;
    r.Started(3, FlagIdleTimeout);
    r.task.IdleLimit = 1000;
    r.task.StatusPage = 5;
    r.task.IdleSeconds = 7;
    r.console.PushKey(c.key);
    r.console.PushChar('z');  // one key per pass: this one stays queued
    LoopPass(r.task);
    EXPECT_EQ(r.task.StatusPage, c.statusPage);
    EXPECT_EQ(r.task.LocalKeys, c.localKeys);
    EXPECT_EQ(r.task.IdleSeconds, 0);
    EXPECT_EQ(r.task.DoorState == FlagEnd, c.ends);
    EXPECT_EQ(r.task.LocalAbort, c.ends);
    EXPECT_EQ(r.console.Queued(), 1u);
  }
}

TEST(MainLoop, LocalKeyBufferHoldsAtMost255Bytes) {
  DoorRig r;
  r.Started(3, FlagIdleTimeout);
  r.task.IdleLimit = 1000;
  r.task.LocalKeys = std::string(254, 'k');
  r.console.PushScan(scan::Down);
  LoopPass(r.task);
  EXPECT_EQ(r.task.LocalKeys, std::string(254, 'k') + "\x1B");
}

TEST(MainLoop, AnyKeyEndsANotice) {
  DoorRig r;
  r.Started(3, NoticeWaiting);
  r.task.IdleLimit = 1000;
  LoopPass(r.task);
  EXPECT_EQ(r.task.DoorState, NoticeWaiting);
  r.console.PushChar(' ');
  LoopPass(r.task);  // the key reaches LocalKeys at the end of this pass...
  EXPECT_EQ(r.task.DoorState, NoticeWaiting);
  LoopPass(r.task);  // ...and ends the notice at the start of the next
  EXPECT_EQ(r.task.DoorState, FlagEnd);
  EXPECT_FALSE(r.task.LocalAbort);
}

TEST(MainLoop, StatusPageChangeRedrawsTheRowsWhileTheyAreOn) {
  DoorRig r;
  r.Started(3, Selecting);
  r.task.IdleLimit = 1000;
  r.console.PushScan(scan::F9);
  LoopPass(r.task);
  EXPECT_EQ(r.task.ShownStatusPage, 0);
  LoopPass(r.task);
  EXPECT_EQ(r.task.ShownStatusPage, 9);
}

TEST(MainLoop, CarrierLossAndPortErrorEndTheTask) {
  {
    DoorRig r;
    r.Started(3, FlagIdleTimeout);
    r.task.IdleLimit = 1000;
    r.Connect();
    r.fossil.SetCarrier(false);
    LoopPass(r.task);
    EXPECT_EQ(r.task.DoorState, FlagEnd);
    EXPECT_TRUE(LogHas(r, "! 02/03/26 12:00:00 CARRIER LOST\r\n"));
    EXPECT_FALSE(LogHas(r, "Fehler"));
  }
  {
    // The minute refresh meets a line that takes nothing: the port error ends the task.
    DoorRig r;
    r.clock.SetDateTime(2026, 3, 2, 12, 0, 59);
    r.task.ra.Exit().SetMinutesLeft(30);
    r.Started(3, Selecting);
    r.task.IdleLimit = 1000;
    r.Connect();
    r.fossil.SetRoom(false);
    r.fossil.SetTimeout(true);
    r.clock.Advance(1000);
    LoopPass(r.task);
    EXPECT_EQ(r.task.DoorState, FlagEnd);
    EXPECT_TRUE(
        LogHas(r, "! 02/03/26 12:01:00 Fehler beim Zugriff auf serielle Schnittstelle...\r\n"));
  }
  {
    // Without a caller the line is never looked at.
    DoorRig r;
    r.Started(0, Selecting);
    r.fossil.SetCarrier(false);
    LoopPass(r.task);
    EXPECT_EQ(r.task.DoorState, Selecting);
    EXPECT_EQ(r.fossil.Calls(), 0u);
  }
}

TEST(MainLoop, TerminationSignalEndsTheTaskLikeALostCarrier) {
  FakeTerminationSignals signals;
  DoorRig r;
  r.task.platform.signals = &signals;
  r.Started(0, Selecting);
  LoopPass(r.task);
  EXPECT_EQ(r.task.DoorState, Selecting);
  signals.Raise(SIGTERM);
  LoopPass(r.task);
  EXPECT_EQ(r.task.DoorState, FlagEnd);
  EXPECT_TRUE(LogHas(r, "! 02/03/26 12:00:00 CARRIER LOST\r\n"));
  EXPECT_FALSE(r.task.LocalAbort);
}

TEST(MainLoop, HangUpSignalDropsTheCallersLineTerminationKeepsIt) {
  struct Case {
    const char* name;
    int signal;
    bool carrierAfter;  // SIGHUP: the line has hung up, nothing more goes out on it
  };
  const Case cases[] = {{"SIGHUP", SIGHUP, false}, {"SIGTERM", SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminationSignals signals;
    DoorRig r;
    r.task.platform.signals = &signals;
    r.task.ra.Exit().SetMinutesLeft(30);
    r.Started(3, Selecting);
    r.task.IdleLimit = 1000;
    r.Connect();
    signals.Raise(c.signal);
    LoopPass(r.task);
    EXPECT_EQ(r.task.DoorState, FlagEnd);
    EXPECT_TRUE(LogHas(r, "! 02/03/26 12:00:00 CARRIER LOST\r\n"));
    EXPECT_EQ(r.fossil.Carrier(), c.carrierAfter);
    r.fossil.TakeSent();
    ExitSequence(r.task);
    EXPECT_EQ(r.fossil.Sent().find("Back to BBS...") != std::string::npos, c.carrierAfter)
        << qbt::Dump(r.fossil.Sent());
  }
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(FirstState, ChosenFromTerminalOnlineListAndQuery) {
  struct Case {
    const char* name;
    TerminalMode mode;
    int onlineUsers;  // -1: no list
    uint32_t expected;
  };
  const Case cases[] = {
      {"plain terminal", TerminalMode::Plain, 3, FlagNeedAnsi},
      {"plain terminal, nobody online", TerminalMode::Plain, 0, FlagNeedAnsi},
      {"nobody else online", TerminalMode::Ansi, 0, FlagNoUser},
      {"no online list", TerminalMode::Avatar, -1, FlagNoUser},
      // Nobody else is on the rig's network to answer the query.
      {"users online, no chat running", TerminalMode::Ansi, 2, FlagSelectionStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::DoorRig r;
    r.Started(3, 0, /*createLists=*/c.onlineUsers >= 0);
    r.task.terminal.SetMode(c.mode);
    for (int i = 0; i < c.onlineUsers; ++i) {
      OnlineRecord u;
      PutText(u.bytes(), OnlineRecord::kOnlineName, 35, "User " + std::to_string(i));
      u.bytes()[OnlineRecord::kOnlineLine] = static_cast<uint8_t>(10 + i);
      r.task.ra.Online().Insert(u);
    }
    EXPECT_TRUE(ChooseFirstState(r.task));
    EXPECT_EQ(r.task.DoorState, c.expected);
  }
}

TEST(FirstState, TaskOfTheOwnLineInTheChatRefusesToRun) {
  qbt::DoorRig r;
  r.Started(4, 0);
  ASSERT_FALSE(r.task.net.Tasks.InsertTask(TaskRecord(2, "Erika Muster")));
  EXPECT_FALSE(OwnLineAnswered(r.task));
  ASSERT_FALSE(r.task.net.Tasks.InsertTask(TaskRecord(4, "Otto Normal")));
  ASSERT_TRUE(OwnLineAnswered(r.task));
  r.console.Screen().SetTextAttr(0x0F);
  RefuseToRun(r.task);
  EXPECT_TRUE(r.task.Ended);
  // The log ends with the refusal and DOWN.
  const std::string log = r.Log();
  EXPECT_NE(log.find("! 02/03/26 12:00:00 Task ist schon aktiv...\r\n"
                     "> 02/03/26 12:00:00 DOWN\r\n\r\n"),
            std::string::npos)
      << log;
  const CellScreen& s = r.console.Screen();
  EXPECT_EQ(s.RowText(2).substr(0, 35), "Der Task (Line: 4) ist schon aktiv.");
  EXPECT_EQ(s.RowText(3).substr(0, 26), "Ausführung nicht möglich !"_cp);
  EXPECT_EQ(s.Attr(0, 2), 0x0C);
  // Nothing reaches a caller.
  EXPECT_EQ(r.fossil.Calls(), 0u);
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(MainLoop, LoneEscFromTheCallerEndsTheSelectionAfterSixTicks) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ends;
  };
  const Case cases[] = {
      {"ESC and silence", "\x1B", true},
      {"ESC [ B is a Down key", "\x1B[B", false},
      {"Home is one ignored key", "\x1B[H", false},
      {"F1 is one ignored key", "\x1BOP", false},
      {"Del is one ignored key", "\x1B[3~", false},
      {"Ctrl-Up is one ignored key", "\x1B[1;5A", false},
      {"Home then ESC and silence", "\x1B[H\x1B", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::DoorRig r;
    r.task.ra.Exit().SetMinutesLeft(60);
    r.Started(3, FlagSelectionStart);
    r.task.config.SetNotifyTimeout(100);
    r.Connect();
    LoopStep(r.task);  // draws the screen and purges the caller's input
    ASSERT_EQ(r.task.DoorState, Selecting);
    r.fossil.Feed(c.bytes);
    const uint64_t start = r.clock.MonotonicMs();
    while (r.task.DoorState != FlagEnd && r.clock.MonotonicMs() - start < 2000) LoopStep(r.task);
    EXPECT_EQ(r.task.DoorState == FlagEnd, c.ends);
    EXPECT_FALSE(r.task.LocalAbort);
    EXPECT_TRUE(r.task.CallerKeys.empty());
    if (c.ends) {
      // Six changes of the hundredths after the byte: 5 ticks at least, 7 at most.
      EXPECT_GE(r.clock.MonotonicMs() - start, 5 * 55u);
      EXPECT_LE(r.clock.MonotonicMs() - start, 7 * 55u);
    }
  }
}

}  // namespace
}  // namespace qb
