// The whole door in one process: start-up in a sample BBS, the loop on the fake clock, the
// exit sequence and what it leaves in the files.
#include "door/core/door.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "bbs_rig.h"
#include "common/bytes.h"
#include "common/cp437.h"
#include "platform/fake/fake_signals.h"
#include "platform/fake/faulty_dos.h"
#include "support/door_log.h"
#include "support/racing_dos.h"

namespace qb {
namespace {

using qbt::BbsRig;
using qbt::LogEntries;

// Presses `keys` at the local keyboard once the simulated time has reached `atMs`.
void KeysAt(BbsRig& r, uint64_t atMs, std::vector<PcKey> keys) {
  auto pressed = std::make_shared<bool>(false);
  r.clock.SetWaitHook([&r, atMs, keys, pressed](uint32_t) {
    if (*pressed || r.clock.MonotonicMs() < atMs) return;
    *pressed = true;
    for (const PcKey& k : keys) r.console.PushKey(k);
  });
}

TEST(Door, NodeRunCountsAMinuteAndWritesExitInfoBack) {
  struct Case {
    const char* name;
    std::vector<PcKey> keys;
    uint8_t statusPage;
  };
  const Case cases[] = {
      {"status page kept", {{27, 0}}, 4},
      {"status page chosen with F2", {{0, scan::F2}, {0, scan::F8}, {27, 0}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsRig r;
    r.Write();
    // Bytes behind the record stay as they are.
    EXPECT_FALSE(qb::fixture::AppendFile(r.dir.File("EXITINFO.BBS"), std::string("TRAILER")));
    const std::string before = r.File("EXITINFO.BBS");
    r.clock.SetDateTime(2026, 3, 2, 12, 0, 10);
    KeysAt(r, 65000, c.keys);  // after the minute change at 12:01:00
    EXPECT_EQ(RunDoor(r.task(), {"/NODE:3"}), 0);
    EXPECT_TRUE(r.task().Ended);

    const std::string after = r.File("EXITINFO.BBS");
    ASSERT_EQ(after.size(), before.size());
    Record expected(before.begin(), before.end());
    PutU16(expected, 721, 12 + 1);   // MinutesUsed
    PutU16(expected, 1293, 30 - 1);  // MinutesLeft
    expected[2263] = c.statusPage;
    EXPECT_EQ(qbt::Dump(after), qbt::Dump(std::string(expected.begin(), expected.end())));

    EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")),
              (std::vector<std::string>{"> User: Otto Normal", "> Lokaler Abbruch durch SysOp...",
                                        "> DOWN", ""}));
    EXPECT_FALSE(r.Exists("QBOTE.SEM"));
    // The closing screen: the SysOp notice typed in element 12, then "Back to BBS...".
    EXPECT_EQ(r.console.Screen().RowText(0).substr(0, 36), "QUIRLBOTE wurde vom SysOp beendet...");
    EXPECT_EQ(r.console.Screen().RowText(1).substr(0, 14), "Back to BBS...");
  }
}

TEST(Door, LocalRunReadsAndWritesNoExitInfo) {
  BbsRig r;
  r.Write();
  const std::string before = r.File("EXITINFO.BBS");
  KeysAt(r, 200000, {{0, scan::AltX}});
  EXPECT_EQ(RunDoor(r.task(), {"/L"}), 0);
  EXPECT_EQ(r.File("EXITINFO.BBS"), before);
  EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")),
            (std::vector<std::string>{"> User: Sigrid Sysop", "> Lokaler Abbruch durch SysOp...",
                                      "> DOWN", ""}));
}

TEST(Door, NoOtherUserOnlineShowsTheNoticeAndAnyKeyEnds) {
  BbsRig r;
  r.bbs.online = {{.name = "Otto Normal", .line = 1}};
  r.Write();
  KeysAt(r, 5000, {{'x', 0}});
  EXPECT_EQ(RunDoor(r.task(), {}), 0);
  EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")),
            (std::vector<std::string>{"> User: Otto Normal", "> Keine weiteren User online...",
                                      "> DOWN", ""}));
}

TEST(Door, TerminationSignalRunsTheExitSequence) {
  FakeTerminationSignals signals;
  BbsRig r;
  r.Write();
  const std::string before = r.File("EXITINFO.BBS");
  Task t(Platform{r.dos, r.clock, r.console, r.fossil, &r.ipx, &signals});
  r.clock.SetDateTime(2026, 3, 2, 12, 0, 58);  // a minute change before the signal
  auto sent = std::make_shared<bool>(false);
  r.clock.SetWaitHook([&r, &signals, sent](uint32_t) {
    if (!*sent && r.clock.MonotonicMs() >= 3000) {
      *sent = true;
      signals.Raise(SIGTERM);
    }
  });
  EXPECT_EQ(RunDoor(t, {"/NODE:3"}), 0);
  // EXITINFO.BBS was written back: the minute counted, the status page kept.
  Record expected(before.begin(), before.end());
  PutU16(expected, 721, 12 + 1);   // MinutesUsed
  PutU16(expected, 1293, 30 - 1);  // MinutesLeft
  EXPECT_EQ(qbt::Dump(r.File("EXITINFO.BBS")),
            qbt::Dump(std::string(expected.begin(), expected.end())));
  EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")),
            (std::vector<std::string>{"> User: Otto Normal", "! CARRIER LOST", "> DOWN", ""}));
  EXPECT_EQ(r.console.Screen().RowText(0).substr(0, 14), "Back to BBS...");
}

