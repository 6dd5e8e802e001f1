// The configuration, palette and text-table files under accounts and permissions: readers
// that take files they may not write, and saves that keep the old file's owner, mode and
// symbolic link, or rewrite it in place where the directory takes no new file.
//
// Permission refusals are checked in a child under an unprivileged account (support/accounts.h):
// root ignores the mode bits.
#include "support/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/config.h"
#include "common/open_for_reading.h"
#include "common/palette.h"
#include "common/ra_language_file.h"
#include "common/texttable.h"
#include "fixture.h"
#include "tools/mkbbs/fixture.h"

namespace qb {
namespace {

using qbt::TempDir;

// Collects the failed checks of a child's body.
struct Checks {
  std::string failed;
  void Expect(bool ok, const std::string& what) {
    if (!ok) failed += what + "\n";
  }
};

struct stat Stat(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

ConfigHeader Header(int16_t logLimit) {
  ConfigHeader h;
  SetConfigDefaults(h);
  h.SetLogLimitKB(logLimit);
  return h;
}

// The three files SETUP writes, each written with content `variant` (1 or 2) by one function.
struct Writer {
  const char* name;
  std::function<bool(Dos&, const std::string&, int)> save;  // true on failure
};

const Writer kWriters[] = {
    {"QBOTE.CFG",
     [](Dos& dos, const std::string& path, int variant) {
       ConfigHeader h = Header(static_cast<int16_t>(variant));
       LanguageList list;
       list.Create();
       EXPECT_FALSE(list.Append(DefaultLanguageEntry()));
       return SaveConfig(dos, path, h, list);
     }},
    {"QBOTE.PAL",
     [](Dos& dos, const std::string& path, int variant) {
       Palette p;
       EXPECT_FALSE(BuildSetupPalette(p));
       PaletteEntry e;
       EXPECT_FALSE(p.Get(1, e));
       e.SetAttribute(static_cast<uint8_t>(0x70 + variant));
       EXPECT_FALSE(p.Put(1, e));
       return SavePalette(dos, path, p);
     }},
    {"QBOTE.GER",
     [](Dos& dos, const std::string& path, int variant) {
       TextTable t;
       t.Create();
       EXPECT_FALSE(t.Append(TextEntry(1, "", "Fassung " + std::to_string(variant))));
       return SaveTextTable(dos, path, t);
     }},
};

// The bytes `w` writes for `variant`, written once into a scratch directory.
std::string ImageOf(const Writer& w, int variant) {
  TempDir scratch;
  RealDos dos("/bin/true");
  w.save(dos, scratch.File(w.name), variant);
  return scratch.Read(w.name);
}

TEST(OpenForReading, RetriesWithReadAccessAndTheSameSharingOnlyWhenRefusedForPermission) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint16_t firstError;
    std::vector<uint8_t> opens;
    bool ok, readOnly;
  } cases[] = {
      {"default mode refused for permission", 0x02, kDosAccessDenied, {0x02, 0x00}, true, true},
      {"read/write deny write", 0x22, kDosAccessDenied, {0x22, 0x20}, true, true},
      {"write only deny none", 0x41, kDosAccessDenied, {0x41, 0x40}, true, true},
      {"read access refused: nothing to retry", 0x40, kDosAccessDenied, {0x40}, false, false},
      {"sharing violation is no permission problem",
       0x02,
       kDosSharingViolation,
       {0x02},
       false,
       false},
      {"missing file", 0x02, kDosFileNotFound, {0x02}, false, false},
      {"granted at once", 0x02, kDosOk, {0x02}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("F.DAT", "x");
    qbt::TestDos dos;
    if (c.firstError) dos.Fail(DosOp::Open, c.firstError).Nth(1);
    bool readOnly = !c.readOnly;
    DosResult r = OpenForReading(dos, dir.File("F.DAT"), c.mode, &readOnly);
    EXPECT_EQ(r.ok(), c.ok);
    if (r.ok()) {
      EXPECT_EQ(dos.Close(r.value), 0);
    }
    if (c.ok) {
      EXPECT_EQ(readOnly, c.readOnly);
    }
    std::vector<uint8_t> modes;
    for (const auto& o : dos.Opens()) modes.push_back(o.mode);
    EXPECT_EQ(modes, c.opens);
  }
}

TEST(Accounts, EveryReaderTakesAFileItMayReadButNotWrite) {
  TempDir dir;
  RealDos dos("/bin/true");
  for (const Writer& w : kWriters) ASSERT_FALSE(w.save(dos, dir.File(w.name), 1)) << w.name;
  std::vector<fixture::LanguageSlot> slots(2);
  slots[0].name = "Deutsch";
  slots[0].available = true;
  slots[1].name = "English";
  slots[1].available = true;
  ASSERT_FALSE(fixture::WriteLanguageRa(dir.path(), slots));
  for (const char* f : {"QBOTE.CFG", "QBOTE.PAL", "QBOTE.GER", "LANGUAGE.RA"})
    ASSERT_TRUE(qbt::ReadOnlyForUnprivileged(dir.File(f))) << f;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string before = dir.Read("QBOTE.CFG");

  const std::string failed = qbt::AsUnprivileged([&] {
    Checks c;
    RealDos dos("/bin/true");
    // The door's readers.
    ConfigHeader header;
    LanguageList languages;
    languages.Create();
    c.Expect(!ReadConfig(dos, dir.File("QBOTE.CFG"), header, languages), "ReadConfig failed");
    c.Expect(header.LogLimitKB() == 1, "ReadConfig: header not read");
    Palette palette;
    c.Expect(!BuildSetupPalette(palette), "BuildSetupPalette failed");
    c.Expect(!LoadPalette(dos, dir.File("QBOTE.PAL"), palette, /*door=*/true), "LoadPalette");
    c.Expect(PaletteAttr(palette, 1) == 0x71, "LoadPalette: element 1 not read");
    TextTable table;
    table.Create();
    c.Expect(!LoadTextTable(dos, dir.File("QBOTE.GER"), table), "LoadTextTable failed");
    c.Expect(EntryTextOf(table, 1) == "Fassung 1", "LoadTextTable: entry 1 not read");
    LanguageList ra;
    c.Expect(!ReadLanguageFile(dos, dir.File("LANGUAGE.RA"), ra), "ReadLanguageFile failed");
    c.Expect(ra.Count() == 2, "ReadLanguageFile: " + std::to_string(ra.Count()) + " slots");
    // SETUP's.
    ConfigHeader setupHeader;
    SetConfigDefaults(setupHeader);
    LanguageList setupList;
    c.Expect(LoadConfig(dos, dir.File("QBOTE.CFG"), setupHeader, setupList) ==
                 LoadConfigResult::LoadedReadOnly,
             "LoadConfig did not load the file read-only");
    c.Expect(setupList.Count() == 1, "LoadConfig: records not read");
    c.Expect(!MergeRaLanguageFile(dos, dir.File("LANGUAGE.RA"), setupList), "MergeRaLanguageFile");
    c.Expect(setupList.Count() == 3, "MergeRaLanguageFile: languages not merged");
    c.Expect(IsWriteProtected(dos, dir.File("QBOTE.CFG")), "IsWriteProtected: false");
    // Neither the directory nor the file takes the save.
    c.Expect(kWriters[0].save(dos, dir.File("QBOTE.CFG"), 2), "SaveConfig succeeded");
    return c.failed;
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(dir.Read("QBOTE.CFG"), before);
}

TEST(Accounts, ASaveKeepsTheOldFilesOwnerAndMode) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    RealDos dos("/bin/true");
    ASSERT_FALSE(w.save(dos, dir.File(w.name), 1));
    // Under root: a file of the door's account, readable by its group alone (today's saves
    // by root left it root's, 0644, and the door under its own account could not start).
    ASSERT_TRUE(qbt::GiveToUnprivileged(dir.File(w.name), 0640));
    ASSERT_FALSE(w.save(dos, dir.File(w.name), 2));
    const struct stat st = Stat(dir.File(w.name));
    EXPECT_EQ(st.st_uid, qbt::UnprivilegedUid());
    EXPECT_EQ(st.st_gid, qbt::UnprivilegedGid());
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Read(w.name), ImageOf(w, 2));
    EXPECT_FALSE(std::filesystem::exists(dir.File(std::string("~") + w.name)));
  }
}

TEST(Accounts, ASaveWritesThroughASymbolicLinkToItsTarget) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> link text, in order
  } cases[] = {
      {"relative link into another directory", {{"NAME", "real/NAME"}}},
      {"absolute link", {{"NAME", "@/real/NAME"}}},  // @ stands for the test directory
      {"chain of two links", {{"MID", "real/NAME"}, {"NAME", "MID"}}},
  };
  for (const Writer& w : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.what);
      TempDir dir;
      std::filesystem::create_directory(dir.File("real"));
      RealDos dos("/bin/true");
      const std::string target = dir.File(std::string("real/") + w.name);
      ASSERT_FALSE(w.save(dos, target, 1));
      auto named = [&](std::string s) {
        for (size_t k; (k = s.find("NAME")) != std::string::npos;) s.replace(k, 4, w.name);
        if (!s.empty() && s[0] == '@') s = dir.path() + s.substr(1);
        return s;
      };
      for (const auto& [name, text] : c.links)
        std::filesystem::create_symlink(named(text), dir.File(named(name)));
      const std::string link = dir.File(w.name);

      ASSERT_FALSE(w.save(dos, link, 2));
      EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), named(c.links.back().second));
      EXPECT_EQ(dir.Read(std::string("real/") + w.name), ImageOf(w, 2));
      EXPECT_FALSE(std::filesystem::exists(dir.File(std::string("~") + w.name)));
      EXPECT_FALSE(std::filesystem::exists(dir.File(std::string("real/~") + w.name)));
    }
  }
}

