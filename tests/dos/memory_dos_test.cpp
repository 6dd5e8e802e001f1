// What MemoryDos has beyond the behaviour it shares with RealDos (the typed tests of
// sharing_test, file_ops_test and path_test run over both): its own environment, current
// directory and program path, read-only files, the size limit, and files that stay open
// after they were deleted or replaced.
#include "platform/fake/memory_dos.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(MemoryDosTest, EnvironmentIsItsOwn) {
  qb::MemoryDos dos;
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(dos.GetEnv("PATH"), std::nullopt);  // the process environment is not seen
  dos.SetEnv("TASK", "M\x81ller");
  EXPECT_EQ(dos.GetEnv("TASK"), std::optional<std::string>("M\x81ller"));
  dos.UnsetEnv("TASK");
  EXPECT_EQ(dos.GetEnv("TASK"), std::nullopt);
  EXPECT_TRUE(dos.SharingInstalled());
}

TEST(MemoryDosTest, CurrentDirectoryAndProgramPathInDosForm) {
  qb::MemoryDos dos;
  EXPECT_EQ(dos.CurrentDirectory(), "C:\\");
  EXPECT_EQ(dos.ProgramPath(), "C:\\QBOTE");
  dos.SetCurrentHost("/bbs/Line1");
  dos.SetProgramHost("/bbs/door/qbote");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> drives;
    std::string cwd, program;
  };
  const Case cases[] = {
      {"no mapping", {}, "C:\\bbs\\Line1", "C:\\bbs\\door\\qbote"},
      {"C mapped elsewhere", {{"C", "/x"}}, "D:\\bbs\\Line1", "D:\\bbs\\door\\qbote"},
      {"mapped parent", {{"D", "/bbs"}}, "D:\\Line1", "D:\\door\\qbote"},
      {"most specific wins", {{"D", "/bbs"}, {"E", "/bbs/door"}}, "D:\\Line1", "E:\\qbote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (char d = 'A'; d <= 'Z'; ++d) dos.UnsetEnv(std::string("QBOTE_DRIVE_") + d);
    for (const auto& [letter, dir] : c.drives) dos.SetEnv("QBOTE_DRIVE_" + letter, dir);
    EXPECT_EQ(dos.CurrentDirectory(), c.cwd);
    EXPECT_EQ(dos.ProgramPath(), c.program);
    EXPECT_EQ(dos.HostPath(dos.CurrentDirectory()), "/bbs/Line1");  // translates back
  }
  // A relative path starts at the current directory.
  ASSERT_TRUE(dos.WriteFile("/bbs/Line1/DORINFO1.DEF", "x"));
  EXPECT_TRUE(dos.IsFile("dorinfo1.def"));
  EXPECT_TRUE(dos.IsFile("..\\LINE1\\DORINFO1.DEF"));
}

TEST(MemoryDosTest, ReadOnlyFilesRefuseWriting) {
  qb::MemoryDos dos;
  ASSERT_TRUE(dos.WriteFile("/ra/CONFIG.RA", "cfg"));
  ASSERT_TRUE(dos.SetReadOnly("/ra/CONFIG.RA", true));
  EXPECT_EQ(dos.Open("C:\\RA\\CONFIG.RA", 0x42).error, qb::kDosAccessDenied);
  EXPECT_EQ(dos.Open("C:\\RA\\CONFIG.RA", 0x01).error, qb::kDosAccessDenied);
  EXPECT_EQ(dos.Create("C:\\RA\\CONFIG.RA").error, qb::kDosAccessDenied);
  qb::DosResult r = dos.Open("C:\\RA\\CONFIG.RA", 0x40);
  ASSERT_TRUE(r.ok());
  char buf[8];
  EXPECT_EQ(dos.Read(r.value, buf, sizeof buf).value, 3);
  EXPECT_EQ(dos.Close(r.value), 0);
  EXPECT_EQ(dos.ReadFile("/ra/CONFIG.RA"), std::optional<std::string>("cfg"));
}

