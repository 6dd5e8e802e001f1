#include "common/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/cp437.h"
#include "fixture.h"
#include "support/accounts.h"

namespace qb {
namespace {

using qbt::Counted;
using qbt::Le16;
using qbt::Place;
using qbt::TempDir;
using qbt::TestDos;

// The bytes of a new QBOTE.CFG, written out field by field.
std::string NewConfigImage() {
  std::string img(2256, '\0');
  Place(img, 0, "QUIRLBOTE Configuration-File\r\nUse SETUP.EXE to modify !\r\n");
  Place(img, 57, std::string("\0\x1A", 2));
  Place(img, 255, Counted("1.00"));
  Place(img, 596, Counted("QBOTE.LOG"));
  Place(img, 676, Le16(5));
  Place(img, 678, Le16(30));
  Place(img, 680, Le16(120));
  Place(img, 682, Le16(120));
  Place(img, 684, Le16(1));
  Place(img, 686, Counted("QBOTE.PAL"));
  Place(img, 1790 + 0, Counted("DEFAULT"));
  Place(img, 1790 + 205, Counted("QBOTE.GER"));
  return img;
}

std::string HeaderImage(int count, std::string_view version = "1.00") {
  std::string img(1790, '\0');
  Place(img, 255, Counted(version));
  Place(img, 676, Le16(5));
  Place(img, 684, Le16(count));
  return img;
}

std::string RecordImage(std::string_view name, uint8_t number, std::string_view table) {
  std::string img(466, '\0');
  Place(img, 0, Counted(name));
  img[21] = static_cast<char>(number);
  Place(img, 144, Counted("C:\\RA\\TXT"));
  Place(img, 205, Counted(table));
  Place(img, 300, "rest");
  return img;
}

LanguageEntry Lang(std::string_view name, uint8_t number, std::string_view table = "") {
  LanguageEntry e;
  e.SetName(name);
  e.SetNumber(number);
  e.SetTextTableFile(table);
  return e;
}

// "Name/Number/TextTableFile" of every entry, joined by blanks.
std::string Describe(const LanguageList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    LanguageEntry e;
    EXPECT_FALSE(list.Get(i, e));
    if (!out.empty()) out += ' ';
    out += e.Name() + "/" + std::to_string(e.Number()) + "/" + e.TextTableFile();
  }
  return out;
}

TEST(ConfigHeader, DefaultsAreTheBytesOfANewFile) {
  ConfigHeader h;
  SetConfigDefaults(h);
  EXPECT_EQ(DefaultBanner().size(), 59u);
  std::string expected = NewConfigImage().substr(0, 1790);
  Place(expected, 684, Le16(0));
  EXPECT_EQ(qbt::CompareImages(expected, qbt::Str(h.bytes())), "");
  EXPECT_EQ(h.Version(), "1.00");
  EXPECT_EQ(h.LogLimitKB(), 5);
  EXPECT_EQ(h.ErrorTimeout(), 30);
  EXPECT_EQ(h.NotifyTimeout(), 120);
  EXPECT_EQ(h.ChatTimeout(), 120);
  EXPECT_EQ(h.LanguageCount(), 0);
  EXPECT_EQ(h.LogFileName(), "QBOTE.LOG");
  EXPECT_EQ(h.PaletteFileName(), "QBOTE.PAL");
}

// ---- Door: ReadConfig ----

struct ReadCase {
  const char* what;
  std::string file;  // empty: no file at all
  bool fails;
  std::string list;  // Describe() of the list afterwards
};

TEST(ReadConfig, MergesLanguageRecordsIntoTheList) {
  const std::string ger = RecordImage("Deutsch", 1, "A.GER");
  const std::vector<ReadCase> cases = {
      {"count 0 leaves the list as LANGUAGE.RA filled it", HeaderImage(0), false,
       "Deutsch/1/ English/2/ Deutsch2/1/"},
      {"negative count reads no record", HeaderImage(-3) + ger, false,
       "Deutsch/1/ English/2/ Deutsch2/1/"},
      {"every entry with the number takes the file name", HeaderImage(1) + ger, false,
       "Deutsch/1/A.GER English/2/ Deutsch2/1/A.GER"},
      {"bytes behind the last counted record are ignored",
       HeaderImage(1) + ger + RecordImage("Xx", 2, "X.ENG").substr(0, 100), false,
       "Deutsch/1/A.GER English/2/ Deutsch2/1/A.GER"},
      {"the later of two records with one number wins",
       HeaderImage(2) + ger + RecordImage("Other", 1, "B.GER"), false,
       "Deutsch/1/B.GER English/2/ Deutsch2/1/B.GER"},
      {"an unmatched record (the default one, number 0) is appended",
       HeaderImage(2) + RecordImage("DEFAULT", 0, "QBOTE.GER") + RecordImage("Eng", 2, "E.TXT"),
       false, "Deutsch/1/ English/2/E.TXT Deutsch2/1/ DEFAULT/0/QBOTE.GER"},
      {"two unmatched records with one number: the appended entry is updated",
       HeaderImage(2) + RecordImage("Fr", 7, "F1") + RecordImage("Fr2", 7, "F2"), false,
       "Deutsch/1/ English/2/ Deutsch2/1/ Fr/7/F2"},
      {"the door does not look at the version", HeaderImage(1, "9.99") + ger, false,
       "Deutsch/1/A.GER English/2/ Deutsch2/1/A.GER"},
      {"more counted records than present: failure, earlier merges stay",
       HeaderImage(3) + ger + RecordImage("Eng", 2, "E.TXT"), true,
       "Deutsch/1/A.GER English/2/E.TXT Deutsch2/1/A.GER"},
      {"a record cut short fails", HeaderImage(1) + ger.substr(0, 465), true,
       "Deutsch/1/ English/2/ Deutsch2/1/"},
      {"a short header fails", HeaderImage(0).substr(0, 1789), true,
       "Deutsch/1/ English/2/ Deutsch2/1/"},
      {"a missing file fails", "", true, "Deutsch/1/ English/2/ Deutsch2/1/"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.file.empty()) dir.Write("QBOTE.CFG", c.file);
    TestDos dos;
    LanguageList list;
    list.Create();
    EXPECT_FALSE(list.Append(Lang("Deutsch", 1)));
    EXPECT_FALSE(list.Append(Lang("English", 2)));
    EXPECT_FALSE(list.Append(Lang("Deutsch2", 1)));
    ConfigHeader h;
    EXPECT_EQ(ReadConfig(dos, dir.File("QBOTE.CFG"), h, list), c.fails);
    EXPECT_EQ(Describe(list), c.list);
  }
}

TEST(ReadConfig, CopiesOnlyTheFileNameIntoMatchedEntries) {
  TempDir dir;
  dir.Write("QBOTE.CFG", HeaderImage(1) + RecordImage("Anders", 1, "A.GER"));
  TestDos dos;
  LanguageList list;
  list.Create();
  LanguageEntry ra = Lang("Deutsch", 1);
  ra.SetTextPath("C:\\RA\\GER");
  EXPECT_FALSE(list.Append(ra));
  ConfigHeader h;
  ASSERT_FALSE(ReadConfig(dos, dir.File("QBOTE.CFG"), h, list));
  LanguageEntry e;
  EXPECT_FALSE(list.Get(0, e));
  EXPECT_EQ(e.Name(), "Deutsch");
  EXPECT_EQ(e.TextPath(), "C:\\RA\\GER");
  EXPECT_EQ(e.TextTableFile(), "A.GER");
  EXPECT_EQ(h.LogLimitKB(), 5);
  EXPECT_EQ(h.LanguageCount(), 1);
}

TEST(ReadConfig, ReadAndCloseErrorsFail) {
  TempDir dir;
  dir.Write("QBOTE.CFG", HeaderImage(0));
  LanguageList list;
  list.Create();
  ConfigHeader h;
  TestDos closeFails;
  closeFails.FailClose();
  EXPECT_TRUE(ReadConfig(closeFails, dir.File("QBOTE.CFG"), h, list));
  TestDos readFails;
  readFails.FailRead(1);
  EXPECT_TRUE(ReadConfig(readFails, dir.File("QBOTE.CFG"), h, list));
}

TEST(ReadConfig, CutsThePathTo79Characters) {
  TempDir dir;
  // A path of exactly 79 characters is read; one character more names another file.
  std::string name(79 - dir.path().size() - 1, 'C');
  dir.Write(name, HeaderImage(0));
  TestDos dos;
  LanguageList list;
  list.Create();
  ConfigHeader h;
  EXPECT_FALSE(ReadConfig(dos, dir.File(name) + "XYZ", h, list));
}

// ---- SETUP: LoadConfig / SaveConfig ----

TEST(LoadConfig, AMissingFileIsCreatedWithTheDefaultRecord) {
  TempDir dir;
  TestDos dos;
  ConfigHeader h;
  SetConfigDefaults(h);
  LanguageList list;
  EXPECT_EQ(LoadConfig(dos, dir.File("QBOTE.CFG"), h, list), LoadConfigResult::Created);
  const std::string file = dir.Read("QBOTE.CFG");
  EXPECT_EQ(file.size(), 2256u);
  EXPECT_EQ(qbt::CompareImages(NewConfigImage(), file), "");
  EXPECT_EQ(h.LanguageCount(), 1);
  EXPECT_EQ(Describe(list), "DEFAULT/0/QBOTE.GER");
  EXPECT_FALSE(dos.IsFile(dir.File("~QBOTE.CFG")));

  // The door reads the new file: its default record reaches the door's list.
  LanguageList door;
  door.Create();
  EXPECT_FALSE(door.Append(Lang("Deutsch", 1)));
  ConfigHeader dh;
  EXPECT_FALSE(ReadConfig(dos, dir.File("QBOTE.CFG"), dh, door));
  EXPECT_EQ(Describe(door), "Deutsch/1/ DEFAULT/0/QBOTE.GER");
  EXPECT_EQ(dh.NotifyTimeout(), 120);
}

TEST(LoadConfig, AnExistingFileIsLoadedWithItsBannerAndRecords) {
  TempDir dir;
  std::string file = HeaderImage(2);
  Place(file, 0, "my own banner");
  Place(file, 800, "carried");
  file += RecordImage("DEFAULT", 0, "QBOTE.GER") + RecordImage("Deutsch", 1, "D.GER");
  file += "junk behind the records";
  dir.Write("QBOTE.CFG", file);
  TestDos dos;
  ConfigHeader h;
  SetConfigDefaults(h);
  LanguageList list;
  ASSERT_EQ(LoadConfig(dos, dir.File("QBOTE.CFG"), h, list), LoadConfigResult::Loaded);
  EXPECT_EQ(qbt::Str(h.bytes()), file.substr(0, 1790));
  EXPECT_EQ(Describe(list), "DEFAULT/0/QBOTE.GER Deutsch/1/D.GER");
  LanguageEntry e;
  EXPECT_FALSE(list.Get(1, e));
  EXPECT_EQ(qbt::Str(e.bytes()), RecordImage("Deutsch", 1, "D.GER"));

  // Saved back unchanged: the same header and records, without the junk.
  EXPECT_FALSE(SaveConfig(dos, dir.File("QBOTE.CFG"), h, list));
  EXPECT_EQ(qbt::CompareImages(file.substr(0, 1790 + 2 * 466), dir.Read("QBOTE.CFG")), "");
}

TEST(LoadConfig, RefusesFilesItCannotRead) {
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"another version", HeaderImage(0, "1.01")},
      {"a shorter version", HeaderImage(0, "1.0")},
      {"more records counted than present",
       HeaderImage(2) + RecordImage("DEFAULT", 0, "QBOTE.GER")},
      {"short header", HeaderImage(0).substr(0, 1000)},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("QBOTE.CFG", c.file);
    TestDos dos;
    ConfigHeader h;
    SetConfigDefaults(h);
    LanguageList list;
    EXPECT_EQ(LoadConfig(dos, dir.File("QBOTE.CFG"), h, list), LoadConfigResult::ReadFailed);
    EXPECT_EQ(dir.Read("QBOTE.CFG"), c.file) << "the file must stay as it was";
  }
}

