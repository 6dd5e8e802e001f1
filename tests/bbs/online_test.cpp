// USERON.BBS and the online list: order, duplicates, free records, locking.
#include <gtest/gtest.h>

#include "bbs_env.h"
#include "door/bbs/ra_files.h"
#include "platform/fake/faulty_dos.h"

namespace {

using qb::OnlineList;
using qb::OnlineRecord;
using qb::Record;
using qbt::BbsEnv;
using qbt::Bytes;

// Builds one raw 214-byte record. Apart from name, line and attribute the fields hold fixed
// non-zero values, so two calls with the same arguments give duplicates, and a test can change a
// single field to break the equality.
OnlineRecord User(std::string_view name, uint8_t line, uint8_t attr = 0) {
  Record r(214, 0);
  qb::PutText(r, 0, 35, name);
  qb::PutText(r, 36, 35, "Handle");
  r[72] = line;
  qb::PutU16(r, 73, 2400);
  qb::PutText(r, 75, 25, "Stadt");
  r[101] = 1;
  r[102] = attr;
  qb::PutText(r, 103, 108, "status");
  qb::PutU16(r, 212, 7);
  return OnlineRecord(r);
}

// Puts the list into one string in list order, such as "A:1 B:2 ", so that a single comparison
// covers order, count and contents. A list that was not created has a count of -1 and gives an
// empty string.
std::string Lines(const OnlineList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    OnlineRecord r;
    list.Get(i, r);
    out += r.OnlineName() + ":" + std::to_string(r.OnlineLine()) + " ";
  }
  return out;
}

TEST(OnlineList, KeepsAscendingLinesAndPutsANewEqualLineFirst) {
  OnlineList list;
  // -1 means that there is no list at all, in contrast to 0 for an empty one. Until Create has
  // run, Insert reports failure by returning true.
  EXPECT_EQ(list.Count(), -1);
  EXPECT_TRUE(list.Insert(User("A", 1)));  // no list yet
  list.Create();
  for (auto [name, line] : {std::pair{"E", 5}, {"B", 2}, {"G", 7}, {"C", 2}, {"Z", 0}, {"D", 2}})
    EXPECT_FALSE(list.Insert(User(name, static_cast<uint8_t>(line))));
  EXPECT_EQ(Lines(list), "Z:0 D:2 C:2 B:2 E:5 G:7 ");
}