TEST(MemoryDosTest, FilesStopGrowingAtTheLimit) {
  qb::MemoryDos dos;
  qb::DosResult h = dos.Create("/BIG");
  ASSERT_TRUE(h.ok());
  const uint32_t near = qb::MemoryDos::kMaxFileSize - 4;
  ASSERT_EQ(dos.Seek(h.value, static_cast<int32_t>(near), qb::SeekFrom::Start).value,
            static_cast<int32_t>(near));
  const qb::DosResult w = dos.Write(h.value, "0123456789", 10);
  EXPECT_EQ(w.error, qb::kDosDiskFull);
  EXPECT_EQ(w.value, 4);
  EXPECT_EQ(dos.Write(h.value, "x", 1).error, qb::kDosDiskFull);
  // A seek far out and a truncating write there: refused, nothing allocated.
  ASSERT_EQ(dos.Seek(h.value, -1, qb::SeekFrom::Start).value, -1);
  EXPECT_EQ(dos.Write(h.value, "", 0).error, qb::kDosDiskFull);
  EXPECT_EQ(dos.Write(h.value, "x", 1).error, qb::kDosDiskFull);
  EXPECT_EQ(dos.Seek(h.value, 0, qb::SeekFrom::End).value,
            static_cast<int32_t>(qb::MemoryDos::kMaxFileSize));
  EXPECT_EQ(dos.Close(h.value), 0);
}

TEST(MemoryDosTest, OpenHandlesKeepDeletedAndReplacedContents) {
  qb::MemoryDos dos;
  ASSERT_TRUE(dos.WriteFile("/d/A.CFG", "old"));
  ASSERT_TRUE(dos.WriteFile("/d/A.TMP", "new"));
  qb::DosResult r = dos.Open("/D/A.CFG", 0x40);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dos.Rename("/d/a.tmp", "/d/a.cfg"), 0);  // the safe-rewrite step
  EXPECT_EQ(dos.ReadFile("/d/A.CFG"), std::optional<std::string>("new"));
  EXPECT_EQ(dos.List("/d"), std::vector<std::string>{"A.CFG"});
  char buf[8];
  EXPECT_EQ(dos.Read(r.value, buf, sizeof buf).value, 3);
  EXPECT_EQ(std::string(buf, 3), "old");
  EXPECT_EQ(dos.Delete("/d/A.CFG"), 0);
  EXPECT_FALSE(dos.Exists("/d/A.CFG"));
  EXPECT_EQ(dos.Close(r.value), 0);
  EXPECT_EQ(dos.OpenHandles(), 0);
}

TEST(MemoryDosTest, DirectoriesRenameAndStayOutOfTheirOwnTree) {
  qb::MemoryDos dos;
  ASSERT_TRUE(dos.WriteFile("/a/b/F", "f"));
  EXPECT_EQ(dos.Rename("/a/b", "/a/b/c"), qb::kDosGeneralFailure);
  EXPECT_EQ(dos.Rename("/a/b", "/a/F2"), 0);
  EXPECT_EQ(dos.ReadFile("/a/F2/F"), std::optional<std::string>("f"));
  EXPECT_EQ(dos.Delete("/a/F2"), qb::kDosAccessDenied);
  EXPECT_FALSE(dos.WriteFile("/a/F2", "x"));       // a directory is in the way
  EXPECT_FALSE(dos.MakeDirectories("/a/F2/F/x"));  // a file is in the way
}

TEST(MemoryDosTest, SafeRewriteOperations) {
  qb::MemoryDos dos;
  ASSERT_TRUE(dos.WriteFile("/d/QBOTE.CFG", "old"));
  ASSERT_TRUE(dos.WriteFile("/d/~QBOTE.CFG", "new"));
  EXPECT_EQ(dos.LinkTarget("C:\\D\\QBOTE.CFG"), "C:\\D\\QBOTE.CFG");  // no links in the tree
  EXPECT_EQ(dos.ReplaceFile("/d/~qbote.cfg", "/D/qbote.cfg"), 0);
  EXPECT_EQ(dos.ReadFile("/d/QBOTE.CFG"), std::optional<std::string>("new"));
  EXPECT_FALSE(dos.Exists("/d/~QBOTE.CFG"));
  EXPECT_EQ(dos.ReplaceFile("/d/~GONE", "/d/QBOTE.CFG"), qb::kDosFileNotFound);
  // A target that may not be written stays, and so does the new file.
  ASSERT_TRUE(dos.WriteFile("/d/~QBOTE.CFG", "newer"));
  ASSERT_TRUE(dos.SetReadOnly("/d/QBOTE.CFG", true));
  EXPECT_EQ(dos.ReplaceFile("/d/~QBOTE.CFG", "/d/QBOTE.CFG"), qb::kDosAccessDenied);
  EXPECT_EQ(dos.ReadFile("/d/QBOTE.CFG"), std::optional<std::string>("new"));
  EXPECT_TRUE(dos.Exists("/d/~QBOTE.CFG"));
  // Flush knows the open handles.
  qb::DosResult h = dos.Open("/d/~QBOTE.CFG", qb::kOpenDefault);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos.Flush(h.value), 0);
  EXPECT_EQ(dos.Close(h.value), 0);
  EXPECT_EQ(dos.Flush(h.value), qb::kDosInvalidHandle);
}

}  // namespace
