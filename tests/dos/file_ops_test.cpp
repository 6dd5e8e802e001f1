// File operations of RealDos: transfers, positions, truncation, handles, names, errors, and
// the current directory and program path in DOS form.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dos_support.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace {

// Takes its argument by value, so the caller's host path stays as it was. Only the separators
// change: "/tmp/x/Line1" becomes "\tmp\x\Line1", and the tests put the drive letter in front
// themselves.
std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Over both back ends.
template <class Backend>
class FileOpsTest : public ::testing::Test {
 protected:
  // The typed tests reach this and b through this->, because the base class depends on the type
  // parameter and plain name lookup does not search it.
  qb::Dos& dos() { return b.dos(); }
  Backend b;
};
using Backends = ::testing::Types<qbt::RealBackend, qbt::MemoryBackend>;
// Each TYPED_TEST is instantiated once per entry of Backends, so what it expects must hold for the
// real files and for the memory tree alike. A check that only one of them can meet needs a fixture
// of its own.
TYPED_TEST_SUITE(FileOpsTest, Backends, qbt::BackendName);

// What only real files and the process have: RealDos.
class RealFileOpsTest : public ::testing::Test {
 protected:
  // Drive mappings inherited from the environment of the test run would change the letters
  // expected from CurrentDirectory and ProgramPath.
  void SetUp() override { env.UnsetDrives(); }
  qbt::EnvGuard env;
  qbt::TempDir tmp;
  qb::RealDos dos{"qbote"};
};

TYPED_TEST(FileOpsTest, WriteOfZeroBytesSetsTheSizeToThePosition) {
  qb::DosResult h = this->dos().Create(this->b.File("LOG"));
  ASSERT_TRUE(h.ok());
  ASSERT_EQ(this->dos().Write(h.value, "0123456789", 10).value, 10);
  ASSERT_EQ(this->dos().Seek(h.value, 4, qb::SeekFrom::Start).value, 4);
  // The empty write cuts the file at the position: 10 bytes with the position at 4 leave 4, which
  // the seek to the end reports.
  EXPECT_EQ(this->dos().Write(h.value, "", 0).error, 0);
  EXPECT_EQ(this->dos().Seek(h.value, 0, qb::SeekFrom::End).value, 4);
  // A seek beyond the end of the 4-byte file is accepted; the empty write that follows then moves
  // the end to 8.
  ASSERT_EQ(this->dos().Seek(h.value, 8, qb::SeekFrom::Start).value, 8);
  EXPECT_EQ(this->dos().Write(h.value, nullptr, 0).error, 0);  // extends with zero bytes
  EXPECT_EQ(this->dos().Close(h.value), 0);
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end after "0123".
  EXPECT_EQ(this->b.Read("LOG"), std::string("0123\0\0\0\0", 8));
}

TYPED_TEST(FileOpsTest, PositionsAndSizesBeyond64KB) {
  const std::string data(70000, 'a');
  qb::DosResult h = this->dos().Create(this->b.File("BIG"));
  ASSERT_TRUE(h.ok());
  // 70000 does not fit 16 bits: a count or position cut to that width would come back as 4464.
  ASSERT_EQ(this->dos().Write(h.value, data.data(), 70000).value, 70000);
  EXPECT_EQ(this->dos().Seek(h.value, 0, qb::SeekFrom::Current).value, 70000);
  EXPECT_EQ(this->dos().Seek(h.value, -10, qb::SeekFrom::End).value, 69990);
  EXPECT_EQ(this->dos().Seek(h.value, 5, qb::SeekFrom::Current).value, 69995);
  char buf[100];
  // The position is 69995 of 70000, so only 5 of the 100 bytes asked for are left. The next read,
  // at the end, returns a count of 0.
  EXPECT_EQ(this->dos().Read(h.value, buf, 100).value, 5);
  EXPECT_EQ(this->dos().Read(h.value, buf, 100).value, 0);
  // 32-bit positions: one before the start is the last position of the 4 GB range.
  EXPECT_EQ(this->dos().Seek(h.value, -1, qb::SeekFrom::Start).value, -1);
  // Position -1 is 0xFFFFFFFF as an unsigned value, so adding 2 wraps around to 1.
  EXPECT_EQ(this->dos().Seek(h.value, 2, qb::SeekFrom::Current).value, 1);
  EXPECT_EQ(this->dos().Close(h.value), 0);
}

