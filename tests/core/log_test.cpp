#include "door/core/log.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp437.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/faulty_dos.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"
#include "support/racing_dos.h"

namespace qb {
namespace {

std::string DosPath(const qbt::TempDir& dir, std::string_view name) {
  return dir.path() + "/" + std::string(name);
}

TEST(LogFormat, TwoDigitFieldsAndTheCreatedLine) {
  DosDate d{2000, 3, 1, 3};  // Wednesday, 1 March 2000
  DosTime t{9, 5, 7, 42};
  EXPECT_EQ(LogDate(d), "01/03/00");
  EXPECT_EQ(LogTime(t), "09:05:07");
  EXPECT_EQ(LogLine('>', d, t, "User: Anna"), "> 01/03/00 09:05:07 User: Anna\r\n");
  EXPECT_EQ(LogLine('!', d, t, "CARRIER LOST"), "! 01/03/00 09:05:07 CARRIER LOST\r\n");
  EXPECT_EQ(LogCreatedLine(d, t), "Created at: Wednesday,01/03/00  09:05:07\r\n");
  // A four-digit year keeps its last two digits.
  EXPECT_EQ(LogDate(DosDate{2026, 12, 31, 4}), "31/12/26");
  EXPECT_EQ(LogCreatedLine(DosDate{2026, 3, 1, 0}, DosTime{23, 59, 59, 0}),
            "Created at: Sunday,01/03/26  23:59:59\r\n");
}

TEST(DoorLog, NewFileStartsWithCreatedLineThenAppends) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  clock.SetDateTime(2000, 3, 1, 12, 0, 5);
  DoorLog log(dos, clock);
  log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  log.WriteLog("User: Anna Beispiel", '>');
  clock.Advance(61000);
  log.WriteLog("Lokaler Abbruch durch SysOp...", '>');
  log.WriteLog("DOWN\r\n", '>');
  log.CloseLog();
  EXPECT_FALSE(log.LogBroken);
  EXPECT_EQ(qbt::Dump(dir.Read("QBOTE.LOG")),
            qbt::Dump("Created at: Wednesday,01/03/00  12:00:05\r\n"
                      "> 01/03/00 12:00:05 User: Anna Beispiel\r\n"
                      "> 01/03/00 12:01:06 Lokaler Abbruch durch SysOp...\r\n"
                      "> 01/03/00 12:01:06 DOWN\r\n\r\n"));
}

// Two lines writing their first line into a log that is still missing: the one that
// creates it second keeps the other's lines and appends.
TEST(DoorLog, ALogCreatedMeanwhileIsNotCut) {
  qbt::TempDir dir;
  RealDos real("/bin/true");
  qbt::RacingDos dos(real);
  FakeClock clock;
  clock.SetDateTime(2000, 3, 1, 12, 0, 5);
  DoorLog other(real, clock), log(dos, clock);
  other.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  dos.beforeCreate = [&] { other.WriteLog("User: Bert", '>'); };
  log.WriteLog("User: Anna", '>');
  EXPECT_FALSE(log.LogBroken);
  EXPECT_EQ(qbt::Dump(dir.Read("QBOTE.LOG")),
            qbt::Dump("Created at: Wednesday,01/03/00  12:00:05\r\n"
                      "> 01/03/00 12:00:05 User: Bert\r\n"
                      "> 01/03/00 12:00:05 User: Anna\r\n"));
}

TEST(DoorLog, WithoutPathNothingIsWrittenAndTheLogIsBroken) {
  RealDos dos("/bin/true");
  FakeClock clock;
  DoorLog log(dos, clock);
  log.WriteLog("x", '>');
  EXPECT_TRUE(log.LogBroken);
}

TEST(DoorLog, FirstFailureStopsEveryLaterLine) {
  qbt::TempDir dir;
  RealDos real("/bin/true");
  FaultyDos dos(real);
  dos.Fail(DosOp::Write, kDosAccessDenied).Nth(2);  // the first line after "Created at: "
  FakeClock clock;
  DoorLog log(dos, clock);
  log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  log.WriteLog("one", '>');
  EXPECT_TRUE(log.LogBroken);
  log.WriteLog("two", '>');
  EXPECT_EQ(dir.Read("QBOTE.LOG"), LogCreatedLine(clock.Date(), clock.Time()));
}

TEST(DoorLog, UnopenableLogWritesNothing) {
  qbt::TempDir dir;
  dir.Write("QBOTE.LOG", "old\r\n");
  RealDos real("/bin/true");
  FaultyDos dos(real);
  dos.Fail(DosOp::Open, kDosAccessDenied).Path("QBOTE.LOG");
  FakeClock clock;
  DoorLog log(dos, clock);
  log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  log.TruncateLog(0);
  log.WriteLog("User: x", '>');
  EXPECT_TRUE(log.LogBroken);
  EXPECT_EQ(dir.Read("QBOTE.LOG"), "old\r\n");
}

// Fifty-byte lines "NNNN" + 44 x '.' + CR LF.
std::string Lines(int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) {
    std::string head = std::to_string(i);
    s += std::string(4 - head.size(), '0') + head + std::string(44, '.') + "\r\n";
  }
  return s;
}