TEST(LoadConfig, AFailedCreationLeavesNoFile) {
  for (int failAt = 1; failAt <= 2; ++failAt) {
    SCOPED_TRACE("short write " + std::to_string(failAt));
    TempDir dir;
    TestDos dos;
    dos.FailWrite(failAt);
    ConfigHeader h;
    SetConfigDefaults(h);
    LanguageList list;
    EXPECT_EQ(LoadConfig(dos, dir.File("QBOTE.CFG"), h, list), LoadConfigResult::CreateFailed);
    EXPECT_FALSE(dos.IsFile(dir.File("QBOTE.CFG")));
    EXPECT_FALSE(dos.IsFile(dir.File("~QBOTE.CFG")));
  }
  TestDos dos;
  ConfigHeader h;
  SetConfigDefaults(h);
  LanguageList list;
  EXPECT_EQ(LoadConfig(dos, "/nonexistent-dir/QBOTE.CFG", h, list), LoadConfigResult::CreateFailed);
}

TEST(SaveConfig, WritesTheHeaderWithTheCountAndEveryEntry) {
  TempDir dir;
  TestDos dos;
  ConfigHeader h;
  SetConfigDefaults(h);
  h.SetLogLimitKB(1000);
  h.SetChatTimeout(10);
  LanguageList list;
  list.Create();
  EXPECT_FALSE(list.Append(DefaultLanguageEntry()));
  EXPECT_FALSE(list.Append(LanguageEntry(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(RecordImage("Deutsch", 1, "D.GER").data()), 466))));
  EXPECT_FALSE(list.Append(Lang("English", 2, "E.ENG")));
  ASSERT_FALSE(SaveConfig(dos, dir.File("QBOTE.CFG"), h, list));
  EXPECT_EQ(h.LanguageCount(), 3);
  const std::string file = dir.Read("QBOTE.CFG");
  ASSERT_EQ(file.size(), 1790u + 3 * 466);
  EXPECT_EQ(file.substr(676, 10), Le16(1000) + Le16(30) + Le16(120) + Le16(10) + Le16(3));
  EXPECT_EQ(file.substr(1790, 466), NewConfigImage().substr(1790));
  EXPECT_EQ(file.substr(1790 + 466, 466), RecordImage("Deutsch", 1, "D.GER"));
  EXPECT_EQ(file.substr(1790 + 932 + 205, 6), Counted("E.ENG"));
}