TYPED_TEST(FileOpsTest, HandlesAndAccess) {
  this->b.Write("F", "abc");
  const std::string f = this->b.File("F");
  // Both modes are deny none, 0x40 for reading and 0x41 for writing, so the two handles can be
  // open on the file together.
  qb::DosResult r = this->dos().Open(f, 0x40), w = this->dos().Open(f, 0x41);
  ASSERT_TRUE(r.ok() && w.ok());
  EXPECT_EQ(r.value, 5);  // DOS's first free handle after the five standard ones
  EXPECT_EQ(w.value, 6);
  char buf[3];
  EXPECT_EQ(this->dos().Write(r.value, "x", 1).error, qb::kDosAccessDenied);
  EXPECT_EQ(this->dos().Read(w.value, buf, 1).error, qb::kDosAccessDenied);
  // The refused transfers above moved neither position: this byte lands at offset 0, and the read
  // through r also starts there and sees it, giving "xbc".
  EXPECT_EQ(this->dos().Write(w.value, "x", 1).value, 1);
  EXPECT_EQ(this->dos().Read(r.value, buf, 3).value, 3);
  EXPECT_EQ(std::string(buf, 3), "xbc");
  EXPECT_EQ(this->dos().Close(r.value), 0);
  EXPECT_EQ(this->dos().Close(r.value), qb::kDosInvalidHandle);
  EXPECT_EQ(this->dos().Read(r.value, buf, 1).error, qb::kDosInvalidHandle);
  EXPECT_EQ(this->dos().Seek(99, 0, qb::SeekFrom::Start).error, qb::kDosInvalidHandle);
  EXPECT_EQ(this->dos().Lock(-1, 0, 1), qb::kDosInvalidHandle);
  // Handle 6 is still open, so this checks that the lowest free number is taken and not the one
  // after the highest.
  EXPECT_EQ(this->dos().Open(f, 0x40).value, 5);  // the freed handle is used again
  EXPECT_EQ(this->b.OpenHandles(), 2);
  // Invalid access and sharing values.
  for (uint8_t mode : {0x03, 0x07, 0x50, 0x72}) {
    SCOPED_TRACE(qbt::ModeName(mode));
    // The low bits hold the access, valid from 0 to 2, and the next hex digit the sharing mode,
    // valid from 0 to 4. 0x03 and 0x07 fail on access; 0x50 and 0x72 have good access but sharing
    // 5 and 7.
    EXPECT_EQ(this->dos().Open(f, mode).error, qb::kDosInvalidAccess);
  }
}

