// The network key of a real qbote: a key file that others may read, or that cannot be used,
// stops the start-up at its network step with a line naming the file and the reason; a
// door without a key file makes one that only its account can read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/bbs_rig.h"
#include "door_process.h"
#include "platform/linux/real_dos.h"

namespace qb {
namespace {

using qbt::DoorProcess;

struct KeyFixture {
  qbt::TempDir dir;
  std::string ra = dir.path() + "/ra";
  qbt::SampleBbs bbs;
  RealDos dos{"/bin/true"};

  KeyFixture() {
    std::filesystem::create_directory(ra);
    bbs.configRa.nodeFilesPath = ra;
    qbt::WriteSampleBbs(dos, dir.path(), ra, bbs);
  }
  DoorProcess::Options Options(std::vector<std::string> env) const {
    DoorProcess::Options o;
    o.dir = dir.path();
    o.args = {"/L"};
    o.env = {"RA=" + ra};
    for (auto& e : env) o.env.push_back(e);
    o.pty = true;
    return o;
  }
};

TEST(NetworkKey, AnUnusableKeyFileStopsTheStartUpWithItsReason) {
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    const char* reason;
  };
  const Case cases[] = {
      {"others may read it", std::string(64, 'a') + "\n", 0644, "others may read it"},
      {"not a key", "kein Schluessel\n", 0600, "QBOTE_NET_KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    const std::string key = f.dir.File("net.key");
    f.dir.Write("net.key", c.text);
    ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
    DoorProcess door(f.Options({"QBOTE_NET_KEY=" + key}));
    ASSERT_TRUE(door.WaitForScreen("glich !", 10000)) << door.ScreenOutput();
    ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
    door.Pump(0);
    const std::string& out = door.ScreenOutput();
    EXPECT_NE(out.find("IPX-Protokoll wird nicht unterst"), std::string::npos) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    EXPECT_NE(out.find("net.key"), std::string::npos) << out;
    // The start-up ended before the log was opened.
    EXPECT_FALSE(std::filesystem::exists(f.dir.File("QBOTE.LOG")));
  }
}

TEST(NetworkKey, TheFirstDoorMakesAKeyOnlyItsAccountCanRead) {
  KeyFixture f;
  DoorProcess door(f.Options({}));
  // The local run reaches the selection screen (the key was made and used), ESC ends it.
  ASSERT_TRUE(door.WaitForScreen("START", 10000)) << door.ScreenOutput();
  door.Type("\x1b");
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  struct stat st {};
  ASSERT_EQ(stat(f.dir.File("QBOTE.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 65);
}

}  // namespace
}  // namespace qb