TEST(Accounts, ADirectoryThatTakesNoNewFileGetsTheFileRewrittenInPlace) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    RealDos dos("/bin/true");
    // The old content is longer than the new, so the rewrite must cut the file.
    ASSERT_FALSE(w.save(dos, dir.File(w.name), 1));
    EXPECT_FALSE(fixture::AppendFile(dir.File(w.name), std::string(1000, 'x')));
    ASSERT_TRUE(qbt::GiveToUnprivileged(dir.File(w.name), 0644));
    ASSERT_TRUE(qbt::GiveToUnprivileged(dir.path(), 0555));
    const ino_t inode = Stat(dir.File(w.name)).st_ino;
    const std::string failed = qbt::AsUnprivileged([&] {
      Checks c;
      RealDos dos("/bin/true");
      c.Expect(!w.save(dos, dir.File(w.name), 2), "the save failed");
      return c.failed;
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(failed, "");
    EXPECT_EQ(qbt::CompareImages(ImageOf(w, 2), dir.Read(w.name)), "");
    EXPECT_EQ(Stat(dir.File(w.name)).st_ino, inode);
    EXPECT_FALSE(std::filesystem::exists(dir.File(std::string("~") + w.name)));
  }
}

TEST(Accounts, AFileTheAccountMayNotWriteIsNotReplacedEvenWhereTheDirectoryAllowsIt) {
  TempDir dir;
  RealDos dos("/bin/true");
  ASSERT_FALSE(kWriters[0].save(dos, dir.File("QBOTE.CFG"), 1));
  ASSERT_TRUE(qbt::ReadOnlyForUnprivileged(dir.File("QBOTE.CFG")));
  ASSERT_TRUE(qbt::GiveToUnprivileged(dir.path(), 0755));
  const struct stat before = Stat(dir.File("QBOTE.CFG"));
  const std::string failed = qbt::AsUnprivileged([&] {
    Checks c;
    RealDos dos("/bin/true");
    c.Expect(kWriters[0].save(dos, dir.File("QBOTE.CFG"), 2), "the save succeeded");
    c.Expect(IsWriteProtected(dos, dir.File("QBOTE.CFG")), "IsWriteProtected: false");
    return c.failed;
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(dir.Read("QBOTE.CFG"), ImageOf(kWriters[0], 1));
  EXPECT_EQ(Stat(dir.File("QBOTE.CFG")).st_ino, before.st_ino);
  EXPECT_EQ(Stat(dir.File("QBOTE.CFG")).st_uid, before.st_uid);
  EXPECT_FALSE(std::filesystem::exists(dir.File("~QBOTE.CFG")));
}

TEST(Accounts, AnInPlaceRewriteFlushesBeforeItReportsSuccess) {
  // Through the fault injector: the flush of the rewritten file fails, and so does the save.
  TempDir dir;
  {
    RealDos dos("/bin/true");
    ASSERT_FALSE(kWriters[0].save(dos, dir.File("QBOTE.CFG"), 1));
  }
  qbt::TestDos dos;
  dos.Fail(DosOp::Create, kDosAccessDenied).Path("~QBOTE.CFG");  // the directory takes no file
  dos.Fail(DosOp::Flush, kDosGeneralFailure).Path("QBOTE.CFG");
  EXPECT_TRUE(kWriters[0].save(dos, dir.File("QBOTE.CFG"), 2));
  EXPECT_EQ(dos.Calls(DosOp::Flush), 1);
  EXPECT_EQ(dos.OpenHandles(), 0);
}

}  // namespace
}  // namespace qb