TYPED_TEST(FileOpsTest, NamesDeleteRenameAndErrors) {
  this->b.Write("A.TMP", "new");
  this->b.Write("A.CFG", "old");
  EXPECT_EQ(this->dos().Rename(this->b.File("a.tmp"), this->b.File("a.cfg")), 0);  // replaces
  EXPECT_EQ(this->b.Read("A.CFG"), "new");
  EXPECT_FALSE(this->dos().IsFile(this->b.File("A.TMP")));
  // The two errors differ by what is missing: here the directory exists and the source file does
  // not, while in the next call the directory of the target is missing.
  EXPECT_EQ(this->dos().Rename(this->b.File("A.TMP"), this->b.File("B")), qb::kDosFileNotFound);
  EXPECT_EQ(this->dos().Rename(this->b.File("A.CFG"), this->b.File("NODIR/B")),
            qb::kDosPathNotFound);
  EXPECT_EQ(this->dos().Rename(this->b.File("A.CFG"), this->b.File("Moved.Cfg")), 0);
  EXPECT_TRUE(this->dos().IsFile(this->b.File("Moved.Cfg")));
  // The file was stored as "Moved.Cfg"; deleting it by an upper-case name shows that lookup
  // ignores case after a rename too.
  EXPECT_EQ(this->dos().Delete(this->b.File("MOVED.CFG")), 0);
  EXPECT_EQ(this->dos().Delete(this->b.File("MOVED.CFG")), qb::kDosFileNotFound);
  EXPECT_EQ(this->dos().Delete(this->b.File("NODIR/X")), qb::kDosPathNotFound);
  this->b.MakeDirectory("DIR");
  EXPECT_EQ(this->dos().Delete(this->b.File("DIR")), qb::kDosAccessDenied);
  EXPECT_EQ(this->dos().Open(this->b.File("DIR"), 0).error, qb::kDosAccessDenied);
  EXPECT_EQ(this->dos().Open(this->b.File("NONE"), 0).error, qb::kDosFileNotFound);
}

// CreateNew makes only a missing file and never cuts an existing one, whatever its case.
TYPED_TEST(FileOpsTest, CreateNewLeavesAnExistingFileAlone) {
  this->b.Write("NODE4.RA", "page");
  // On a case-sensitive host an exclusive create of the exact name would succeed and leave two
  // files that DOS sees as one, so the existing name has to be looked for without regard to case
  // first.
  EXPECT_EQ(this->dos().CreateNew(this->b.File("node4.ra")).error, qb::kDosFileExists);
  EXPECT_EQ(this->b.Read("NODE4.RA"), "page");
  qb::DosResult h = this->dos().CreateNew(this->b.File("NODE5.RA"));
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(this->dos().Write(h.value, "x", 1).value, 1);
  EXPECT_EQ(this->dos().Close(h.value), 0);
  EXPECT_EQ(this->b.Read("NODE5.RA"), "x");
  EXPECT_EQ(this->dos().CreateNew(this->b.File("NODIR/X")).error, qb::kDosPathNotFound);
}

TEST_F(RealFileOpsTest, DevicesAreNoFiles) {
  EXPECT_EQ(dos.Open("/dev/null", 0).error, qb::kDosAccessDenied);  // not a regular file
  EXPECT_FALSE(dos.IsFile("/dev/null"));
}

