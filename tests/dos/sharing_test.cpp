// Sharing modes and region locks, between two handles of one process and between processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "dos_support.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"
#include "support/file_holder.h"

namespace {

// The order of modes in the table: compatibility, deny all, deny write, deny read, deny
// none, each with read, write, read/write access.
constexpr uint8_t kModes[15] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21,
                                0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42};

// DOS's sharing table: row = first open, column = second open. Y allowed, N refused;
// 1 and 2 are allowed only when the file is read-only.
constexpr const char* kTable[15] = {
    // compat  deny all  deny wr  deny rd  deny none
    "YYY"
    "NNN"
    "1NN"
    "NNN"
    "1NN",  // compat R
    "YYY"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // compat W
    "YYY"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // compat RW
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // deny all R
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // deny all W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // deny all RW
    "2NN"
    "NNN"
    "YNN"
    "NNN"
    "YNN",  // deny write R
    "NNN"
    "NNN"
    "NNN"
    "YNN"
    "YNN",  // deny write W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "YNN",  // deny write RW
    "NNN"
    "NNN"
    "NYN"
    "NNN"
    "NYN",  // deny read R
    "NNN"
    "NNN"
    "NNN"
    "NYN"
    "NYN",  // deny read W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NYN",  // deny read RW
    "2NN"
    "NNN"
    "YYY"
    "NNN"
    "YYY",  // deny none R
    "NNN"
    "NNN"
    "NNN"
    "YYY"
    "YYY",  // deny none W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "YYY",  // deny none RW
};

uint16_t Expected(int first, int second, bool readOnlyFile) {
  const char c = kTable[first][second];
  const bool allowed = c == 'Y' || ((c == '1' || c == '2') && readOnlyFile);
  return allowed ? 0 : qb::kDosSharingViolation;
}

std::string CaseName(int first, int second) {
  return "first " + qbt::ModeName(kModes[first]) + ", second " + qbt::ModeName(kModes[second]);
}

// Between two handles of one process: over both back ends.
template <class Backend>
class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override { b.Write("F.DAT", std::string(1000, 'x')); }
  std::string Path() const { return b.File("F.DAT"); }
  qb::Dos& dos() { return b.dos(); }
  Backend b;
};
using Backends = ::testing::Types<qbt::RealBackend, qbt::MemoryBackend>;
TYPED_TEST_SUITE(SharingTest, Backends, qbt::BackendName);

// Between processes, and what only real files have: RealDos.
class ProcessSharingTest : public ::testing::Test {
 protected:
  void SetUp() override { tmp.Write("F.DAT", std::string(1000, 'x')); }
  std::string Path() const { return tmp.File("F.DAT"); }
  qbt::TempDir tmp;
  qb::RealDos dos{"qbote"};
};

TYPED_TEST(SharingTest, TwoHandlesOfOneProcessFollowTheTable) {
  for (int f = 0; f < 15; ++f)
    for (int s = 0; s < 15; ++s) {
      SCOPED_TRACE(CaseName(f, s));
      qb::DosResult a = this->dos().Open(this->Path(), kModes[f]);
      ASSERT_TRUE(a.ok());
      qb::DosResult b = this->dos().Open(this->Path(), kModes[s]);
      EXPECT_EQ(b.error, Expected(f, s, false));
      if (b.ok()) {
        EXPECT_EQ(this->dos().Close(b.value), 0);
      }
      EXPECT_EQ(this->dos().Close(a.value), 0);
    }
  EXPECT_EQ(this->b.OpenHandles(), 0);
}

