// Key files planted by another account: in a door directory that every account may write
// (mode 1777 or 0777), the account nobody leaves a QBOTE.KEY of its own (in any case), a
// symbolic link to a file of its own, or a FIFO, before a door running as root starts; or the
// setting QBOTE_NET_KEY names such a file. The door refuses every one at its network step with
// the step's error text and a line naming the file and the reason, never blocks on a FIFO,
// leaves no QBOTE.SEM behind, and the next door starts at once. Only meaningful under root
// (under any other account the planted files are the door's own): skipped otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/bbs_rig.h"
#include "door_process.h"
#include "platform/linux/real_dos.h"

namespace qb {
namespace {

using qbt::DoorProcess;
namespace fs = std::filesystem;

const std::string kKeyText = std::string(64, 'b') + "\n";

struct PlantFixture {
  qbt::TempDir dir;  // the door directory (the program and start directory)
  qbt::TempDir own;  // the root's own files: a good key
  std::string ra = dir.path() + "/ra";
  qbt::SampleBbs bbs;
  RealDos dos{"/bin/true"};

  explicit PlantFixture(mode_t doorMode) {
    fs::create_directory(ra);
    bbs.configRa.nodeFilesPath = ra;
    qbt::WriteSampleBbs(dos, dir.path(), ra, bbs);
    EXPECT_EQ(chmod(dir.path().c_str(), doorMode), 0);
    own.Write("good.key", kKeyText);
    EXPECT_EQ(chmod(own.File("good.key").c_str(), 0600), 0);
  }
  DoorProcess::Options Options(const std::vector<std::string>& env) const {
    DoorProcess::Options o;
    o.dir = dir.path();
    o.args = {"/L"};
    o.env = {"RA=" + ra};
    for (const auto& e : env) o.env.push_back(e);
    o.pty = true;
    return o;
  }
};

// What nobody plants at `path`.
enum class Plant { kFile, kLink, kFifo };

std::string PlantAs(Plant what, const std::string& path, const std::string& theirs) {
  return qbt::AsUnprivileged([&]() -> std::string {
    switch (what) {
      case Plant::kFile: {
        const std::string target = path;
        FILE* f = fopen(target.c_str(), "w");
        if (!f) return "cannot create " + target;
        fputs(kKeyText.c_str(), f);
        fclose(f);
        return chmod(target.c_str(), 0600) == 0 ? "" : "chmod failed";
      }
      case Plant::kLink: {
        FILE* f = fopen(theirs.c_str(), "w");
        if (!f) return "cannot create " + theirs;
        fputs(kKeyText.c_str(), f);
        fclose(f);
        if (chmod(theirs.c_str(), 0600) != 0) return "chmod failed";
        return symlink(theirs.c_str(), path.c_str()) == 0 ? "" : "symlink failed";
      }
      case Plant::kFifo:
        return mkfifo(path.c_str(), 0666) == 0 ? "" : "mkfifo failed";
    }
    return "unknown plant";
  });
}

TEST(PlantedKey, AKeyFileOfAnotherAccountIsRefusedWithoutBlocking) {
  if (!qbt::RunningAsRoot()) GTEST_SKIP() << "needs root: the planted files would be our own";
  struct Case {
    const char* name;
    mode_t doorMode;
    const char* planted;  // the name in the door directory
    Plant what;
    bool named;          // QBOTE_NET_KEY names the planted file (else the door looks for it)
    const char* reason;  // a part of the reason the door gives
  };
  const Case cases[] = {
      {"QBOTE.KEY of nobody, sticky directory", 01777, "QBOTE.KEY", Plant::kFile, false,
       "owned by"},
      {"qbote.key of nobody, open directory", 0777, "qbote.key", Plant::kFile, false, "owned by"},
      {"QBOTE.KEY a link to nobody's file", 01777, "QBOTE.KEY", Plant::kLink, false,
       "symbolic link"},
      {"QBOTE.KEY a FIFO", 01777, "QBOTE.KEY", Plant::kFifo, false, "not a regular file"},
      {"QBOTE_NET_KEY names nobody's file", 01777, "net.key", Plant::kFile, true, "owned by"},
      {"QBOTE_NET_KEY names a link", 01777, "net.key", Plant::kLink, true, "symbolic link"},
      {"QBOTE_NET_KEY names a FIFO", 0777, "net.key", Plant::kFifo, true, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlantFixture f(c.doorMode);
    const std::string planted = f.dir.File(c.planted);
    ASSERT_EQ(PlantAs(c.what, planted, f.dir.File("theirs.txt")), "");

    std::vector<std::string> env;
    if (c.named) env.push_back("QBOTE_NET_KEY=" + planted);
    {
      DoorProcess door(f.Options(env));
      const auto start = std::chrono::steady_clock::now();
      // Refused (the step's error text), or taken (the selection screen): whichever comes.
      door.WaitFor(
          [&] {
            const std::string& out = door.ScreenOutput();
            return out.find("glich !") != std::string::npos ||
                   out.find("START") != std::string::npos;
          },
          10000);
      EXPECT_EQ(door.ScreenOutput().find("START"), std::string::npos)
          << "the planted key was taken\n"
          << door.ScreenOutput();
      EXPECT_EQ(door.WaitExit(5000), std::optional<int>(0)) << door.ScreenOutput();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      door.Pump(0);
      const std::string& out = door.ScreenOutput();
      EXPECT_NE(out.find("IPX-Protokoll wird nicht unterst"), std::string::npos) << out;
      EXPECT_NE(out.find(c.planted), std::string::npos) << out;
      EXPECT_NE(out.find(c.reason), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(f.dir.File("QBOTE.SEM")));
    }
    // The planted file stays untouched (a FIFO is still a FIFO, no key was written over it).
    struct stat st {};
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, qbt::kNobody);

    // The next door, given a key of its own, is not held by anything the refused one left.
    ASSERT_EQ(unlink(planted.c_str()), 0);
    DoorProcess next(f.Options({"QBOTE_NET_KEY=" + f.own.File("good.key")}));
    ASSERT_TRUE(next.WaitForScreen("START", 10000)) << next.ScreenOutput();
    next.Type("\x1b");
    EXPECT_EQ(next.WaitExit(10000), std::optional<int>(0));
  }
}

}  // namespace
}  // namespace qb
