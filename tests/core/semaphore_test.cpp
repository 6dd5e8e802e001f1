#include "door/core/semaphore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/fake/fake_clock.h"
#include "platform/fake/faulty_dos.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"
#include "support/racing_dos.h"

namespace qb {
namespace {

TEST(Semaphore, AbsentReturnsAtOnceThenCreateAndDelete) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  const std::string path = dir.File("QBOTE.SEM");
  EXPECT_EQ(WaitForSemaphore(dos, clock, path, 20), SemaphoreWait::Free);
  EXPECT_EQ(clock.MonotonicMs(), 0u);
  EXPECT_EQ(CreateSemaphore(dos, path), SemaphoreCreate::Created);
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(DeleteSemaphore(dos, path), SemaphoreDelete::Gone);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(DeleteSemaphore(dos, path), SemaphoreDelete::Gone);  // nothing there: nothing happens
}

TEST(Semaphore, ExistingFileIsNotEmptiedByCreate) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  dir.Write("qbote.sem", "held");  // found whatever the case of its name
  EXPECT_EQ(CreateSemaphore(dos, dir.path() + "/QBOTE.SEM"), SemaphoreCreate::Taken);
  EXPECT_EQ(dir.Read("qbote.sem"), "held");
}

TEST(Semaphore, StaleFileIsGivenUpAtThe21stChangeOfTheSeconds) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  clock.SetDateTime(2026, 3, 2, 10, 0, 0, 50);
  dir.Write("QBOTE.SEM", "");
  EXPECT_EQ(WaitForSemaphore(dos, clock, dir.File("QBOTE.SEM"), 20), SemaphoreWait::Free);
  EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.SEM")));
  // Started half-way through a second: the 21st change comes after 20.5 s (one tick late at
  // most).
  EXPECT_GE(clock.MonotonicMs(), 20000u);
  EXPECT_LE(clock.MonotonicMs(), 21000u + 55u);
  EXPECT_EQ(clock.Time().second, 21);
}

TEST(Semaphore, WaitEndsSoonAfterAnotherDoorDeletesIt) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  dir.Write("QBOTE.SEM", "");
  const std::string host = dir.File("QBOTE.SEM");
  clock.SetWaitHook([&](uint32_t) {
    if (clock.MonotonicMs() >= 5000) std::filesystem::remove(host);
  });
  EXPECT_EQ(WaitForSemaphore(dos, clock, host, 20), SemaphoreWait::Free);
  EXPECT_GE(clock.MonotonicMs(), 5000u);
  EXPECT_LE(clock.MonotonicMs(), 6100u);
}

TEST(Semaphore, FileOnlyInTheCurrentDirectoryMakesTheDoorWaitTheFullLimit) {
  qbt::TempDir cwd;
  qbt::TempDir program;
  cwd.Write("QBOTE.SEM", "");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  RealDos dos("/bin/true");
  FakeClock clock;
  EXPECT_EQ(WaitForSemaphore(dos, clock, program.File("QBOTE.SEM"), 20), SemaphoreWait::Free);
  std::filesystem::current_path(old);
  EXPECT_GE(clock.MonotonicMs(), 20000u);
  // Deleting through the semaphore path misses the file in the current directory.
  EXPECT_TRUE(std::filesystem::exists(cwd.File("QBOTE.SEM")));
  // That is no failed delete: there is no file at the path to delete.
  std::filesystem::current_path(cwd.path());
  EXPECT_EQ(DeleteSemaphore(dos, program.File("QBOTE.SEM")), SemaphoreDelete::Gone);
  std::filesystem::current_path(old);
}

// A delete that fails is reported, and the file stays.
TEST(Semaphore, AFailedDeleteIsReported) {
  qbt::TempDir dir;
  RealDos real("/bin/true");
  FaultyDos dos(real);
  dir.Write("QBOTE.SEM", "");
  dos.Fail(DosOp::Delete, kDosAccessDenied).Times(1);
  EXPECT_EQ(DeleteSemaphore(dos, dir.File("QBOTE.SEM")), SemaphoreDelete::LeftBehind);
  EXPECT_TRUE(std::filesystem::exists(dir.File("QBOTE.SEM")));
  EXPECT_EQ(DeleteSemaphore(dos, dir.File("QBOTE.SEM")), SemaphoreDelete::Gone);
  EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.SEM")));
}