TEST_F(ProcessSharingTest, TwoProcessesFollowTheTable) {
  qbt::FileHolder peer(Path());
  ASSERT_TRUE(peer.ok());
  for (int f = 0; f < 15; ++f) {
    ASSERT_EQ(peer.Open(kModes[f]), 0);
    for (int s = 0; s < 15; ++s) {
      SCOPED_TRACE(CaseName(f, s) + " (first in the other process)");
      qb::DosResult b = dos.Open(Path(), kModes[s]);
      EXPECT_EQ(b.error, Expected(f, s, false));
      if (b.ok()) {
        EXPECT_EQ(dos.Close(b.value), 0);
      }
    }
    ASSERT_EQ(peer.Close(), 0);
  }
  // And the other way round: held here, tried there.
  for (int f = 0; f < 15; ++f) {
    qb::DosResult a = dos.Open(Path(), kModes[f]);
    ASSERT_TRUE(a.ok());
    for (int s = 0; s < 15; ++s) {
      SCOPED_TRACE(CaseName(f, s) + " (second in the other process)");
      const uint16_t e = peer.Open(kModes[s]);
      EXPECT_EQ(e, Expected(f, s, false));
      if (e == 0) {
        EXPECT_EQ(peer.Close(), 0);
      }
    }
    EXPECT_EQ(dos.Close(a.value), 0);
  }
}

TYPED_TEST(SharingTest, CompatibilityReadOfAReadOnlyFileCountsAsDenyWrite) {
  this->b.MakeReadOnly("F.DAT");
  const int readModes[] = {0, 3, 6, 9, 12};  // the read-access rows and columns
  for (int f : readModes)
    for (int s : readModes) {
      SCOPED_TRACE(CaseName(f, s) + " on a read-only file");
      qb::DosResult a = this->dos().Open(this->Path(), kModes[f]);
      ASSERT_TRUE(a.ok());
      qb::DosResult b = this->dos().Open(this->Path(), kModes[s]);
      EXPECT_EQ(b.error, Expected(f, s, true));
      if (b.ok()) this->dos().Close(b.value);
      this->dos().Close(a.value);
    }
}

TYPED_TEST(SharingTest, CreateOfAFileHeldWithDenyModeIsRefusedBeforeTruncating) {
  qb::DosResult a = this->dos().Open(this->Path(), 0x12);  // NODE<n>.RA rewrite: RW deny all
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(this->dos().Create(this->Path()).error, qb::kDosSharingViolation);
  EXPECT_EQ(this->b.Read("F.DAT").size(), 1000u);
  EXPECT_EQ(this->dos().Close(a.value), 0);
  qb::DosResult c = this->dos().Create(this->Path());
  ASSERT_TRUE(c.ok());
  // Create opens read/write in compatibility mode.
  EXPECT_EQ(this->dos().Open(this->Path(), 0x40).error, qb::kDosSharingViolation);
  qb::DosResult d = this->dos().Open(this->Path(), 0x02);
  EXPECT_TRUE(d.ok());
  this->dos().Close(d.value);
  this->dos().Close(c.value);
  EXPECT_EQ(this->b.Read("F.DAT"), "");
}

TEST_F(ProcessSharingTest, ClosingAnotherDescriptorOfTheFileKeepsClaimsAndLocks) {
  // Process-wide locks would be dropped by any close of the file in the process; the
  // refused open below opens and closes a descriptor of the same file.
  qbt::FileHolder peer(Path());
  ASSERT_TRUE(peer.ok());
  qb::DosResult a = dos.Open(Path(), 0x10);  // read, deny all
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(dos.Lock(a.value, 0, 10), 0);
  EXPECT_EQ(dos.Open(tmp.File("f.dat"), 0x40).error, qb::kDosSharingViolation);
  EXPECT_EQ(peer.Open(0x40), qb::kDosSharingViolation);
  EXPECT_EQ(dos.Close(a.value), 0);
  ASSERT_EQ(peer.Open(0x40), 0);
  qb::DosResult b = dos.Open(Path(), 0x40);
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(dos.Lock(b.value, 0, 10), 0);
  qb::DosResult c = dos.Open(Path(), 0x40);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(dos.Close(c.value), 0);
  EXPECT_EQ(peer.Lock(5, 1), qb::kDosLockViolation);
  dos.Close(b.value);
}