struct TruncateCase {
  const char* name;
  std::string before;
  int16_t limitKb;
  std::string after;
};

TEST(DoorLog, TruncateLog) {
  // 1300 bytes without a line break, limit 1: the excess is 276, the second block (bytes
  // 255-509) crosses it, and the cut is two bytes into that block, at 257.
  std::string noBreaks(1300, 'x');
  noBreaks[300] = 'Y';
  // The same with CR LF at bytes 2-3 of that block (file bytes 256-257), the lowest pair
  // tested: the cut is just behind its LF, at 258.
  std::string breakAt2(1300, 'x');
  breakAt2[256] = '\r';
  breakAt2[257] = '\n';
  breakAt2[258] = 'Y';
  const TruncateCase cases[] = {
      // 10000 bytes, limit 5: the excess is 4880; the 20th block (file bytes 4845-5099)
      // takes the position past it, and the last CR LF tested in it ends at 5050 (the pair
      // at the block's very end is not tested), so lines 102-200 remain.
      {"10000 bytes, 5 kB", Lines(1, 200), 5, Lines(102, 99)},
      {"no larger than the limit", Lines(1, 100), 5, Lines(1, 100)},
      {"exactly the limit", std::string(1024, 'a'), 1, std::string(1024, 'a')},
      {"limit 0 empties", Lines(1, 10), 0, ""},
      {"negative limit empties", Lines(1, 10), -2, ""},
      {"no line break", noBreaks, 1, noBreaks.substr(257)},
      {"CR LF at block bytes 2-3", breakAt2, 1, "Y" + std::string(1300 - 259, 'x')},
  };
  // Reads that move fewer bytes than asked (0: no limit) must give the same cut: only a read
  // of 0 bytes is the end of the file.
  for (uint32_t shortReads : {0u, 1u, 7u, 254u}) {
    for (const TruncateCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of at most " + std::to_string(shortReads));
      qbt::TempDir dir;
      dir.Write("QBOTE.LOG", c.before);
      RealDos real("/bin/true");
      FaultyDos dos(real);
      if (shortReads > 0) dos.Short(DosOp::Read, shortReads);
      FakeClock clock;
      DoorLog log(dos, clock);
      log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
      log.TruncateLog(c.limitKb);
      EXPECT_EQ(dir.Read("QBOTE.LOG"), c.after);
      EXPECT_FALSE(log.LogBroken);
    }
  }
}

TEST(DoorLog, EmptiedLogGetsNoNewCreatedLine) {
  qbt::TempDir dir;
  dir.Write("QBOTE.LOG", Lines(1, 30));
  RealDos dos("/bin/true");
  FakeClock clock;
  clock.SetDateTime(2026, 3, 1, 8, 30, 0);
  DoorLog log(dos, clock);
  log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  log.TruncateLog(0);
  log.WriteLog("User: Otto", '>');
  EXPECT_EQ(dir.Read("QBOTE.LOG"), "> 01/03/26 08:30:00 User: Otto\r\n");
}

TEST(DoorLog, TruncatedLogStartsWithACompleteLineAndLosesTheCreatedLine) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  DoorLog log(dos, clock);
  log.SetLogPath(DosPath(dir, "QBOTE.LOG"));
  for (int i = 0; i < 300; ++i) log.WriteLog("User: Nummer " + std::to_string(i), '>');
  const std::string before = dir.Read("QBOTE.LOG");
  ASSERT_GT(before.size(), 10000u);
  log.TruncateLog(5);
  const std::string after = dir.Read("QBOTE.LOG");
  EXPECT_LE(after.size(), 5u * 1024 + 255);
  EXPECT_GE(after.size(), 5u * 1024 - 255);
  EXPECT_EQ(after.rfind("> ", 0), 0u);
  EXPECT_EQ(after.find("Created at: "), std::string::npos);
  EXPECT_EQ(before.substr(before.size() - after.size()), after);
  EXPECT_EQ(before[before.size() - after.size() - 1], '\n');
}

}  // namespace
}  // namespace qb
