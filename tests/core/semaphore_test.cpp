#include "door/core/semaphore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fake/fake_clock.h"
#include "platform/fake/faulty_dos.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qb {
namespace {

TEST(Semaphore, AbsentReturnsAtOnceThenCreateAndDelete) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  const std::string path = dir.File("QBOTE.SEM");
  WaitForSemaphore(dos, clock, path, 20);
  EXPECT_EQ(clock.MonotonicMs(), 0u);
  CreateSemaphore(dos, path);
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
  CreateSemaphore(dos, dir.path() + "/QBOTE.SEM");
  EXPECT_EQ(dir.Read("qbote.sem"), "held");
}

TEST(Semaphore, StaleFileIsGivenUpAtThe21stChangeOfTheSeconds) {
  qbt::TempDir dir;
  RealDos dos("/bin/true");
  FakeClock clock;
  clock.SetDateTime(2026, 3, 2, 10, 0, 0, 50);
  dir.Write("QBOTE.SEM", "");
  WaitForSemaphore(dos, clock, dir.File("QBOTE.SEM"), 20);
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
  WaitForSemaphore(dos, clock, host, 20);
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
  WaitForSemaphore(dos, clock, program.File("QBOTE.SEM"), 20);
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

}  // namespace
}  // namespace qb