TEST_F(RealFileOpsTest, LinkTargetFollowsSymbolicLinksOfTheLastComponent) {
  ASSERT_EQ(::mkdir(tmp.File("real").c_str(), 0755), 0);
  tmp.Write("real/QBOTE.CFG", "cfg");
  // The link text is relative, so it counts from the directory holding the link and not from the
  // current directory of the process.
  ASSERT_EQ(::symlink("real/QBOTE.CFG", tmp.File("QBOTE.CFG").c_str()), 0);
  ASSERT_EQ(::symlink("QBOTE.CFG", tmp.File("SECOND.CFG").c_str()), 0);
  ASSERT_EQ(::symlink("real/GONE.CFG", tmp.File("DANGLING.CFG").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP.B", tmp.File("LOOP.A").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP.A", tmp.File("LOOP.B").c_str()), 0);
  tmp.Write("PLAIN.CFG", "plain");
  struct Case {
    const char* name;
    std::string host;  // the host path the result stands for
  } cases[] = {
      {"qbote.cfg", tmp.File("real/QBOTE.CFG")},   // found case-insensitively, then followed
      {"SECOND.CFG", tmp.File("real/QBOTE.CFG")},  // a chain
      {"DANGLING.CFG", tmp.File("real/GONE.CFG")},
      {"PLAIN.CFG", tmp.File("PLAIN.CFG")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is compared after HostPath, so the check does not depend on the form in which
    // LinkTarget returns the path.
    EXPECT_EQ(dos.HostPath(dos.LinkTarget(tmp.File(c.name))), c.host);
  }
  EXPECT_EQ(dos.LinkTarget(tmp.File("PLAIN.CFG")), tmp.File("PLAIN.CFG"));  // unchanged
  (void)dos.LinkTarget(tmp.File("LOOP.A"));  // a loop of links: the call returns at all
}

TEST_F(RealFileOpsTest, ReplaceFileKeepsTheTargetsModeAndLink) {
  tmp.Write("OLD", "old");
  // 0604 differs from the 0644 that a common umask of 022 gives a new file, so a replacement that
  // kept the mode of "~NEW" would show up in the stat below.
  ASSERT_EQ(::chmod(tmp.File("OLD").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("OLD", tmp.File("LINK").c_str()), 0);
  tmp.Write("~NEW", "new");
  // "link" has to be matched to LINK regardless of case and then followed to OLD. A bare rename
  // onto LINK would replace the link itself and leave OLD with its old contents.
  EXPECT_EQ(dos.ReplaceFile(tmp.File("~NEW"), tmp.File("link")), 0);
  struct stat st {};
  // lstat looks at the link itself, whereas the stat further down follows it to the file.
  ASSERT_EQ(::lstat(tmp.File("LINK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(tmp.File("OLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(tmp.Read("OLD"), "new");
  EXPECT_FALSE(dos.IsFile(tmp.File("~NEW")));

  // A missing target is a plain rename; a directory is refused, and so is a missing source.
  tmp.Write("~A", "a");
  EXPECT_EQ(dos.ReplaceFile(tmp.File("~A"), tmp.File("FRESH")), 0);
  EXPECT_EQ(tmp.Read("FRESH"), "a");
  ASSERT_EQ(::mkdir(tmp.File("DIR").c_str(), 0755), 0);
  tmp.Write("~B", "b");
  EXPECT_EQ(dos.ReplaceFile(tmp.File("~B"), tmp.File("DIR")), qb::kDosAccessDenied);
  // A refused replacement must leave the source in place, since it holds the only copy of the new
  // contents.
  EXPECT_TRUE(dos.IsFile(tmp.File("~B")));
  EXPECT_EQ(dos.ReplaceFile(tmp.File("~GONE"), tmp.File("FRESH")), qb::kDosFileNotFound);

  qb::DosResult h = dos.Open(tmp.File("FRESH"), qb::kOpenDefault);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos.Flush(h.value), 0);
  EXPECT_EQ(dos.Close(h.value), 0);
  EXPECT_EQ(dos.Flush(h.value), qb::kDosInvalidHandle);
}

TEST_F(RealFileOpsTest, ShortWriteReportsDiskFullWithTheCountStored) {
  // A file size limit makes the host store only part of a write.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ign {
  }, oldAct{};
  ign.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the write
  // fail with an error that Dos can report.
  sigaction(SIGXFSZ, &ign, &oldAct);
  qb::DosResult h = dos.Create(tmp.File("FULL"));
  ASSERT_TRUE(h.ok());
  struct rlimit lim = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  lim.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  const std::string data(150, 'z');
  const qb::DosResult w1 = dos.Write(h.value, data.data(), 150);
  // The first write stored 100 of its 150 bytes and left the position at the limit, so nothing of
  // this one fits and its count is 0.
  const qb::DosResult w2 = dos.Write(h.value, data.data(), 10);
  // The limit and the signal action apply to the whole process, so both are put back before the
  // results are checked and anything else is written.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &oldAct, nullptr);
  EXPECT_EQ(w1.error, qb::kDosDiskFull);
  EXPECT_EQ(w1.value, 100);
  EXPECT_EQ(w2.error, qb::kDosDiskFull);
  EXPECT_EQ(w2.value, 0);
  EXPECT_EQ(dos.Close(h.value), 0);
}

TEST_F(RealFileOpsTest, CurrentDirectoryInDosForm) {
  mkdir(tmp.File("Line1").c_str(), 0777);
  qbt::CwdGuard cwd(tmp.File("Line1"));
  ASSERT_TRUE(cwd.ok());
  // Host paths as seen by getcwd (the temp dir may lie behind a symbolic link).
  char real[4096];
  ASSERT_TRUE(realpath(tmp.path().c_str(), real));
  const std::string host = std::string(real) + "/Line1";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> drives;
    std::string dos;
  };
  // When no mapping covers the directory, the first unmapped letter from C on stands for the host
  // root: with C and D taken it is E. A covering mapping replaces its own part of the path, so R
  // on the parent leaves "\Line1" and S on the directory itself leaves only the root. If several
  // cover it, the longest wins.
  const Case cases[] = {
      {"no mapping", {}, "C:" + Backslashed(host)},
      {"C mapped elsewhere", {{"C", "/nonexistent"}}, "D:" + Backslashed(host)},
      {"C and D mapped elsewhere", {{"C", "/x"}, {"D", "/y"}}, "E:" + Backslashed(host)},
      {"mapped parent", {{"R", tmp.path()}}, "R:\\Line1"},
      {"mapped exactly", {{"S", host}}, "S:\\"},
      {"most specific wins", {{"R", tmp.path()}, {"T", host}}, "T:\\"},
      {"mapped root", {{"G", "/"}}, "G:" + Backslashed(host)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One guard per round keeps the drives of one case out of the next; a leftover C mapping, for
    // instance, would shift the letter expected later.
    qbt::EnvGuard local;
    for (const auto& [letter, dir] : c.drives) local.Set("QBOTE_DRIVE_" + letter, dir);
    EXPECT_EQ(dos.CurrentDirectory(), c.dos);
    EXPECT_EQ(dos.HostPath(dos.CurrentDirectory()), host);  // translates back
  }
}

TEST_F(RealFileOpsTest, ProgramPathIsTheLinkNotItsTarget) {
  mkdir(tmp.File("door").c_str(), 0777);
  const std::string link = tmp.File("door/qbote");
  ASSERT_EQ(symlink("/bin/true", link.c_str()), 0);
  env.Set("QBOTE_DRIVE_D", tmp.path());
  // Following the link would give a path to /bin/true, outside the directory mapped to D.
  EXPECT_EQ(qb::RealDos(link).ProgramPath(), "D:\\door\\qbote");
  {
    qbt::CwdGuard cwd(tmp.File("door"));
    ASSERT_TRUE(cwd.ok());
    EXPECT_EQ(qb::RealDos("./qbote").ProgramPath(), "D:\\door\\qbote");
    EXPECT_EQ(qb::RealDos("../door/qbote").ProgramPath(), "D:\\door\\qbote");
  }
  // A name without a slash is searched for along PATH: the missing directory is passed over and
  // the link in "door" is found before /bin is reached.
  env.Set("PATH", "/nonexistent:" + tmp.File("door") + ":/bin");
  EXPECT_EQ(qb::RealDos("qbote").ProgramPath(), "D:\\door\\qbote");
}

TEST_F(RealFileOpsTest, EnvironmentValuesAreCp437) {
  env.Set("QB_TEST_VALUE", "M\xC3\xBCller");  // UTF-8 "Müller"
  // The two UTF-8 bytes C3 BC become the single CP437 byte 81, so the value shrinks from 7 bytes
  // to 6.
  EXPECT_EQ(dos.GetEnv("QB_TEST_VALUE"), std::optional<std::string>("M\x81ller"));
  env.Unset("QB_TEST_VALUE");
  EXPECT_EQ(dos.GetEnv("QB_TEST_VALUE"), std::nullopt);
  EXPECT_TRUE(dos.SharingInstalled());
}

}  // namespace