TEST(SaveConfig, AFailedWriteLeavesTheOldFileIntact) {
  struct Case {
    const char* what;
    int failWrite;
    bool failCreate, failClose, failRename, failFlush = false;
  } cases[] = {
      {"header write short", 1, false, false, false},
      {"second entry short", 3, false, false, false},
      {"temporary file cannot be created", 0, true, false, false},
      {"close fails", 0, false, true, false},
      {"rename fails", 0, false, false, true},
      {"flush fails", 0, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string old = NewConfigImage();
    dir.Write("QBOTE.CFG", old);
    TestDos dos;
    if (c.failWrite != 0) dos.FailWrite(c.failWrite);
    if (c.failCreate) dos.FailCreate();
    if (c.failClose) dos.FailClose();
    if (c.failRename) dos.FailRename();
    if (c.failFlush) dos.FailFlush();
    ConfigHeader h;
    SetConfigDefaults(h);
    h.SetLogLimitKB(77);
    LanguageList list;
    list.Create();
    EXPECT_FALSE(list.Append(DefaultLanguageEntry()));
    EXPECT_FALSE(list.Append(Lang("Deutsch", 1, "D.GER")));
    EXPECT_TRUE(SaveConfig(dos, dir.File("QBOTE.CFG"), h, list));
    EXPECT_EQ(qbt::CompareImages(old, dir.Read("QBOTE.CFG")), "");
    EXPECT_FALSE(dos.IsFile(dir.File("~QBOTE.CFG")));
  }
}

TEST(SafeFileWriter, TemporaryFileLivesBesideTheTarget) {
  EXPECT_EQ(SafeFileWriter::TempPathFor("QBOTE.CFG"), "~QBOTE.CFG");
  EXPECT_EQ(SafeFileWriter::TempPathFor("C:\\QB\\QBOTE.GER"), "C:\\QB\\~QBOTE.GER");
  EXPECT_EQ(SafeFileWriter::TempPathFor("/tmp/x/T.TXT"), "/tmp/x/~T.TXT");
  EXPECT_EQ(SafeFileWriter::TempPathFor("D:T.TXT"), "D:~T.TXT");
}

// ---- SETUP: MergeRaLanguages ----

LanguageEntry RaRecord(std::string_view name, uint8_t available) {
  LanguageEntry e;
  e.SetName(name);
  e.bytes()[21] = available;
  PutText(e.bytes(), 22, 60, "menu");
  PutText(e.bytes(), 83, 60, "prompts");
  e.SetTextPath("C:\\RA\\TXT");
  e.SetTextTableFile("junk");
  PutBytes(e.bytes(), 300, "rest");
  return e;
}

TEST(MergeRaLanguages, AppendsNewLanguagesWithTheirRecordPosition) {
  struct Case {
    const char* what;
    std::vector<LanguageEntry> setup;
    std::vector<LanguageEntry> ra;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"free slots are DEFAULT, which is already listed",
       {DefaultLanguageEntry()},
       {RaRecord("Deutsch", 1), RaRecord("", 0), RaRecord("English", 1), RaRecord("", 0)},
       "DEFAULT/0/QBOTE.GER Deutsch/1/ English/3/"},
      {"a listed name is not added again, whatever its position",
       {DefaultLanguageEntry(), Lang("English", 9, "E.ENG")},
       {RaRecord("Deutsch", 1), RaRecord("English", 1)},
       "DEFAULT/0/QBOTE.GER English/9/E.ENG Deutsch/1/"},
      {"without DEFAULT the first free slot becomes DEFAULT",
       {Lang("Deutsch", 1, "D.GER")},
       {RaRecord("Deutsch", 1), RaRecord("Leer", 0), RaRecord("", 0)},
       "Deutsch/1/D.GER DEFAULT/2/"},
      {"names compare exactly",
       {Lang("deutsch", 1)},
       {RaRecord("Deutsch", 1)},
       "deutsch/1/ Deutsch/1/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LanguageList setup, ra;
    setup.Create();
    ra.Create();
    for (const LanguageEntry& e : c.setup) EXPECT_FALSE(setup.Append(e));
    for (const LanguageEntry& e : c.ra) EXPECT_FALSE(ra.Append(e));
    MergeRaLanguages(setup, ra);
    EXPECT_EQ(Describe(setup), c.expected);
  }
}

TEST(MergeRaLanguages, EmptiesTheFourTextsAndKeepsTheRest) {
  LanguageList setup, ra;
  setup.Create();
  ra.Create();
  EXPECT_FALSE(ra.Append(RaRecord("Deutsch", 1)));
  MergeRaLanguages(setup, ra);
  LanguageEntry e;
  ASSERT_FALSE(setup.Get(0, e));
  LanguageEntry expected = RaRecord("Deutsch", 1);
  expected.bytes()[21] = 1;
  for (size_t off : {22u, 83u, 144u, 205u}) expected.bytes()[off] = 0;
  EXPECT_EQ(qbt::Str(e.bytes()), qbt::Str(expected.bytes()));
}

TEST(MergeRaLanguages, IgnoresRecordsBeyondThe20th) {
  LanguageList setup, ra;
  setup.Create();
  ra.Create();
  for (int i = 1; i <= 22; ++i) EXPECT_FALSE(ra.Append(RaRecord("L" + std::to_string(i), 1)));
  MergeRaLanguages(setup, ra);
  ASSERT_EQ(setup.Count(), 20);
  LanguageEntry last;
  EXPECT_FALSE(setup.Get(19, last));
  EXPECT_EQ(last.Name(), "L20");
  EXPECT_EQ(last.Number(), 20);
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(MergeRaLanguageFile, ReadsRawRecordsUntilTheEnd) {
  TempDir dir;
  std::string file;
  file += qbt::Str(RaRecord("Deutsch", 1).bytes());
  file += qbt::Str(RaRecord("", 0).bytes());
  file += qbt::Str(RaRecord("English", 3).bytes());
  dir.Write("LANGUAGE.RA", file + qbt::Str(RaRecord("Cut", 1).bytes()).substr(0, 400));
  TestDos dos;
  LanguageList setup;
  setup.Create();
  EXPECT_FALSE(setup.Append(Lang("Deutsch", 1, "D.GER")));
  // The record cut short ends the reading; the records before it are merged.
  EXPECT_TRUE(MergeRaLanguageFile(dos, dir.File("LANGUAGE.RA"), setup));
  EXPECT_EQ(Describe(setup), "Deutsch/1/D.GER DEFAULT/2/ English/3/");

  dir.Write("LANGUAGE.RA", file);
  LanguageList again;
  again.Create();
  EXPECT_FALSE(MergeRaLanguageFile(dos, dir.File("LANGUAGE.RA"), again));
  EXPECT_EQ(Describe(again), "Deutsch/1/ DEFAULT/2/ English/3/");

  LanguageList none;
  none.Create();
  EXPECT_TRUE(MergeRaLanguageFile(dos, dir.File("MISSING.RA"), none));
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// The DOS form of a file in a test directory: backslashes, no drive letter.
std::string DosPath(const TempDir& dir, std::string_view name) {
  std::string p = dir.path() + "\\" + std::string(name);
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

TEST(SaveConfig, ReplacesTheFileWhateverTheCaseOfItsName) {
  TempDir dir;
  dir.Write("qbote.cfg", NewConfigImage());
  TestDos dos;
  ConfigHeader h;
  SetConfigDefaults(h);
  LanguageList list;
  ASSERT_EQ(LoadConfig(dos, DosPath(dir, "QBOTE.CFG"), h, list), LoadConfigResult::Loaded);
  h.SetErrorTimeout(999);
  ASSERT_FALSE(SaveConfig(dos, DosPath(dir, "QBOTE.CFG"), h, list));
  EXPECT_EQ(dos.OpenHandles(), 0);

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u) << "one file, no temporary file left";
  const std::string file = dir.Read(names[0]);
  EXPECT_EQ(file.size(), 2256u);
  EXPECT_EQ(file.substr(678, 2), Le16(999));
}

TEST(SaveConfig, LeavesNoHandleOpen) {
  TempDir dir;
  for (int failAt : {0, 1, 2}) {
    SCOPED_TRACE(failAt);
    TestDos dos;
    if (failAt != 0) dos.FailWrite(failAt);
    ConfigHeader h;
    SetConfigDefaults(h);
    LanguageList list;
    // Whether each step fails depends on where the write fault hits; only the handles count.
    (void)LoadConfig(dos, DosPath(dir, "QBOTE.CFG"), h, list);
    (void)SaveConfig(dos, DosPath(dir, "QBOTE.CFG"), h, list);
    (void)ReadConfig(dos, DosPath(dir, "QBOTE.CFG"), h, list);
    EXPECT_EQ(dos.OpenHandles(), 0);
  }
}

TEST(SaveConfig, AReadOnlyDirectoryAndFileLeaveTheOldFileIntact) {
  // Root ignores the mode bits: the save runs under an unprivileged account. (A read-only
  // directory with a writable file gets the file rewritten in place: accounts_test.cpp.)
  TempDir dir;
  const std::string old = NewConfigImage();
  dir.Write("QBOTE.CFG", old);
  ASSERT_TRUE(qbt::GiveToUnprivileged(dir.File("QBOTE.CFG"), 0444));
  ASSERT_TRUE(qbt::GiveToUnprivileged(dir.path(), 0555));
  const std::string failed = qbt::AsUnprivileged([&]() -> std::string {
    TestDos dos;
    ConfigHeader h;
    SetConfigDefaults(h);
    LanguageList list;
    list.Create();
    if (!SaveConfig(dos, DosPath(dir, "QBOTE.CFG"), h, list)) return "the save succeeded";
    return dos.OpenHandles() == 0 ? "" : "a handle was left open";
  });
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(failed, "");
  EXPECT_EQ(dir.Read("QBOTE.CFG"), old);
  EXPECT_FALSE(std::filesystem::exists(dir.File("~QBOTE.CFG")));
}

}  // namespace
}  // namespace qb