// Another door creates the file between this one's test and its create: the create is one
// step with the test, so it leaves the other's file as it is and reports it taken.
TEST(Semaphore, CreateFindsTheFileAnotherDoorMadeAfterTheTest) {
  qbt::TempDir dir;
  RealDos real("/bin/true");
  qbt::RacingDos dos(real);
  dos.beforeCreate = [&] { dir.Write("QBOTE.SEM", "other door"); };
  EXPECT_EQ(CreateSemaphore(dos, dir.File("QBOTE.SEM")), SemaphoreCreate::Taken);
  EXPECT_EQ(dir.Read("QBOTE.SEM"), "other door");
}

// AcquireSemaphore: whoever creates the file first holds it; the other waits for it again as
// for any semaphore, with a new limit, and takes it once it is deleted.
TEST(Semaphore, AcquireWaitsAgainForADoorThatCreatedItFirst) {
  struct Case {
    const char* name;
    bool staleAtStart;  // a file nobody deletes is there when the wait begins
    uint64_t holderDeletesAfterMs;
    uint64_t minMs, maxMs;  // when AcquireSemaphore returns
  };
  const Case cases[] = {
      // No file at first: the other door creates it at once, deletes it after 3 s.
      {"race at the first create", false, 3000, 3000, 4100},
      // The stale file is given up after 20 to 21 s; the other door creates its own in
      // between, and that one is waited for (its 25 s exceed the limit: given up in turn).
      {"race after a stale file", true, 25000, 40000, 42000 + 55},
      {"race after a stale file, holder deletes", true, 3000, 20000 + 3000, 21000 + 4100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::TempDir dir;
    RealDos real("/bin/true");
    qbt::RacingDos dos(real);
    FakeClock clock;
    const std::string host = dir.File("QBOTE.SEM");
    if (c.staleAtStart) dir.Write("QBOTE.SEM", "");
    std::optional<uint64_t> createdAt;
    dos.beforeCreate = [&] {
      dir.Write("QBOTE.SEM", "other door");
      createdAt = clock.MonotonicMs();
    };
    clock.SetWaitHook([&](uint32_t) {
      if (createdAt && clock.MonotonicMs() - *createdAt >= c.holderDeletesAfterMs &&
          std::filesystem::exists(host) && dir.Read("QBOTE.SEM") == "other door")
        std::filesystem::remove(host);
    });
    AcquireSemaphore(dos, clock, host, 20);
    EXPECT_GE(clock.MonotonicMs(), c.minMs);
    EXPECT_LE(clock.MonotonicMs(), c.maxMs);
    // This door's own file: empty, made after the other's was gone.
    ASSERT_TRUE(std::filesystem::is_regular_file(host));
    EXPECT_EQ(dir.Read("QBOTE.SEM"), "");
  }
}

// What could hold up a start for good does not: a stale file that cannot be deleted ends the
// waiting after the limit, and a directory of the name is no semaphore at all.
TEST(Semaphore, AcquireNeverWaitsForeverForAFileNobodyDeletes) {
  {
    SCOPED_TRACE("undeletable stale file");
    qbt::TempDir dir;
    RealDos real("/bin/true");
    FaultyDos dos(real);
    FakeClock clock;
    dir.Write("QBOTE.SEM", "");
    dos.Fail(DosOp::Delete, kDosAccessDenied);
    AcquireSemaphore(dos, clock, dir.File("QBOTE.SEM"), 20);
    EXPECT_GE(clock.MonotonicMs(), 20000u);
    EXPECT_LE(clock.MonotonicMs(), 21000u + 55u);
    EXPECT_TRUE(std::filesystem::exists(dir.File("QBOTE.SEM")));
  }
  {
    SCOPED_TRACE("directory of the name");
    qbt::TempDir dir;
    RealDos dos("/bin/true");
    FakeClock clock;
    std::filesystem::create_directory(dir.File("QBOTE.SEM"));
    EXPECT_EQ(CreateSemaphore(dos, dir.File("QBOTE.SEM")), SemaphoreCreate::Failed);
    AcquireSemaphore(dos, clock, dir.File("QBOTE.SEM"), 20);
    EXPECT_EQ(clock.MonotonicMs(), 0u);
  }
}

}  // namespace
}  // namespace qb
