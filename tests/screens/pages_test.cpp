#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "common/cp437.h"
#include "door/bbs/shared_file.h"
#include "door/screens/page_message.h"
#include "door/screens/screens.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/faulty_dos.h"
#include "platform/fake/memory_dos.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/real_dos.h"
#include "support/file_holder.h"
#include "support/racing_dos.h"
#include "task_rig.h"

using qb::operator""_cp;

namespace {

using qb::TerminalMode;
using qbt::TaskRig;

// The page message of "Erika Muster" on line 2.
std::string Message(const std::string& name = "Erika Muster", const std::string& line = "2") {
  return "\r\n\r\n\x0b]497 " + name + " \x0b]496 " + line + "\r\n" +
         "\r\nUser w\x81nscht einen Chat...\r\nBitte den Multiline-Chat starten !\r\n\r\n" +
         "\x0b]258\x01";
}

TEST(PageMessage, Bytes) {
  auto g = qb::PageMessageGroups("Erika Muster", 2);
  EXPECT_EQ(qbt::Dump(g[0]), qbt::Dump("\r\n\r\n\x0b]497 Erika Muster \x0b]496 2\r\n"));
  EXPECT_EQ(qbt::Dump(g[1]),
            qbt::Dump("\r\nUser w\x81nscht einen Chat...\r\nBitte den Multiline-Chat starten "
                      "!\r\n\r\n"));
  EXPECT_EQ(qbt::Dump(g[2]), qbt::Dump("\x0b]258\x01"));
  EXPECT_EQ(qbt::Dump(g[0] + g[1] + g[2]), qbt::Dump(Message()));
  EXPECT_EQ(qb::PageMessageGroups("S", 255)[0], "\r\n\r\n\x0b]497 S \x0b]496 255\r\n");
}

// The writer's result: true only when every group was written and the file closed cleanly.
TEST(AppendPageMessage, ReportsWrittenOnlyAfterACleanClose) {
  struct Case {
    const char* what;
    qb::DosOp op;
    int nth;
    bool written;
  } cases[] = {
      {"nothing fails", qb::DosOp::Rename, 1, true},
      {"close fails", qb::DosOp::Close, 1, false},
      {"second group's write fails", qb::DosOp::Write, 2, false},
      {"seek to the end fails", qb::DosOp::Seek, 1, false},
      {"open fails", qb::DosOp::Open, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qbt::TempDir dir;
    dir.Write("NODE3.RA", "x");
    qb::RealDos real("/tmp/pager");
    qb::FaultyDos dos(real);
    qb::FakeClock clock;
    dos.Fail(c.op, qb::kDosAccessDenied).Nth(c.nth);
    EXPECT_EQ(qb::AppendPageMessage(dos, clock, dir.File("NODE3.RA"),
                                    qb::PageMessageGroups("Erika Muster", 2)),
              c.written ? qb::PageWrite::Written : qb::PageWrite::Lost);
    if (c.written) {
      EXPECT_EQ(qbt::Dump(dir.Read("NODE3.RA")), qbt::Dump("x" + Message()));
    }
    if (c.op != qb::DosOp::Close) {
      EXPECT_EQ(real.OpenHandles(), 0);
    }
  }
}

struct Pages : ::testing::Test {
  Pages() : r(TerminalMode::Ansi, false) {
    r.AddUser("Drei", 3);
    r.AddUser("Vier", 4);
    r.AddUser("Fuenf", 5);
    qb::BuildNotifyList(r.t);
    r.t.screens.notify.Entry(2).notify = false;  // line 4 is not paged
    r.t.DoorState = qb::FlagSendPages;
  }
  std::string Node(int n) { return r.dir.File("NODE" + std::to_string(n) + ".RA"); }
  bool Exists(int n) { return access(Node(n).c_str(), F_OK) == 0; }
  std::string Read(int n) { return r.dir.Read("NODE" + std::to_string(n) + ".RA"); }
  TaskRig r;
};

TEST_F(Pages, AppendsToExistingAndCreatesMissingFiles) {
  r.dir.Write("NODE3.RA", "old message\r\n\x01");
  qb::SendPageRequests(r.t);
  EXPECT_EQ(qbt::Dump(Read(3)), qbt::Dump("old message\r\n\x01" + Message()));
  EXPECT_EQ(qbt::Dump(Read(5)), qbt::Dump(Message()));
  EXPECT_FALSE(Exists(4));
  EXPECT_EQ(r.t.DoorState, qb::FlagJoinChat);
  EXPECT_EQ(r.clock.Waits(), 0);
}

TEST_F(Pages, NobodyMarkedWritesNothing) {
  for (int i = 1; i <= 3; ++i) r.t.screens.notify.Entry(i).notify = false;
  qb::SendPageRequests(r.t);
  EXPECT_FALSE(Exists(3));
  EXPECT_FALSE(Exists(5));
  EXPECT_EQ(r.t.DoorState, qb::FlagJoinChat);
}

// A caller in the running chat (its line is in the task table) is not paged; the others are.
TEST_F(Pages, NoPageForALineInTheChat) {
  ASSERT_FALSE(r.t.net.Tasks.InsertTask(qb::TaskRecord(5, "Fuenf")));
  qb::SendPageRequests(r.t);
  EXPECT_EQ(qbt::Dump(Read(3)), qbt::Dump(Message()));
  EXPECT_FALSE(Exists(5));
  EXPECT_EQ(r.t.DoorState, qb::FlagJoinChat);
}

TEST_F(Pages, LocalOperationSignsWithTheSysopAndLineZero) {
  r.t.LineNumber = 0;
  r.t.CallerName = "Sysop Name";
  qb::SendPageRequests(r.t);
  EXPECT_EQ(qbt::Dump(Read(3)), qbt::Dump(Message("Sysop Name", "0")));
}

TEST_F(Pages, AMissingDirectoryLosesThePageAtOnce) {
  r.t.NodeFilesPath = r.dir.path() + "/missing/";
  qb::SendPageRequests(r.t);
  EXPECT_EQ(r.clock.Waits(), 0);
  EXPECT_EQ(r.t.DoorState, qb::FlagJoinChat);
}

// The door on line 3 holds NODE3.RA open (deny all) while it reads its messages and lets go
// after 300 ms: the page waits for it.
TEST_F(Pages, RetriesWhileTheFileIsHeldOpen) {
  r.dir.Write("NODE3.RA", "x");
  qb::DosResult held = r.dos.Open(Node(3), qb::kModeReadWriteDenyAll);
  ASSERT_TRUE(held.ok());
  uint64_t start = r.clock.MonotonicMs();
  r.clock.SetWaitHook([&](uint32_t) {
    if (held.value >= 0 && r.clock.MonotonicMs() - start >= 300) {
      EXPECT_EQ(r.dos.Close(held.value), 0);
      held.value = -1;
    }
  });
  qb::SendPageRequests(r.t);
  EXPECT_EQ(held.value, -1);
  EXPECT_GE(r.clock.MonotonicMs() - start, 300u);
  EXPECT_LT(r.clock.MonotonicMs() - start, 400u);
  EXPECT_EQ(qbt::Dump(Read(3)), qbt::Dump("x" + Message()));
  EXPECT_EQ(qbt::Dump(Read(5)), qbt::Dump(Message()));
}

// Held for more than a second: that page is lost, the others are still written.
TEST_F(Pages, GivesUpAfterOneSecond) {
  r.dir.Write("NODE3.RA", "x");
  qb::DosResult held = r.dos.Open(Node(3), qb::kModeReadDenyAll);
  ASSERT_TRUE(held.ok());
  uint64_t start = r.clock.MonotonicMs();
  qb::SendPageRequests(r.t);
  EXPECT_EQ(r.clock.MonotonicMs() - start, qb::kPageRetryMs);
  EXPECT_EQ(r.dos.Close(held.value), 0);
  EXPECT_EQ(Read(3), "x");
  EXPECT_EQ(qbt::Dump(Read(5)), qbt::Dump(Message()));
  EXPECT_EQ(r.t.DoorState, qb::FlagJoinChat);
}

// The same with the file held by another process.
TEST_F(Pages, RetriesWhileAnotherProcessHoldsTheFile) {
  r.dir.Write("NODE3.RA", "x");
  qbt::FileHolder holder(Node(3));
  ASSERT_EQ(holder.Open(qb::kModeReadDenyAll), 0);
  uint64_t start = r.clock.MonotonicMs();
  bool released = false;
  r.clock.SetWaitHook([&](uint32_t) {
    if (!released && r.clock.MonotonicMs() - start >= 200) {
      ASSERT_EQ(holder.Close(), 0);
      released = true;
    }
  });
  qb::SendPageRequests(r.t);
  EXPECT_TRUE(released);
  EXPECT_EQ(qbt::Dump(Read(3)), qbt::Dump("x" + Message()));
  EXPECT_LT(r.clock.MonotonicMs() - start, 400u);
}

// A second line that creates the missing NODE<n>.RA and writes its page between this
// writer's test for the file and its create: both pages stay.
TEST(AppendPageMessage, AFileCreatedMeanwhileIsNotCut) {
  qb::MemoryDos memory;
  qbt::RacingDos dos(memory);
  qb::FakeClock clock;
  dos.beforeCreate = [&] {
    EXPECT_EQ(qb::AppendPageMessage(memory, clock, "/NODE4.RA", qb::PageMessageGroups("Bert", 1)),
              qb::PageWrite::Written);
  };
  EXPECT_EQ(qb::AppendPageMessage(dos, clock, "/NODE4.RA", qb::PageMessageGroups("Anna", 1)),
            qb::PageWrite::Written);
  qb::DosResult h = memory.Open("/NODE4.RA", 0);
  ASSERT_TRUE(h.ok());
  std::string all(1000, '\0');
  all.resize(static_cast<size_t>(memory.Read(h.value, all.data(), 1000).value));
  EXPECT_EQ(memory.Close(h.value), 0);
  EXPECT_EQ(qbt::Dump(all), qbt::Dump(Message("Bert", "1") + Message("Anna", "1")));
}

// Two page writers (two lines paging the same line at the same moment, each with its own
// handles, as two processes have) append to one NODE<n>.RA: every message arrives whole.
TEST(AppendPageMessage, TwoWritersAtOnceNeverTearAMessage) {
  qbt::TempDir dir;
  const std::string path = dir.File("NODE4.RA");
  constexpr int kEach = 150;
  auto writer = [&](const std::string& name, int& written) {
    qb::RealDos dos("/tmp/writer");
    qb::RealClock clock;
    const auto groups = qb::PageMessageGroups(name, 1);
    for (int i = 0; i < kEach; ++i)
      if (qb::AppendPageMessage(dos, clock, path, groups) == qb::PageWrite::Written) ++written;
  };
  int writtenA = 0, writtenB = 0;
  std::thread a(writer, "Anna", std::ref(writtenA));
  std::thread b(writer, "Bert", std::ref(writtenB));
  a.join();
  b.join();
  EXPECT_EQ(writtenA, kEach);
  EXPECT_EQ(writtenB, kEach);
  const std::string all = dir.Read("NODE4.RA");
  int a_seen = 0, b_seen = 0, torn = 0;
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\x01', at);
    const std::string one = all.substr(at, end == std::string::npos ? end : end + 1 - at);
    if (one == Message("Anna", "1"))
      ++a_seen;
    else if (one == Message("Bert", "1"))
      ++b_seen;
    else
      ++torn;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(a_seen, kEach);
  EXPECT_EQ(b_seen, kEach);
}

}  // namespace
