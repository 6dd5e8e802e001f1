// Translation of DOS paths to host files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/cp437.h"
#include "dos_support.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace {

using qb::operator""_cp;

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

template <class Backend>
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.SetDrive('Q', b.Root());
    b.MakeDirectory("Data");
    b.MakeDirectory("Data/Sub");
    b.Write("Data/CONFIG.RA", "upper");
    b.Write("Data/config.ra", "lower");
    b.Write("Data/Mixed.Txt", "mixed");
    b.Write(
        "Data/Gr\xC3\xBC\xC3\x9F"
        "e.txt",
        "umlaut");  // "Grüße.txt" in UTF-8
  }
  qb::Dos& dos() { return b.dos(); }
  Backend b;
};
using Backends = ::testing::Types<qbt::RealBackend, qbt::MemoryBackend>;
TYPED_TEST_SUITE(PathTest, Backends, qbt::BackendName);

TYPED_TEST(PathTest, TranslationTable) {
  const std::string t = this->b.Root();
  struct Case {
    std::string dos;
    std::string host;  // relative to the temp dir ("." itself); "" when nothing resolves
    uint16_t openError;
  };
  const Case cases[] = {
      {"Q:\\DATA\\CONFIG.RA", "Data/CONFIG.RA", 0},  // directory found by scan, exact file
      {"Q:/data/config.ra", "Data/config.ra", 0},    // exact name preferred over the scan
      {"Q:\\Data\\Config.Ra", "Data/CONFIG.RA", 0},  // scan: the smallest matching name
      {"q:\\data\\MIXED.TXT", "Data/Mixed.Txt", 0},  // lower-case drive letter
      {"Q:\\Data/Sub\\..\\.\\Mixed.txt", "Data/Mixed.Txt", 0},
      {"Q:\\\\Data\\\\mixed.txt", "Data/Mixed.Txt", 0},  // doubled separators
      {"Q:DATA\\MIXED.TXT", "Data/Mixed.Txt", 0},        // no separator: drive's root here
      {"Q:\\DATA\\GRÜßE.TXT"_cp,
       "Data/Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       0},                                       // CP437 folding
      {"Q:\\DATA\\NEW.TXT", "Data/NEW.TXT", 2},  // missing file: name as given
      {"Q:\\DATA\\SUB\\NEW.TXT", "Data/Sub/NEW.TXT", 2},
      {"Q:\\NODIR\\X.TXT", "", 3},  // missing directory
      {"Q:\\NODIR\\SUB\\X.TXT", "", 3},
      {"Q:\\DATA\\MIXED.TXT\\X", "", 3},  // a file on the way
      {"Q:\\DATA", "Data", 5},            // a directory is no file
      {"Q:\\DATA\\", "Data", 5},
      {"Q:\\", ".", 5},
      {Upper(Backslashed(t)) + "\\DATA\\MIXED.TXT", "Data/Mixed.Txt", 0},  // from the root
      {t + "/data/mixed.txt", "Data/Mixed.Txt", 0},
      {"Z:" + Backslashed(t) + "\\Data\\Mixed.Txt", "Data/Mixed.Txt", 0},  // Z: unmapped
      {"", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("DOS path: " + qbt::Dump(c.dos));
    const std::string want = c.host == "." ? t : c.host.empty() ? "" : t + "/" + c.host;
    EXPECT_EQ(this->dos().HostPath(c.dos), want);
    const qb::DosResult r = this->dos().Open(c.dos, 0x40);
    EXPECT_EQ(r.error, c.openError);
    if (r.ok()) {
      EXPECT_TRUE(this->dos().IsFile(c.dos));
      EXPECT_FALSE(this->dos().IsDirectory(c.dos));
      EXPECT_EQ(this->dos().Close(r.value), 0);
    } else {
      EXPECT_FALSE(this->dos().IsFile(c.dos));
    }
  }
  EXPECT_TRUE(this->dos().IsDirectory("Q:\\DATA\\SUB\\"));
  EXPECT_TRUE(this->dos().IsDirectory("Q:\\"));
  EXPECT_EQ(this->b.OpenHandles(), 0);
}

TYPED_TEST(PathTest, RelativePathsFollowTheCurrentDirectory) {
  ASSERT_TRUE(this->b.SetCurrent(this->b.File("Data/Sub")));
  EXPECT_EQ(this->dos().HostPath("..\\MIXED.TXT"), this->b.File("Data/Mixed.Txt"));
  EXPECT_EQ(this->dos().HostPath("new.txt"), this->b.File("Data/Sub/new.txt"));
  // The current directory lies on drive Q, so "Q:NAME" is relative to it.
  EXPECT_EQ(this->dos().CurrentDirectory(), "Q:\\Data\\Sub");
  EXPECT_EQ(this->dos().HostPath("Q:..\\config.RA"), this->b.File("Data/CONFIG.RA"));
}

TYPED_TEST(PathTest, CreateKeepsTheGivenNameAndFindsExistingFilesInAnyCase) {
  qb::DosResult r = this->dos().Create("Q:\\DATA\\SUB\\NewFile.Log");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(this->dos().Write(r.value, "abc", 3).value, 3);
  EXPECT_EQ(this->dos().Close(r.value), 0);
  EXPECT_EQ(this->b.Read("Data/Sub/NewFile.Log"), "abc");
  // The same file under another case is the existing one, truncated.
  r = this->dos().Create("q:\\data\\sub\\NEWFILE.LOG");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(this->dos().Close(r.value), 0);
  EXPECT_EQ(this->b.Read("Data/Sub/NewFile.Log"), "");
  EXPECT_EQ(this->dos().Create("Q:\\NODIR\\X.LOG").error, 3);
  EXPECT_EQ(this->dos().Create("Q:\\DATA\\SUB").error, 5);
}

}  // namespace