TEST(OnlineList, PositionsOutsideTheListAreRefused) {
  OnlineList list;
  OnlineRecord r = User("X", 9);
  EXPECT_TRUE(list.Get(0, r));
  EXPECT_TRUE(list.Delete(0));
  list.Create();
  list.Insert(User("A", 1));
  list.Insert(User("B", 2));
  EXPECT_TRUE(list.Get(2, r));
  EXPECT_TRUE(list.Get(-1, r));
  EXPECT_EQ(r.OnlineName(), "X");  // nothing copied
  EXPECT_TRUE(list.Delete(2));
  EXPECT_TRUE(list.Delete(-1));
  // Deleting position 0 moves the rest up, so B takes the place of A.
  EXPECT_FALSE(list.Delete(0));
  EXPECT_EQ(Lines(list), "B:2 ");
  // Clear empties the list but keeps it in existence: the count is 0 and not -1.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// A record is a duplicate only when every compared field is equal; texts compare by their
// counted characters, so bytes behind them do not matter.
TEST(OnlineList, DuplicatesByTheComparedFields) {
  // The "behind" cases change bytes past the counted characters. "Erika" ends at byte 5, so byte
  // 30 is unused. "status" takes bytes 103 to 109 with its length byte, so 110 is the first byte
  // that must not be compared.
  struct Case {
    const char* what;
    void (*change)(Record&);
    bool duplicate;
  } cases[] = {
      {"identical", [](Record&) {}, true},
      {"name", [](Record& r) { qb::PutText(r, 0, 35, "Other"); }, false},
      {"text 36", [](Record& r) { qb::PutText(r, 36, 35, "Other"); }, false},
      {"line", [](Record& r) { r[72] = 4; }, false},
      {"word 73", [](Record& r) { r[74] ^= 1; }, false},
      {"text 75", [](Record& r) { qb::PutText(r, 75, 25, "Dorf"); }, false},
      {"byte 101", [](Record& r) { r[101] = 2; }, false},
      {"attribute", [](Record& r) { r[102] = 1; }, false},
      {"text 103", [](Record& r) { qb::PutText(r, 103, 108, "statuz"); }, false},
      {"word 212", [](Record& r) { r[213] = 1; }, false},
      {"behind name", [](Record& r) { r[30] = 'x'; }, true},
      {"behind text 36", [](Record& r) { r[70] = 'x'; }, true},
      {"behind text 75", [](Record& r) { r[100] = 'x'; }, true},
      {"behind text 103", [](Record& r) { r[211] = 'x'; }, true},
      {"first byte behind text 103", [](Record& r) { r[110] = 0x55; }, true},
  };
  for (const Case& c : cases) {
    OnlineList list;
    list.Create();
    list.Insert(User("Erika", 3));
    Record changed = User("Erika", 3).bytes();
    c.change(changed);
    // A duplicate is no error: Insert returns false for it as well, and only the count shows that
    // nothing was added.
    EXPECT_FALSE(list.Insert(OnlineRecord(changed))) << c.what;
    EXPECT_EQ(list.Count(), c.duplicate ? 1 : 2) << c.what;
  }
  // A length byte beyond the field counts as the whole field.
  Record a = User("Erika", 3).bytes(), b = a;
  // The field holds 25 characters, in bytes 76 to 100. A length of 200 is cut to 25, so both
  // records have the same 25 letters and match. Taken literally, 200 characters from byte 76 would
  // run past the end of the 214-byte record.
  a[75] = 25;
  b[75] = 200;
  for (int i = 0; i < 25; ++i) a[76 + i] = b[76 + i] = 'q';
  EXPECT_TRUE(OnlineRecord(a).SameUser(OnlineRecord(b)));
}

// The file has no header: the records simply follow one another, so record n, counted from 0,
// starts at n * 214.
std::string UseronFile(const std::vector<OnlineRecord>& users) {
  std::string out;
  for (const OnlineRecord& u : users) out += Bytes(u.bytes());
  return out;
}

// Writes a file with a free record, a repeated user and lines out of order, then reads it through
// the given reader. It can run more than once in one environment, because the file is written anew
// and each read must yield just these three users.
void ExpectReadsAllUsers(BbsEnv& env, qb::RaFiles& ra, const char* what) {
  env.dir.Write("USERON.BBS", UseronFile({User("Carl", 3), User("", 2), User("Anna", 1),
                                          User("Carl", 3), User("Hidden", 4, 8)}));
  EXPECT_FALSE(ra.ReadOnlineUsers(env.Path("USERON.BBS"), env.clock)) << what;
  EXPECT_EQ(ra.RaFileStatus(), 0) << what;
  // Free records are skipped, duplicates kept once; attribute 8 is the start-up's concern.
  EXPECT_EQ(Lines(ra.Online()), "Anna:1 Carl:3 Hidden:4 ") << what;
  OnlineRecord r;
  ra.Online().Get(2, r);
  EXPECT_EQ(r.OnlineAttribute(), 8) << what;
  // The whole record has to survive the reading, not only the fields the list sorts and compares
  // by.
  EXPECT_EQ(r.bytes(), User("Hidden", 4, 8).bytes()) << what;
}

TEST(ReadOnlineUsers, ReadsWithAndWithoutTheSharingFacility) {
  BbsEnv env;
  qb::FaultyDos faulty(env.dos);
  qb::SharedFiles shared(faulty);
  qb::RaFiles ra(faulty, shared);
  ra.InitRaFiles();
  shared.InitSharing();
  ExpectReadsAllUsers(env, ra, "sharing");
  // There is one lock and one unlock for each of the five records in the file, including the free
  // one and the duplicate, which do not reach the list.
  EXPECT_EQ(faulty.Calls(qb::DosOp::Lock), 5);
  EXPECT_EQ(faulty.Calls(qb::DosOp::Unlock), 5);

  // The answer about the facility is kept from InitSharing, so it has to run again after the fault
  // is set up.
  faulty.Fail(qb::DosOp::SharingInstalled, 0);
  shared.InitSharing();
  ASSERT_FALSE(shared.SharingAvailable());
  ExpectReadsAllUsers(env, ra, "plain");
  // The counter runs on from the first pass, so an unchanged 5 means that the second pass took no
  // lock.
  EXPECT_EQ(faulty.Calls(qb::DosOp::Lock), 5);  // no locks without the facility
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

TEST(ReadOnlineUsers, EmptyFileGivesAnEmptyList) {
  BbsEnv env;
  env.dir.Write("USERON.BBS", "");
  // This user must not survive the read below. An empty file is a success that leaves an existing
  // list with no entries.
  env.ra.Online().Insert(User("Old", 1));
  EXPECT_FALSE(env.ra.ReadOnlineUsers(env.Path("USERON.BBS"), env.clock));
  EXPECT_EQ(env.ra.Online().Count(), 0);
}

TEST(ReadOnlineUsers, FailuresGiveStatus512) {
  struct Case {
    const char* what;
    bool sharing;
    std::string file;
    qb::DosOp op;
    // A positive value is the call of op that fails. With -1 nothing is made to fail and the file
    // contents alone cause the error; with 0 no file is written at all.
    int nth;
  } cases[] = {
      {"partial record, sharing", true, UseronFile({User("A", 1)}) + "short", qb::DosOp::Open, -1},
      {"partial record, plain", false, UseronFile({User("A", 1)}) + "short", qb::DosOp::Open, -1},
      {"missing file", true, "", qb::DosOp::Open, 0},
      {"lock refused", true, UseronFile({User("A", 1), User("B", 2)}), qb::DosOp::Lock, 2},
      {"unlock refused", true, UseronFile({User("A", 1), User("B", 2)}), qb::DosOp::Unlock, 1},
      {"read error", true, UseronFile({User("A", 1), User("B", 2)}), qb::DosOp::Read, 2},
      {"read error, plain", false, UseronFile({User("A", 1)}), qb::DosOp::Read, 1},
      {"close error", true, UseronFile({User("A", 1)}), qb::DosOp::Close, 1},
      {"size error", true, UseronFile({User("A", 1)}), qb::DosOp::Seek, 2},
  };
  for (const Case& c : cases) {
    BbsEnv env;
    if (c.nth != 0) env.dir.Write("USERON.BBS", c.file);
    qb::FaultyDos faulty(env.dos);
    qb::SharedFiles shared(faulty);
    qb::RaFiles ra(faulty, shared);
    ra.InitRaFiles();
    // The fault must be in place before InitSharing asks for the facility, otherwise the case
    // would run with locks.
    if (!c.sharing) faulty.Fail(qb::DosOp::SharingInstalled, 0);
    shared.InitSharing();
    if (c.nth > 0) faulty.Fail(c.op, qb::kDosAccessDenied).Nth(c.nth);
    EXPECT_TRUE(ra.ReadOnlineUsers(env.Path("USERON.BBS"), env.clock)) << c.what;
    EXPECT_EQ(ra.RaFileStatus(), 512) << c.what;
  }
}

// Another process holds a lock on the second record for good: the door asks again for one
// second (on its clock) and then fails.
TEST(ReadOnlineUsers, ARecordLockedByAnotherProcessFails) {
  BbsEnv env;
  env.dir.Write("USERON.BBS", UseronFile({User("A", 1), User("B", 2), User("C", 3)}));
  std::string path = env.Path("USERON.BBS");
  qbt::FileHolder holder(path);
  ASSERT_EQ(holder.Open(0x42), 0);  // read/write, deny none
  // Offset 214 with length 214 is exactly the second record, so the first can still be locked and
  // read.
  ASSERT_EQ(holder.Lock(214, 214), 0);
  EXPECT_TRUE(env.ra.ReadOnlineUsers(path, env.clock));
  EXPECT_EQ(env.ra.RaFileStatus(), 512);
  // The waiting may go beyond the limit by less than one step, since time is only checked between
  // waits.
  EXPECT_GE(env.clock.WaitedMs(), qb::kOnlineLockRetryMs);
  EXPECT_LT(env.clock.WaitedMs(), qb::kOnlineLockRetryMs + qb::kOnlineLockRetryStepMs);
  // Records read before the failure stay in the list, so a caller must go by the result and not by
  // the count.
  EXPECT_EQ(Lines(env.ra.Online()), "A:1 ");
  EXPECT_EQ(env.dos.OpenHandles(), 0);
  ASSERT_EQ(holder.Close(), 0);  // releases the lock
  EXPECT_FALSE(env.ra.ReadOnlineUsers(path, env.clock));
  EXPECT_EQ(Lines(env.ra.Online()), "A:1 B:2 C:3 ");
}

// The BBS updating its own record holds the lock for a moment: the door waits for it (on its
// clock) instead of turning the caller away.
TEST(ReadOnlineUsers, ARecordLockReleasedWithinASecondIsWaitedFor) {
  BbsEnv env;
  env.dir.Write("USERON.BBS", UseronFile({User("A", 1), User("B", 2), User("C", 3)}));
  std::string path = env.Path("USERON.BBS");
  qbt::FileHolder holder(path);
  ASSERT_EQ(holder.Open(0x42), 0);  // read/write, deny none
  ASSERT_EQ(holder.Lock(214, 214), 0);
  int waits = 0;
  // The hook runs during each wait. In the fifth one the other process closes the file and so
  // gives up its lock, and the next attempt succeeds after exactly five steps.
  env.clock.SetWaitHook([&](uint32_t) {
    if (++waits == 5) {
      EXPECT_EQ(holder.Close(), 0);  // the BBS is done after the fifth wait
    }
  });
  EXPECT_FALSE(env.ra.ReadOnlineUsers(path, env.clock));
  EXPECT_EQ(env.ra.RaFileStatus(), 0);
  EXPECT_EQ(Lines(env.ra.Online()), "A:1 B:2 C:3 ");
  EXPECT_EQ(env.clock.WaitedMs(), 5 * qb::kOnlineLockRetryStepMs);
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

// Only a lock refused as a lock conflict is asked again; any other error fails at once. The
// retries run for one second from the first refusal of that record.
TEST(ReadOnlineUsers, LockRetries) {
  struct Case {
    const char* what;
    uint16_t error;
    int times;  // refusals before the lock is granted (0: for good)
    bool failed;
    // Each refusal costs one wait of 50 ms: three make 150 ms, twenty make 1000 ms. The attempt at
    // the deadline itself still counts, so a lock granted after twenty refusals succeeds, while
    // one refused again there fails with the same time waited.
    uint64_t waitedMs;
  } cases[] = {
      {"three refusals", qb::kDosLockViolation, 3, false, 150},
      {"refused for good", qb::kDosLockViolation, 0, true, 1000},
      {"refused 20 times, granted at the deadline", qb::kDosLockViolation, 20, false, 1000},
      {"another error", qb::kDosAccessDenied, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsEnv env;
    env.dir.Write("USERON.BBS", UseronFile({User("A", 1), User("B", 2)}));
    qb::FaultyDos faulty(env.dos);
    qb::SharedFiles shared(faulty);
    qb::RaFiles ra(faulty, shared);
    ra.InitRaFiles();
    shared.InitSharing();
    faulty.Fail(qb::DosOp::Lock, c.error).Times(c.times);
    EXPECT_EQ(ra.ReadOnlineUsers(env.Path("USERON.BBS"), env.clock), c.failed);
    EXPECT_EQ(env.clock.WaitedMs(), c.waitedMs);
    EXPECT_EQ(env.dos.OpenHandles(), 0);
  }
}

// Reads that move fewer bytes than a record are no end of the file, with and without the
// sharing facility.
TEST(ReadOnlineUsers, ShortReadsReadEveryRecord) {
  for (bool sharing : {true, false}) {
    // All three sizes are below the 214 bytes of a record. With 213, a single byte is left for a
    // second read; with 100, a record takes three reads of 100, 100 and 14 bytes.
    for (uint32_t most : {1u, 100u, 213u}) {
      SCOPED_TRACE(std::string(sharing ? "sharing" : "plain") + ", reads of at most " +
                   std::to_string(most));
      BbsEnv env;
      qb::FaultyDos faulty(env.dos);
      if (!sharing) faulty.Fail(qb::DosOp::SharingInstalled, 0);
      faulty.Short(qb::DosOp::Read, most);
      qb::SharedFiles shared(faulty);
      qb::RaFiles ra(faulty, shared);
      ra.InitRaFiles();
      shared.InitSharing();
      ExpectReadsAllUsers(env, ra, "short reads");
    }
  }
}

// The records through bytes alone.
TEST(ParseOnlineUsers, RecordsFromBytes) {
  struct Case {
    const char* what;
    std::string file;
    bool failed;
    const char* lines;
  } cases[] = {
      {"empty", "", false, ""},
      {"free record skipped, duplicate once",
       UseronFile({User("B", 2), User("", 1), User("A", 1), User("B", 2)}), false, "A:1 B:2 "},
      {"partial record at the end", UseronFile({User("A", 1)}) + "x", true, "A:1 "},
      {"only a partial record", std::string(213, 'A'), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlineList list;
    // The parser fills a list it is given, so the list has to be created first, or each insertion
    // would be refused.
    list.Create();
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size());
    // A partial record makes the result true, but the complete records before it are kept, as the
    // third case shows. In the last case 213 bytes are one short of a record, so nothing is added.
    EXPECT_EQ(qb::ParseOnlineUsers(bytes, list), c.failed);
    EXPECT_EQ(Lines(list), c.lines);
  }
}

}  // namespace
