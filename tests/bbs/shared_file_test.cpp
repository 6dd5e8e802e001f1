/*
 * Checks the sharing-aware file layer on top of the DOS service that BbsEnv supplies. A SharedFile
 * carries handle, state, name and record size from SharedOpen through seeks, transfers and locks
 * to SharedClose, while SharedFiles holds the outcome of the latest operation, so LastFileError is
 * asked right after the call it judges. To force a failure or count DOS calls, FaultyDos is put in
 * front of env.dos and a second SharedFiles runs on it.
 */
#include "door/bbs/shared_file.h"

#include <gtest/gtest.h>

#include "bbs_env.h"
#include "platform/fake/faulty_dos.h"

namespace {

using qb::SharedFile;
using qbt::BbsEnv;

TEST(SharedFiles, InitSharingAsksTheInstallationCheck) {
  BbsEnv env;
  EXPECT_TRUE(env.shared.SharingAvailable());
  EXPECT_EQ(env.shared.LastFileError(), 0);

  qb::FaultyDos faulty(env.dos);
  faulty.Fail(qb::DosOp::SharingInstalled, 0);
  qb::SharedFiles shared(faulty);
  shared.InitSharing();
  EXPECT_FALSE(shared.SharingAvailable());
  // A count of 1 after both InitSharing and SharingAvailable shows that the query answers from a
  // kept result and does not ask DOS again.
  EXPECT_EQ(faulty.Calls(qb::DosOp::SharingInstalled), 1);
  faulty.Clear();
  EXPECT_TRUE(shared.DetectSharing());
  EXPECT_TRUE(shared.SharingAvailable());
}

TEST(SharedFiles, OpenSetsStateFromTheAccessBitsAndKeepsNameAndRecordSize) {
  BbsEnv env;
  env.dir.Write("F.DAT", "0123456789");
  // The state comes from the low access bits alone, whatever the sharing bits above them say: 0x40
  // and 0x10 end in 0 and give Input, 0x41 ends in 1 and gives Output, 0x12 and 0x02 end in 2 and
  // give InOut.
  struct Case {
    uint8_t mode;
    SharedFile::State state;
  } cases[] = {
      {0x40, SharedFile::State::Input},  {0x10, SharedFile::State::Input},
      {0x41, SharedFile::State::Output}, {0x12, SharedFile::State::InOut},
      {0x02, SharedFile::State::InOut},
  };
  for (const Case& c : cases) {
    SharedFile f;
    env.shared.SharedOpen(f, env.Path("F.DAT"), c.mode, 214);
    EXPECT_EQ(env.shared.LastFileError(), 0) << "mode " << int(c.mode);
    EXPECT_EQ(f.state, c.state) << "mode " << int(c.mode);
    EXPECT_EQ(f.recordSize, 214);
    EXPECT_EQ(f.name, env.Path("F.DAT"));
    env.shared.SharedClose(f);
    EXPECT_EQ(env.shared.LastFileError(), 0);
    EXPECT_EQ(f.state, SharedFile::State::Closed);
  }
  // Five opens and five closes must balance; a handle left behind by SharedClose would show here.
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

TEST(SharedFiles, FailedOpenLeavesTheRecordClosedAndCloseTwiceGivesError6) {
  BbsEnv env;
  SharedFile f;
  env.shared.SharedOpen(f, env.Path("MISSING.DAT"), 0x40, 1);
  EXPECT_EQ(env.shared.LastFileError(), qb::kDosFileNotFound);
  EXPECT_EQ(f.state, SharedFile::State::Closed);

  env.dir.Write("F.DAT", "x");
  env.shared.SharedOpen(f, env.Path("F.DAT"), 0x40, 1);
  ASSERT_EQ(env.shared.LastFileError(), 0);
  env.shared.SharedClose(f);
  EXPECT_EQ(env.shared.LastFileError(), 0);

  // The second close is not passed to DOS.
  qb::FaultyDos faulty(env.dos);
  // This object never opened f, so the refusal must come from what the record itself holds after
  // the first close.
  qb::SharedFiles shared(faulty);
  shared.SharedClose(f);
  EXPECT_EQ(shared.LastFileError(), qb::kDosInvalidHandle);
  EXPECT_EQ(faulty.Calls(qb::DosOp::Close), 0);
}

TEST(SharedFiles, SharedOpenRefusedByAnotherOpensSharingMode) {
  BbsEnv env;
  env.dir.Write("NODE1.RA", "x");
  SharedFile holder, other;
  env.shared.SharedOpen(holder, env.Path("NODE1.RA"), qb::kModeReadWriteDenyAll, 1);
  ASSERT_EQ(env.shared.LastFileError(), 0);
  env.shared.SharedOpen(other, env.Path("NODE1.RA"), qb::kModeReadDenyNone, 1);
  EXPECT_EQ(env.shared.LastFileError(), qb::kDosSharingViolation);
  EXPECT_FALSE(other.IsOpen());
  env.shared.SharedClose(holder);
}

// Record size 214, first record 2, count 1: bytes 428 to 641.
TEST(SharedFiles, LockRecordsLocksFirstTimesSizeForCountTimesSize) {
  BbsEnv env;
  env.dir.Write("USERON.BBS", std::string(214 * 4, '\0'));
  SharedFile f, probe;
  env.shared.SharedOpen(f, env.Path("USERON.BBS"), qb::kModeReadDenyNone, 214);
  // With a record size of 1 the probe's record numbers are byte offsets, and its separate open
  // makes its locks collide with those of f.
  env.shared.SharedOpen(probe, env.Path("USERON.BBS"), qb::kModeReadDenyNone, 1);
  ASSERT_TRUE(env.shared.LockRecords(f, 2, 1));
  EXPECT_EQ(env.shared.LastFileError(), 0);

  struct Case {
    uint32_t byte;
    bool free;
  } cases[] = {{427, true}, {428, false}, {500, false}, {641, false}, {642, true}};
  for (const Case& c : cases) {
    bool locked = env.shared.LockRecords(probe, c.byte, 1);
    EXPECT_EQ(locked, c.free) << "byte " << c.byte;
    if (locked) {
      EXPECT_TRUE(env.shared.UnlockRecords(probe, c.byte, 1));
    } else {
      EXPECT_EQ(env.shared.LastFileError(), qb::kDosLockViolation) << "byte " << c.byte;
    }
  }
  EXPECT_TRUE(env.shared.UnlockRecords(f, 2, 1));
  // One lock over all 214 bytes succeeds only if the unlock released the whole range.
  EXPECT_TRUE(env.shared.LockRecords(probe, 428, 214));
  EXPECT_TRUE(env.shared.UnlockRecords(probe, 428, 214));
  // Unlocking what is not locked is refused at once.
  EXPECT_FALSE(env.shared.UnlockRecords(f, 2, 1));
  EXPECT_EQ(env.shared.LastFileError(), qb::kDosLockViolation);
  env.shared.SharedClose(f);
  env.shared.SharedClose(probe);
}

TEST(SharedFiles, ReadWriteSeekInRecordsAndTruncate) {
  BbsEnv env;
  env.dir.Write("F.DAT", "AAAABBBBCCCCDDDD");
  SharedFile f;
  env.shared.SharedOpen(f, env.Path("F.DAT"), qb::kModeReadWriteDenyAll, 4);
  // Record 2 of size 4 starts at byte 8; the 6 bytes read from there end at 14, in the middle of a
  // record.
  env.shared.SharedSeek(f, 2);
  EXPECT_EQ(env.shared.LastFileError(), 0);
  char buf[8] = {};
  // The count is bytes, not records.
  EXPECT_EQ(env.shared.SharedRead(f, buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "CCCCDD");
  env.shared.SharedSeek(f, 1);
  EXPECT_EQ(env.shared.SharedWrite(f, "xy", 2), 2u);
  EXPECT_EQ(env.shared.SharedSize(f), 16);
  // Record 1 starts at byte 4 and the 2 bytes written leave the position at 6, where the file is
  // cut. SharedSize in between must not move it to the end, or all 16 bytes would stay.
  env.shared.SharedTruncate(f);
  EXPECT_EQ(env.shared.LastFileError(), 0);
  EXPECT_EQ(env.shared.SharedSize(f), 6);
  // At the end of the file a read gives 0 bytes without an error.
  EXPECT_EQ(env.shared.SharedRead(f, buf, 4), 0u);
  EXPECT_EQ(env.shared.LastFileError(), 0);
  env.shared.SharedClose(f);
  EXPECT_EQ(env.dir.Read("F.DAT"), "AAAAxy");
}

TEST(SharedFiles, SizeOfALargeFileKeepsThePosition) {
  BbsEnv env;
  env.dir.Write("BIG.DAT", std::string(70000, 'z'));
  SharedFile f;
  env.shared.SharedOpen(f, env.Path("BIG.DAT"), qb::kModeReadDenyWrite, 1);
  env.shared.SharedSeek(f, 65537);
  // Size and position both lie above 65535, so a value cut to 16 bits would show as 4464 or 1.
  EXPECT_EQ(env.shared.SharedSize(f), 70000);
  EXPECT_EQ(env.shared.LastFileError(), 0);
  EXPECT_EQ(env.dos.Seek(f.handle, 0, qb::SeekFrom::Current).value, 65537);
  env.shared.SharedClose(f);
}

TEST(SharedFiles, FailuresReportTheDosError) {
  BbsEnv env;
  env.dir.Write("F.DAT", "0123456789");
  qb::FaultyDos faulty(env.dos);
  qb::SharedFiles shared(faulty);
  SharedFile f;
  shared.SharedOpen(f, env.Path("F.DAT"), qb::kModeReadDenyNone, 1);
  ASSERT_EQ(shared.LastFileError(), 0);

  // Any of the three seeks of SharedSize failing gives -1.
  for (int nth = 1; nth <= 3; ++nth) {
    faulty.Clear();
    // Nth lets the earlier seeks through, so each round breaks SharedSize one step later.
    faulty.Fail(qb::DosOp::Seek, qb::kDosInvalidHandle).Nth(nth);
    EXPECT_EQ(shared.SharedSize(f), -1) << "seek " << nth;
    EXPECT_EQ(shared.LastFileError(), qb::kDosInvalidHandle) << "seek " << nth;
  }
  faulty.Clear();
  faulty.Fail(qb::DosOp::Read, qb::kDosAccessDenied);
  char buf[4];
  // A failed read returns 0 just as one at the end of the file does; LastFileError tells them
  // apart.
  EXPECT_EQ(shared.SharedRead(f, buf, 4), 0u);
  EXPECT_EQ(shared.LastFileError(), qb::kDosAccessDenied);
  faulty.Fail(qb::DosOp::Lock, qb::kDosLockViolation);
  EXPECT_FALSE(shared.LockRecords(f, 0, 1));
  EXPECT_EQ(shared.LastFileError(), qb::kDosLockViolation);
  // A successful operation clears the error.
  faulty.Clear();
  EXPECT_EQ(shared.SharedSize(f), 10);
  EXPECT_EQ(shared.LastFileError(), 0);
  shared.SharedClose(f);
}

}  // namespace