// A semaphore that cannot be deleted after the start-up would hold up every other line's
// start: the log says so, and the door runs on.
TEST(Door, ASemaphoreThatCannotBeDeletedIsLogged) {
  BbsRig r;
  r.Write();
  FaultyDos dos(r.dos);
  dos.Fail(DosOp::Delete, kDosAccessDenied).Path("QBOTE.SEM");
  Task t(Platform{dos, r.clock, r.console, r.fossil, &r.ipx});
  KeysAt(r, 200000, {{0, scan::AltX}});
  EXPECT_EQ(RunDoor(t, {"/L"}), 0);
  EXPECT_TRUE(r.Exists("QBOTE.SEM"));
  EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")),
            (std::vector<std::string>{"> User: Sigrid Sysop",
                                      "! Semaphore-Datei konnte nicht gel\x94scht werden...",
                                      "> Lokaler Abbruch durch SysOp...", "> DOWN", ""}));
}

TEST(Door, FailedStartUpEndsAfterOneSecondWithoutLog) {
  BbsRig r;
  r.Write();
  unsetenv("RA");
  EXPECT_EQ(RunDoor(r.task(), {}), 0);
  EXPECT_TRUE(r.task().Ended);
  EXPECT_FALSE(r.Exists("QBOTE.LOG"));
  EXPECT_FALSE(r.Exists("QBOTE.SEM"));
}

TEST(Door, WaitsForAnotherDoorsSemaphore) {
  BbsRig r;
  r.Write();
  r.dir.Write("QBOTE.SEM", "");
  const std::string sem = r.dir.File("QBOTE.SEM");
  auto removed = std::make_shared<uint64_t>(0);
  r.clock.SetWaitHook([&r, sem, removed](uint32_t) {
    if (*removed == 0 && r.clock.MonotonicMs() >= 4000) {
      std::filesystem::remove(sem);
      *removed = r.clock.MonotonicMs();
    }
    // While waiting the door shows its message and has not started.
    if (*removed == 0) {
      const std::string message = "Semaphore-Datei gefunden...   Bitte warten (max. 20 Sekunden) !";
      EXPECT_EQ(r.console.Screen().RowText(0).substr(0, message.size()), message);
      EXPECT_FALSE(r.Exists("QBOTE.LOG"));
    }
    if (*removed != 0 && r.Exists("QBOTE.LOG") && r.console.Queued() == 0) r.console.PushChar(27);
  });
  EXPECT_EQ(RunDoor(r.task(), {"/L"}), 0);
  EXPECT_GE(*removed, 4000u);
  EXPECT_FALSE(r.Exists("QBOTE.SEM"));
  EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")).front(), "> User: Sigrid Sysop");
}

// Another line creates the semaphore between this door's test for it and its create (two
// doors starting at the same moment): this door neither empties nor ignores the other's
// file; it waits until the other deletes it, and only then starts up.
TEST(Door, ASemaphoreCreatedBetweenTheTestAndTheCreateIsWaitedFor) {
  BbsRig r;
  r.Write();
  qbt::RacingDos dos(r.dos);
  const std::string sem = r.dir.File("QBOTE.SEM");
  dos.beforeCreate = [&] { r.dir.Write("QBOTE.SEM", "other line"); };
  uint64_t removedAt = 0;
  std::optional<uint64_t> logAt;
  r.clock.SetWaitHook([&](uint32_t) {
    const uint64_t now = r.clock.MonotonicMs();
    if (removedAt == 0) {
      EXPECT_EQ(r.dir.Read("QBOTE.SEM"), "other line");
      if (now >= 3000) {
        std::filesystem::remove(sem);  // the other line's start-up is over
        removedAt = now;
      }
    }
    if (!logAt && r.Exists("QBOTE.LOG")) logAt = now;
    if (logAt && r.console.Queued() == 0) r.console.PushChar(27);
  });
  Task t(Platform{dos, r.clock, r.console, r.fossil, &r.ipx});
  EXPECT_EQ(RunDoor(t, {"/L"}), 0);
  ASSERT_GE(removedAt, 3000u);
  ASSERT_TRUE(logAt.has_value());
  EXPECT_GE(*logAt, removedAt);
  // Its own semaphore, created once the other's was gone, is deleted after its start-up.
  EXPECT_FALSE(r.Exists("QBOTE.SEM"));
  EXPECT_EQ(LogEntries(r.File("QBOTE.LOG")).front(), "> User: Sigrid Sysop");
}

// A hang-up or termination signal while another line holds the semaphore ends the door at
// once, not after the 20-second limit: nothing of the BBS is read or written, and the other
// line's file stays as it is.
TEST(Door, ATerminationSignalEndsTheSemaphoreWaitAtOnce) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    FakeTerminationSignals signals;
    BbsRig r;
    r.Write();
    r.dir.Write("QBOTE.SEM", "other line");
    const std::string exitInfo = r.File("EXITINFO.BBS");
    auto raisedAt = std::make_shared<uint64_t>(0);
    r.clock.SetWaitHook([&r, &signals, raisedAt, sig](uint32_t) {
      if (*raisedAt == 0 && r.clock.MonotonicMs() >= 3000) {
        *raisedAt = r.clock.MonotonicMs();
        signals.Raise(sig);
      }
    });
    Task t(Platform{r.dos, r.clock, r.console, r.fossil, &r.ipx, &signals});
    EXPECT_EQ(RunDoor(t, {"/NODE:3"}), 0);
    EXPECT_TRUE(t.Ended);
    ASSERT_NE(*raisedAt, 0u);
    EXPECT_LE(r.clock.MonotonicMs(), *raisedAt + 55);  // within a clock tick of the signal
    EXPECT_EQ(r.dir.Read("QBOTE.SEM"), "other line");
    EXPECT_FALSE(r.Exists("QBOTE.LOG"));
    EXPECT_EQ(qbt::Dump(r.File("EXITINFO.BBS")), qbt::Dump(exitInfo));
  }
}

}  // namespace
}  // namespace qb
