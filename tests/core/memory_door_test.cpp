// The whole door on the in-memory DOS services: a sample BBS in a MemoryDos, the door run from
// its start-up to its exit sequence, and what it leaves in the tree. Nothing on the disk and
// nothing in the process environment or current directory is touched, as a fuzz target of
// the whole door needs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bbs_rig.h"
#include "common/bytes.h"
#include "door/core/door.h"
#include "platform/fake/memory_dos.h"
#include "support/door_log.h"

namespace qb {
namespace {

std::string Bytes(const Record& r) {
  return std::string(r.begin(), r.end());
}

template <class Item, class Image>
std::string Concatenated(const std::vector<Item>& items, Image image) {
  std::string all;
  for (const Item& i : items) all += Bytes(image(i));
  return all;
}

// The sample BBS of the rig in the tree: the line's start directory and the door's program
// directory /bbs/line1, the BBS's system directory /ra (RA=C:\RA; drive C is unmapped, so
// it names the tree's root).
void WriteSample(MemoryDos& dos, qbt::SampleBbs& bbs) {
  using namespace qb::fixture;
  bbs.configRa.nodeFilesPath = "C:\\RA\\";
  bbs.languages[0].textPath = "C:\\TXT";
  ASSERT_TRUE(dos.MakeDirectories("/txt"));
  ASSERT_TRUE(dos.WriteFile("/ra/CONFIG.RA", Bytes(ConfigRaImage(bbs.configRa))));
  ASSERT_TRUE(dos.WriteFile("/ra/LANGUAGE.RA", Concatenated(bbs.languages, LanguageSlotImage)));
  ASSERT_TRUE(dos.WriteFile("/ra/USERON.BBS", Concatenated(bbs.online, OnlineUserImage)));
  ASSERT_TRUE(dos.WriteFile("/bbs/line1/EXITINFO.BBS", Bytes(ExitInfoImage(bbs.exitInfo))));
  ASSERT_TRUE(dos.WriteFile("/bbs/line1/DOOR.SYS", DoorSysText(bbs.doorSys)));
  LanguageList list;
  list.Create();
  for (const auto& e : bbs.configLanguages) EXPECT_FALSE(list.Append(e));
  ConfigHeader header = bbs.config;
  ASSERT_FALSE(SaveConfig(dos, "C:\\BBS\\LINE1\\QBOTE.CFG", header, list));
  dos.SetEnv("RA", "C:\\RA");
  dos.SetEnv("QBOTE_TELNET", "off");
  dos.SetEnv("QBOTE_CHARSET", "cp437");
  dos.SetCurrentHost("/bbs/line1");
  dos.SetProgramHost("/bbs/line1/qbote");
}

TEST(MemoryDoor, ANodeRunOnTheInMemoryServices) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  const char* ra = std::getenv("RA");
  const std::string raBefore = ra ? ra : "<unset>";

  MemoryDos dos;
  qbt::SampleBbs bbs;
  WriteSample(dos, bbs);
  const std::string before = *dos.ReadFile("/bbs/line1/EXITINFO.BBS");
  FakeClock clock;
  FakeConsole console;
  FakeFossil fossil;
  InProcessNetwork network;
  InProcessIpx ipx{network};
  Task t(Platform{dos, clock, console, fossil, &ipx});
  clock.SetDateTime(2026, 3, 2, 12, 0, 10);
  bool pressed = false;
  clock.SetWaitHook([&](uint32_t) {
    if (pressed || clock.MonotonicMs() < 65000) return;
    pressed = true;
    console.PushChar(27);
  });
  EXPECT_EQ(RunDoor(t, {"/NODE:3"}), 0);
  EXPECT_TRUE(t.Ended);
  EXPECT_EQ(t.StartDirectory, "C:\\bbs\\line1\\");
  EXPECT_EQ(t.RaDirectory, "C:\\RA\\");

  // The minute counted and written back into the tree.
  Record expected(before.begin(), before.end());
  PutU16(expected, 721, 12 + 1);   // MinutesUsed
  PutU16(expected, 1293, 30 - 1);  // MinutesLeft
  EXPECT_EQ(qbt::Dump(*dos.ReadFile("/bbs/line1/EXITINFO.BBS")), qbt::Dump(Bytes(expected)));
  const std::optional<std::string> log = dos.ReadFile("/bbs/line1/QBOTE.LOG");
  ASSERT_TRUE(log);
  EXPECT_EQ(qbt::LogEntries(*log),
            (std::vector<std::string>{"> User: Otto Normal", "> Lokaler Abbruch durch SysOp...",
                                      "> DOWN", ""}));
  EXPECT_FALSE(dos.Exists("/bbs/line1/QBOTE.SEM"));
  EXPECT_EQ(dos.OpenHandles(), 0);

  // The process was left alone.
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  ra = std::getenv("RA");
  EXPECT_EQ(ra ? ra : "<unset>", raBefore);
  EXPECT_FALSE(std::filesystem::exists(cwd / "QBOTE.LOG"));
}

}  // namespace
}  // namespace qb
