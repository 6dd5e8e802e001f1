// The real qbote under an account of its own, as it often runs on Linux: the BBS's files
// belong to another account and are readable, not writable, for the door.
#include "support/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/palette.h"
#include "common/texttable.h"
#include "core/bbs_rig.h"
#include "door_process.h"
#include "platform/linux/real_dos.h"
#include "support/door_log.h"

namespace qb {
namespace {

using qbt::DoorProcess;

TEST(DoorAccounts, ADoorUnderItsOwnAccountStartsOnTheBbssReadOnlyFiles) {
  qbt::TempDir dir;
  const std::string ra = dir.path() + "/ra";
  std::filesystem::create_directory(ra);
  qbt::SampleBbs bbs;
  bbs.configRa.nodeFilesPath = ra + "/";
  RealDos dos("/bin/true");
  qbt::WriteSampleBbs(dos, dir.path(), ra, bbs);
  // The caller's language (1) uses QBOTE.GER of the door directory, whose heading shows that
  // the table was read; SETUP's palette file is read too.
  TextTable table;
  table.Create();
  EXPECT_FALSE(table.Append(TextEntry(1, "", "Wen wollen Sie heute rufen ?")));
  ASSERT_FALSE(SaveTextTable(dos, dir.File("QBOTE.GER"), table));
  Palette palette;
  EXPECT_FALSE(BuildSetupPalette(palette));
  ASSERT_FALSE(SavePalette(dos, dir.File("QBOTE.PAL"), palette, {}));

  // The BBS's files and the door's configuration: readable only. The door directory and the
  // line's EXITINFO.BBS: the door's (it writes its log, its semaphore and the record).
  for (const std::string& f :
       {ra + "/CONFIG.RA", ra + "/LANGUAGE.RA", ra + "/USERON.BBS", dir.File("QBOTE.CFG"),
        dir.File("QBOTE.GER"), dir.File("QBOTE.PAL"), dir.File("DOOR.SYS")})
    ASSERT_TRUE(qbt::ReadOnlyForUnprivileged(f)) << f;
  ASSERT_TRUE(qbt::GiveToUnprivileged(dir.path(), 0755));
  ASSERT_TRUE(qbt::GiveToUnprivileged(dir.File("EXITINFO.BBS"), 0644));
  ASSERT_EQ(::chmod(ra.c_str(), 0755), 0);

  DoorProcess::Options o;
  o.dir = dir.path();
  o.args = {"/NODE:3"};
  o.env = {"RA=" + ra};
  o.pty = true;
  o.unprivileged = true;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForScreen("Wen wollen Sie heute rufen ?", 10000)) << door.ScreenOutput();
  door.Type("\x1b");
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0)) << door.ScreenOutput();
  EXPECT_EQ(qbt::LogEntries(dir.Read("QBOTE.LOG")),
            (std::vector<std::string>{"> User: Otto Normal", "> Lokaler Abbruch durch SysOp...",
                                      "> DOWN", ""}));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("EXITINFO.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, qbt::UnprivilegedUid());
}

}  // namespace
}  // namespace qb
