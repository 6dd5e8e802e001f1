/*
 * Checks the text tables of the door and of SETUP, in memory and as files, against images
 * assembled by hand. The path under test runs from a language number through the language list to
 * a file name, then from the file's records onto a built-in table, and from SETUP's table back to
 * a file that the door can read. Expected texts with umlauts are turned into CP437 first, since
 * the tables hold single-byte characters. The calls return false on success.
 */
#include "common/texttable.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/cp437.h"
#include "fixture.h"

namespace qb {
namespace {

using qbt::Counted;
using qbt::Le16;
using qbt::Place;
using qbt::TempDir;
using qbt::TestDos;

// One 514-byte record: a counted caption at 0-255, a counted text at 256-511 and the number at
// 512-513, low byte first. Caption and text may have up to 255 characters each, the most that one
// length byte can describe.
std::string EntryImage(int number, std::string_view caption, std::string_view text) {
  std::string img(514, '\0');
  Place(img, 0, Counted(caption));
  Place(img, 256, Counted(text));
  Place(img, 512, Le16(number));
  return img;
}

// 256 zero bytes and the counted version text make 262 bytes; the records follow directly, with no
// further header bytes.
std::string HeaderImage() {
  std::string img(262, '\0');
  Place(img, 256, Counted("v1.00"));
  return img;
}

// Ties `number` to the text table file `table`. The name, such as L2 for 2, plays no part in the
// checks.
LanguageEntry Lang(uint8_t number, std::string_view table) {
  LanguageEntry e;
  e.SetName("L" + std::to_string(number));
  e.SetNumber(number);
  e.SetTextTableFile(table);
  return e;
}

// With an empty language list there is no file to overlay, so the door's built-in table comes back
// alone. Its captions repeat the texts, where SETUP's table has descriptions.
TEST(TextTable, DoorBuiltinCarriesTheTextTwice) {
  TestDos dos;
  TempDir dir;
  LanguageList langs;
  langs.Create();
  TextTable t;
  ASSERT_FALSE(BuildTextTable(dos, dir.path() + "/", langs, 0, t));
  ASSERT_EQ(t.Count(), 14);
  const char* texts[] = {"Welche Benutzer wollen Sie benachrichtigen ?",
                         "Benutzer benachrichtigen",
                         "Benutzer nicht benachrichtigen",
                         "START",
                         "ABBRUCH",
                         "Cursortasten zum wählen / Enter zum auswählen",
                         "Cursortasten zum wählen / Enter zum auswählen",
                         "Cursortasten zum wählen / Enter zum auswählen",
                         "QUIRLBOTE wurde vom SysOp beendet...",
                         "  ESC = Task beenden",
                         "ALT-X = Alle Tasks beenden",
                         "***-NACHRICHT-*** von",
                         "auf Line",
                         "ENTER um fortzufahren..."};
  for (int n = 1; n <= 14; ++n) {
    SCOPED_TRACE(n);
    TextEntry e;
    ASSERT_FALSE(t.Get(n, e));
    EXPECT_EQ(e.EntryNumber(), n);
    EXPECT_EQ(e.EntryText(), FromUtf8(texts[n - 1]));
    EXPECT_EQ(e.Caption(), e.EntryText());
    EXPECT_EQ(t.EntryTextOf(n), FromUtf8(texts[n - 1]));
  }
  // CP437 bytes: "wählen" with 84h.
  EXPECT_EQ(qbt::Dump(t.EntryTextOf(6).substr(17, 6)), "w 84 h l e n");
  EXPECT_EQ(EntryTextOf(t, 0), "");
  EXPECT_EQ(EntryTextOf(t, 15), "");
}

TEST(TextTable, SetupBuiltinCarriesTheCaptions) {
  TextTable t;
  ASSERT_FALSE(BuildSetupTextTable(t));
  ASSERT_EQ(t.Count(), 14);
  TextEntry e;
  EXPECT_FALSE(t.Get(1, e));
  EXPECT_EQ(qbt::Dump(e.Caption().substr(0, 3)), "9A b e");
  EXPECT_EQ(e.Caption(), "Überschrift Benachrichtigungs-Bildschirm"_cp);
  EXPECT_EQ(e.EntryText(), "Welche Benutzer wollen Sie benachrichtigen ?");
  EXPECT_FALSE(t.Get(2, e));
  EXPECT_EQ(e.Caption(), "Legende \"Benutzer benachrichtigen\"");
  EXPECT_FALSE(t.Get(5, e));
  EXPECT_EQ(e.Caption(), "Schaltertext \"Chat nicht starten\"");
  EXPECT_FALSE(t.Get(8, e));
  EXPECT_EQ(e.Caption(), "Bedienungshinweise, wenn der Cursor auf dem ABBRUCH-Schalter steht");
  EXPECT_FALSE(t.Get(10, e));
  EXPECT_EQ(e.Caption(), "Lokaler Hilfetext 1. Zeile  (Abruf mit F9)");
  EXPECT_EQ(e.EntryText(), "  ESC = Task beenden");
  EXPECT_FALSE(t.Get(14, e));
  EXPECT_EQ(e.Caption(), "Nachrichtenanzeige: \"ENTER um fortzufahren...\"");

  // SETUP's build starts from an empty table.
  EXPECT_FALSE(t.Append(TextEntry(20, "x", "y")));
  ASSERT_FALSE(BuildSetupTextTable(t));
  EXPECT_EQ(t.Count(), 14);
  // Clear leaves an empty list that counts 0, not the -1 of a table before Create().
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
}

TEST(TextTable, ListOperationsUseOneBasedPositions) {
  TextTable t;
  EXPECT_EQ(t.Count(), -1);
  EXPECT_TRUE(t.Append(TextEntry(1, "", "a")));
  t.Create();
  EXPECT_FALSE(t.Append(TextEntry(1, "", "a")));
  TextEntry e(7, "", "keep");
  EXPECT_TRUE(t.Get(0, e));
  EXPECT_TRUE(t.Get(2, e));
  EXPECT_TRUE(t.Put(2, e));
  EXPECT_EQ(e.EntryText(), "keep");
  // Put stores the whole entry, number included: position 1 held number 1 and is found under 7
  // afterwards.
  EXPECT_FALSE(t.Put(1, e));
  EXPECT_EQ(t.EntryTextOf(7), "keep");
}

// Records replace the entry with their number or are appended, as 20 is at position 15; the
// numbers between stay without an entry. `fails` is the return value expected from both the build
// and the parser. A cut record is dropped whole: with 513 of 514 bytes for entry 4 its text stays
// START, while entry 9 before it is already replaced.
TEST(LoadTextTable, OverlaysTheFile) {
  struct Case {
    const char* what;
    std::string file;
    bool fails;
    std::vector<std::pair<int, std::string>> expected;  // EntryTextOf checks
    int count;
  };
  const std::string closing = EntryImage(9, "Abschied", "Tschüss!"_cp);
  const std::vector<Case> cases = {
      {"only entry 9",
       HeaderImage() + closing,
       false,
       {{8, "Cursortasten zum wählen / Enter zum auswählen"_cp},
        {9, "Tschüss!"_cp},
        {10, "  ESC = Task beenden"}},
       14},
      {"entry 20 is appended",
       HeaderImage() + EntryImage(20, "neu", "zwanzig"),
       false,
       {{20, "zwanzig"}, {21, ""}, {1, "Welche Benutzer wollen Sie benachrichtigen ?"}},
       15},
      {"header only", HeaderImage(), false, {{9, "QUIRLBOTE wurde vom SysOp beendet..."}}, 14},
      {"last record cut short: failure, earlier records applied",
       HeaderImage() + closing + EntryImage(4, "", "LOS").substr(0, 513),
       true,
       {{9, "Tschüss!"_cp}, {4, "START"}},
       14},
      {"header cut short",
       HeaderImage().substr(0, 261),
       true,
       {{9, "QUIRLBOTE wurde vom SysOp beendet..."}},
       14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("QBOTE.GER", c.file);
    TestDos dos;
    LanguageList langs;
    // BuildTextTable gets the directory but no file name, so language 1 in the list has to name
    // QBOTE.GER.
    langs.Create();
    EXPECT_FALSE(langs.Append(Lang(1, "QBOTE.GER")));
    TextTable t;
    EXPECT_EQ(BuildTextTable(dos, dir.path() + "/", langs, 1, t), c.fails);
    EXPECT_EQ(t.Count(), c.count);
    for (const auto& [n, text] : c.expected) EXPECT_EQ(t.EntryTextOf(n), text) << "entry " << n;

    // The same through the bytes alone.
    TextTable b;
    // The parser only overlays, so the table first needs the door's built-in entries to match what
    // BuildTextTable starts from.
    ASSERT_FALSE(b.Assign(DoorBuiltinTextTable()));
    EXPECT_EQ(ParseTextTableFile(
                  std::span(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size()), b),
              c.fails);
    EXPECT_EQ(b.Count(), c.count);
    for (const auto& [n, text] : c.expected)
      EXPECT_EQ(b.EntryTextOf(n), text) << "bytes, entry " << n;
  }
}

TEST(LoadTextTable, ReplacesCaptionAndText) {
  TempDir dir;
  dir.Write("T.TXT", HeaderImage() + EntryImage(2, "Neue Legende", "An"));
  TestDos dos;
  TextTable t;
  EXPECT_FALSE(BuildSetupTextTable(t));
  ASSERT_FALSE(LoadTextTable(dos, dir.File("T.TXT"), t));
  TextEntry e;
  EXPECT_FALSE(t.Get(2, e));
  EXPECT_EQ(e.Caption(), "Neue Legende");
  EXPECT_EQ(e.EntryText(), "An");
  // A missing file is no failure and changes nothing.
  TextTable u;
  EXPECT_FALSE(BuildSetupTextTable(u));
  EXPECT_FALSE(LoadTextTable(dos, dir.File("NONE.TXT"), u));
  EXPECT_FALSE(u.Get(2, e));
  EXPECT_EQ(e.EntryText(), "Benutzer benachrichtigen");
}

// Language 1 is listed twice with different files, and the later entry wins, so C.GER is read.
// Number 0 is looked up like the others. Where no file can be found, the built-in text stays and
// the build still succeeds.
TEST(BuildTextTable, ChoosesTheFileByTheCallersLanguage) {
  TempDir dir;
  dir.Write("A.GER", HeaderImage() + EntryImage(9, "", "from A"));
  dir.Write("C.GER", HeaderImage() + EntryImage(9, "", "from C"));
  LanguageList langs;
  langs.Create();
  EXPECT_FALSE(langs.Append(Lang(1, "A.GER")));
  EXPECT_FALSE(langs.Append(Lang(2, "A.GER")));
  EXPECT_FALSE(langs.Append(Lang(1, "C.GER")));
  EXPECT_FALSE(langs.Append(Lang(3, "")));
  EXPECT_FALSE(langs.Append(Lang(4, "MISSING.GER")));
  EXPECT_FALSE(langs.Append(Lang(0, "A.GER")));
  struct Case {
    int language;
    std::string closing;
  } cases[] = {
      {1, "from C"},  // the last entry with the number
      {2, "from A"},
      {3, "QUIRLBOTE wurde vom SysOp beendet..."},  // empty name: the directory itself
      {4, "QUIRLBOTE wurde vom SysOp beendet..."},  // no such file
      {5, "QUIRLBOTE wurde vom SysOp beendet..."},  // no entry at all
      {0, "from A"},
  };
  TestDos dos;
  for (const Case& c : cases) {
    SCOPED_TRACE("language " + std::to_string(c.language));
    TextTable t;
    EXPECT_FALSE(BuildTextTable(dos, dir.path() + "/", langs, c.language, t));
    EXPECT_EQ(t.EntryTextOf(9), c.closing);
  }
  EXPECT_EQ(TextTableFileFor(langs, 1), "C.GER");
  EXPECT_EQ(TextTableFileFor(langs, 9), "");
}

TEST(SaveTextTable, WritesHeaderAndEntriesByteForByte) {
  TempDir dir;
  TestDos dos;
  TextTable t;
  EXPECT_FALSE(BuildSetupTextTable(t));
  TextEntry e;
  EXPECT_FALSE(t.Get(9, e));
  e.SetEntryText("Ende.");
  EXPECT_FALSE(t.Put(9, e));
  ASSERT_FALSE(SaveTextTable(dos, dir.File("QBOTE.GER"), t));
  const std::string file = dir.Read("QBOTE.GER");
  ASSERT_EQ(file.size(), 262u + 14 * 514);
  EXPECT_EQ(qbt::CompareImages(HeaderImage(), file.substr(0, 262)), "");
  // Entry 2 is the second record, so it starts at 262 + 514 = 776.
  EXPECT_EQ(qbt::CompareImages(
                EntryImage(2, "Legende \"Benutzer benachrichtigen\"", "Benutzer benachrichtigen"),
                file.substr(262 + 514, 514)),
            "");
  // PutText leaves the bytes behind a shortened text: the old text's tail stays in the file.
  std::string nine = EntryImage(9, "Meldung, wenn QUIRLBOTE vom SysOp beendet wurde",
                                "QUIRLBOTE wurde vom SysOp beendet...");
  // "Ende." with its length byte covers 256-261 of the record. The old text had 36 characters and
  // ended at 292, so 262-292 still hold "BOTE wurde vom SysOp beendet...". A comparison with a
  // freshly built, zero-filled record would therefore fail.
  Place(nine, 256, Counted("Ende."));
  EXPECT_EQ(qbt::CompareImages(nine, file.substr(262 + 8 * 514, 514)), "");

  // The door reads it back.
  LanguageList langs;
  langs.Create();
  EXPECT_FALSE(langs.Append(Lang(1, "QBOTE.GER")));
  TextTable d;
  // Getting back just "Ende." shows that the door goes by the length byte and the leftover
  // characters do not get into the text.
  ASSERT_FALSE(BuildTextTable(dos, dir.path() + "/", langs, 1, d));
  EXPECT_EQ(d.EntryTextOf(9), "Ende.");
  EXPECT_EQ(d.EntryTextOf(1), "Welche Benutzer wollen Sie benachrichtigen ?");
}

// Round 15 needs a save with at least 15 writes, as many as one header and 14 records. If the
// output were gathered into fewer writes, no fault would strike in that round and the save would
// succeed, against the check. The temporary file with ~ before the name must be gone after a
// failure.
TEST(SaveTextTable, AFailedWriteLeavesTheOldFileIntact) {
  for (int failAt : {1, 2, 15}) {
    SCOPED_TRACE("short write " + std::to_string(failAt));
    TempDir dir;
    const std::string old = HeaderImage() + EntryImage(9, "", "old");
    dir.Write("QBOTE.GER", old);
    TestDos dos;
    dos.FailWrite(failAt);
    TextTable t;
    EXPECT_FALSE(BuildSetupTextTable(t));
    EXPECT_TRUE(SaveTextTable(dos, dir.File("QBOTE.GER"), t));
    EXPECT_EQ(dir.Read("QBOTE.GER"), old);
    EXPECT_FALSE(dos.IsFile(dir.File("~QBOTE.GER")));
  }
}

}  // namespace
}  // namespace qb