// A program the door starts (exec) must not inherit its files: the inherited descriptor
// would keep the open's sharing claims and region locks alive after the door closed it.
TEST_F(ProcessSharingTest, AProgramStartedLaterInheritsNoHandle) {
  qb::DosResult a = dos.Open(Path(), 0x12);  // read/write, deny all
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(dos.Lock(a.value, 0, 10), 0);
  // cat blocks on a pipe that this test holds, so it lives until the test lets it go.
  // The end of `execed` (close-on-exec) tells that the exec has happened.
  int in[2], execed[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  close(in[0]);
  close(execed[1]);
  pollfd p{execed[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  char c;
  ASSERT_EQ(read(execed[0], &c, 1), 0);
  close(execed[0]);
  EXPECT_EQ(dos.Close(a.value), 0);
  // The claims and the lock went with the close: a new deny-all open and a lock succeed.
  qb::DosResult b = dos.Open(Path(), 0x12);
  EXPECT_EQ(b.error, 0);
  if (b.ok()) {
    EXPECT_EQ(dos.Lock(b.value, 0, 10), 0);
    dos.Close(b.value);
  }
  close(in[1]);  // cat reads the end of its input and exits
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- region locks ----

template <class Backend>
class LockTest : public SharingTest<Backend> {};
TYPED_TEST_SUITE(LockTest, Backends, qbt::BackendName);
class ProcessLockTest : public ProcessSharingTest {};

TYPED_TEST(LockTest, RecordLocksBetweenTwoHandles) {
  // Two readers of USERON.BBS (read only, deny none), records of 214 bytes.
  qb::DosResult a = this->dos().Open(this->Path(), 0x40), b = this->dos().Open(this->Path(), 0x40);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(this->dos().Lock(a.value, 428, 214), 0);  // record 2
  struct Case {
    uint32_t off, len;
    uint16_t error;
  };
  const Case cases[] = {{427, 1, 0}, {428, 1, 33}, {641, 1, 33},   {642, 1, 0},
                        {0, 428, 0}, {0, 429, 33}, {641, 100, 33}, {642, 214, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("lock " + std::to_string(c.off) + "+" + std::to_string(c.len));
    EXPECT_EQ(this->dos().Lock(b.value, c.off, c.len), c.error);
    if (c.error == 0) {
      EXPECT_EQ(this->dos().Unlock(b.value, c.off, c.len), 0);
    }
  }
  // Reading the locked record through the other handle is refused; the owner reads it.
  char buf[214];
  ASSERT_EQ(this->dos().Seek(b.value, 500, qb::SeekFrom::Start).value, 500);
  EXPECT_EQ(this->dos().Read(b.value, buf, 10).error, qb::kDosLockViolation);
  ASSERT_EQ(this->dos().Seek(a.value, 428, qb::SeekFrom::Start).value, 428);
  EXPECT_EQ(this->dos().Read(a.value, buf, 214).value, 214);
  // Unlock must name a range of this handle exactly.
  EXPECT_EQ(this->dos().Unlock(b.value, 428, 214), qb::kDosLockViolation);
  EXPECT_EQ(this->dos().Unlock(a.value, 428, 100), qb::kDosLockViolation);
  EXPECT_EQ(this->dos().Lock(a.value, 500, 1), qb::kDosLockViolation);  // overlaps its own lock
  EXPECT_EQ(this->dos().Unlock(a.value, 428, 214), 0);
  EXPECT_EQ(this->dos().Unlock(a.value, 428, 214), qb::kDosLockViolation);
  EXPECT_EQ(this->dos().Lock(b.value, 428, 214), 0);
  EXPECT_EQ(this->dos().Read(b.value, buf, 10).value, 10);
  // Closing releases the handle's locks.
  EXPECT_EQ(this->dos().Close(b.value), 0);
  EXPECT_EQ(this->dos().Lock(a.value, 428, 214), 0);
  EXPECT_EQ(this->dos().Lock(a.value, 0, 0), qb::kDosInvalidFunction);
  this->dos().Close(a.value);
}

TYPED_TEST(LockTest, WritesIntoARangeLockedByAnotherHandleAreRefused) {
  qb::DosResult a = this->dos().Open(this->Path(), 0x42), b = this->dos().Open(this->Path(), 0x42);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(this->dos().Lock(a.value, 100, 50), 0);
  this->dos().Seek(b.value, 140, qb::SeekFrom::Start);
  EXPECT_EQ(this->dos().Write(b.value, "0123456789", 10).error, qb::kDosLockViolation);
  this->dos().Seek(b.value, 150, qb::SeekFrom::Start);
  EXPECT_EQ(this->dos().Write(b.value, "0123456789", 10).value, 10);
  this->dos().Seek(a.value, 140, qb::SeekFrom::Start);
  EXPECT_EQ(this->dos().Write(a.value, "ABCDEFGHIJ", 10).value, 10);
  this->dos().Close(a.value);
  this->dos().Close(b.value);
  EXPECT_EQ(this->b.Read("F.DAT").substr(140, 20), "ABCDEFGHIJ0123456789");
}

TEST_F(ProcessLockTest, RecordLocksBetweenTwoProcesses) {
  qbt::FileHolder peer(Path());
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(peer.Open(0x40), 0);
  qb::DosResult a = dos.Open(Path(), 0x40);
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(peer.Lock(428, 214), 0);
  EXPECT_EQ(dos.Lock(a.value, 428, 214), qb::kDosLockViolation);
  EXPECT_EQ(dos.Lock(a.value, 641, 1), qb::kDosLockViolation);
  EXPECT_EQ(dos.Lock(a.value, 642, 1), 0);
  EXPECT_EQ(peer.Unlock(428, 214), 0);
  EXPECT_EQ(peer.Unlock(428, 214), qb::kDosLockViolation);
  EXPECT_EQ(dos.Lock(a.value, 428, 214), 0);
  EXPECT_EQ(peer.Lock(428, 214), qb::kDosLockViolation);
  EXPECT_EQ(peer.Lock(0, 428), 0);
  // A lock held by a process that closes its handle is gone.
  EXPECT_EQ(dos.Lock(a.value, 0, 1), qb::kDosLockViolation);
  EXPECT_EQ(peer.Close(), 0);
  EXPECT_EQ(dos.Lock(a.value, 0, 1), 0);
  dos.Close(a.value);
}

TEST_F(ProcessLockTest, FilesOnlyReadableOnTheHostStillShareAndLock) {
  // Peers that run as an unprivileged user can open the read-only file only for reading on
  // the host; their claims and locks must still meet those of a read/write open.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start peers as another user";
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  qbt::FileHolder one(Path(), true), two(Path(), true);
  ASSERT_TRUE(one.ok() && two.ok());
  ASSERT_EQ(one.Open(0x40), 0);
  ASSERT_EQ(two.Open(0x40), 0);
  EXPECT_EQ(dos.Open(Path(), 0x12).error, qb::kDosSharingViolation);  // they read
  qb::DosResult a = dos.Open(Path(), 0x40);  // root: open read/write on the host
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(one.Lock(428, 214), 0);
  EXPECT_EQ(two.Lock(500, 10), qb::kDosLockViolation);
  EXPECT_EQ(dos.Lock(a.value, 500, 10), qb::kDosLockViolation);
  EXPECT_EQ(dos.Lock(a.value, 642, 10), 0);
  EXPECT_EQ(two.Lock(645, 1), qb::kDosLockViolation);
  EXPECT_EQ(two.Lock(700, 1), 0);
  EXPECT_EQ(one.Unlock(428, 214), 0);
  EXPECT_EQ(dos.Lock(a.value, 428, 214), 0);
  // Sharing: a deny-write open of the read-only peer shuts out writers here.
  EXPECT_EQ(one.Close(), 0);
  EXPECT_EQ(one.Open(0x20), 0);
  EXPECT_EQ(dos.Open(Path(), 0x41).error, qb::kDosSharingViolation);
  dos.Close(a.value);
}

}  // namespace
