// The RemoteAccess languages merged into SETUP's list, the language dialog and the text
// editor with its neighbour views, caption line and file writes.
#include "common/language.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/cp437.h"
#include "common/texttable.h"
#include "platform/ui/script_host.h"
#include "rig.h"
#include "setup/language_dialog.h"
#include "setup/setup_app.h"
#include "tools/mkbbs/fixture.h"

namespace qb {
namespace {

using qbt::SetupRig;
using qbt::Slot;
using ui::ScriptHost;

// Leaving out the file argument gives an entry with an empty text-table name, the state in which
// the dialog's edit button has nothing to open.
LanguageEntry Entry(std::string_view name, uint8_t number, std::string_view file = {}) {
  LanguageEntry e;
  e.SetName(name);
  e.SetNumber(number);
  e.SetTextTableFile(file);
  return e;
}

// Renders the list as name(number) items joined by one blank, so a test checks order, names and
// numbers in one comparison. A blank inside a name stays visible: "Deutsch " with number 2 comes
// out as "Deutsch (2)". Get returns an error value, so EXPECT_FALSE means the read worked.
std::string Names(const LanguageList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    LanguageEntry e;
    EXPECT_FALSE(list.Get(i, e));
    if (!out.empty()) out += ' ';
    out += e.Name() + "(" + std::to_string(e.Number()) + ")";
  }
  return out;
}

// Joins the records into LANGUAGE.RA byte for byte, so tests control fields that a Slot does not
// offer. A cut of 0 means the whole file; any other value is the final file size in bytes, not the
// number of bytes removed.
void WriteRecords(SetupRig& rig, const std::vector<Record>& records, size_t cut = 0) {
  Record all;
  for (const Record& r : records) all.insert(all.end(), r.begin(), r.end());
  if (cut) all.resize(cut);
  EXPECT_FALSE(fixture::WriteFile(fixture::JoinPath(rig.ra.path(), "LANGUAGE.RA"), all));
}

std::vector<Record> Images(const std::vector<fixture::LanguageSlot>& slots) {
  std::vector<Record> out;
  for (const auto& s : slots) out.push_back(fixture::LanguageSlotImage(s));
  return out;
}

// An added language gets its 1-based position in LANGUAGE.RA as its number, not its place in the
// list, so numbers can repeat: with Deutsch(1) already present, English from the first record also
// becomes 1, and Dansk from the fourth becomes 4. Unavailable slots count as DEFAULT. In the third
// case the first of them, record 3, supplies DEFAULT(3), and record 4 is then skipped as already
// present.
TEST(MergeRaLanguages, LanguageRaCases) {
  std::vector<fixture::LanguageSlot> many;
  // Two slots more than the 20 that are read, so the expected list has to stop at L20.
  for (int i = 1; i <= 22; ++i) many.push_back(Slot("L" + std::to_string(i)));
  struct Case {
    const char* name;
    std::vector<LanguageEntry> before;
    std::vector<fixture::LanguageSlot> slots;
    const char* expected;
  } cases[] = {
      {"free slots are DEFAULT, which is present",
       {Entry("DEFAULT", 0, "QBOTE.GER")},
       {Slot("Deutsch"), Slot("", false), Slot("", false), Slot("", false), Slot("English")},
       "DEFAULT(0) Deutsch(1) English(5)"},
      {"a name already in the list is not added again, wherever it stands",
       {Entry("DEFAULT", 0), Entry("Deutsch", 1, "QBOTE.GER")},
       {Slot("English"), Slot("Deutsch"), Slot("Deutsch"), Slot("Dansk")},
       "DEFAULT(0) Deutsch(1) English(1) Dansk(4)"},
      {"without DEFAULT the first unavailable slot is added as DEFAULT",
       {Entry("Deutsch", 1)},
       {Slot("Deutsch"), Slot("English"), Slot("Francais", false), Slot("", false)},
       "Deutsch(1) English(2) DEFAULT(3)"},
      {"records beyond the 20th are ignored",
       {Entry("DEFAULT", 0)},
       many,
       "DEFAULT(0) L1(1) L2(2) L3(3) L4(4) L5(5) L6(6) L7(7) L8(8) L9(9) L10(10) L11(11) "
       "L12(12) L13(13) L14(14) L15(15) L16(16) L17(17) L18(18) L19(19) L20(20)"},
      {"exact comparison of names",
       {Entry("DEFAULT", 0), Entry("Deutsch", 1)},
       {Slot("deutsch"), Slot("Deutsch ")},
       "DEFAULT(0) Deutsch(1) deutsch(1) Deutsch (2)"},
      {"an empty file adds nothing", {Entry("DEFAULT", 0)}, {}, "DEFAULT(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    // The starting list has to be in place before the merge, because it decides which names count
    // as already present.
    for (const LanguageEntry& e : c.before) EXPECT_FALSE(rig.state.languages.Append(e));
    EXPECT_FALSE(fixture::WriteLanguageRa(rig.ra.path(), c.slots));
    SetupApp app(rig.host, rig.state);
    EXPECT_TRUE(app.MergeRaLanguages());
    EXPECT_EQ(Names(rig.state.languages), c.expected);
    // Merging alone does not mark the configuration as changed, even when languages were added.
    EXPECT_FALSE(rig.state.modified);
  }
}

// A record is 466 bytes. Its four text fields start at 22, 83, 144 and 205, 61 bytes apart: one
// length byte and up to 60 characters. The test fills them and the tail, then checks which bytes
// survive the merge.
TEST(MergeRaLanguages, AddedRecordsAreCopiesWithTheirTextsEmptied) {
  SetupRig rig;
  EXPECT_FALSE(rig.state.languages.Append(Entry("DEFAULT", 0)));
  Record r = fixture::LanguageSlotImage(Slot("Deutsch", true, "RA.GER"));
  PutText(r, 22, 60, "menu path");
  PutText(r, 83, 60, "quest path");
  PutText(r, 144, 60, "C:\\RA\\TXT\\");
  // The tail from 266 to 465 gets the low byte of each index, 266 giving 10, so a lost or shifted
  // byte shows up in the comparison.
  for (size_t i = 266; i < 466; ++i) r[i] = static_cast<uint8_t>(i);
  WriteRecords(rig, {r});
  SetupApp app(rig.host, rig.state);
  EXPECT_TRUE(app.MergeRaLanguages());
  ASSERT_EQ(rig.state.languages.Count(), 2);
  LanguageEntry e;
  EXPECT_FALSE(rig.state.languages.Get(1, e));
  Record expected = r;
  expected[21] = 1;  // the record position
  // Emptying a text clears only its length byte. The old characters stay behind it, which is why
  // the expected record still holds them.
  expected[22] = expected[83] = expected[144] = expected[205] = 0;
  EXPECT_EQ(qbt::Dump(std::string(e.bytes().begin(), e.bytes().end())),
            qbt::Dump(std::string(expected.begin(), expected.end())));
}

// Broken input ends the merge quietly: records read before the failure stay in the list, the call
// still returns true and no box appears. A missing file counts as one without languages.
TEST(MergeRaLanguages, MissingDamagedAndWhereToFindIt) {
  struct Case {
    const char* name;
    std::function<void(SetupRig&)> prepare;
    const char* expected;
  } cases[] = {
      {"no LANGUAGE.RA", [](SetupRig&) {}, "DEFAULT(0)"},
      {"cut inside the third record",
       [](SetupRig& r) {
         // 466 * 2 + 100 = 1032 bytes: two whole records and 100 bytes of the third, so A and B
         // are added and C is not.
         WriteRecords(r, Images({Slot("A"), Slot("B"), Slot("C")}), 466 * 2 + 100);
       },
       "DEFAULT(0) A(1) B(2)"},
      {"a read error on the second record",
       [](SetupRig& r) {
         EXPECT_FALSE(fixture::WriteLanguageRa(r.ra.path(), {Slot("A"), Slot("B")}));
         // Only the second read on this file fails, so the first record has already been merged
         // when the error arrives.
         r.faulty.Fail(DosOp::Read, kDosGeneralFailure).Path("LANGUAGE.RA").Nth(2);
       },
       "DEFAULT(0) A(1)"},
      {"RA with a trailing backslash",
       [](SetupRig& r) {
         EXPECT_FALSE(fixture::WriteLanguageRa(r.ra.path(), {Slot("A")}));
         r.dos.SetEnv("RA", r.ra.path() + "\\");
       },
       "DEFAULT(0) A(1)"},
      {"RA in upper case letters of another spelling",
       [](SetupRig& r) {
         // The file is written in lower case and must still be found. This matters on hosts whose
         // file system tells upper from lower case.
         EXPECT_FALSE(fixture::WriteFile(fixture::JoinPath(r.ra.path(), "language.ra"),
                                         fixture::LanguageSlotImage(Slot("A"))));
       },
       "DEFAULT(0) A(1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    EXPECT_FALSE(rig.state.languages.Append(Entry("DEFAULT", 0)));
    // Runs after the rig exists, since the cases need its RA directory, and before the merge, so
    // that files, environment and injected errors are in place.
    c.prepare(rig);
    SetupApp app(rig.host, rig.state);
    EXPECT_TRUE(app.MergeRaLanguages());  // no message: the script is empty
    EXPECT_EQ(Names(rig.state.languages), c.expected);
  }
}

// An empty RA differs from a missing file: the user gets a box and the call returns false.
// LANGUAGE.RA does exist in the rig's directory, so A staying out of the list shows that the merge
// stopped because of the variable.
TEST(MergeRaLanguages, EmptyRaShowsTheInformationBox) {
  SetupRig rig;
  EXPECT_FALSE(rig.state.languages.Append(Entry("DEFAULT", 0)));
  EXPECT_FALSE(fixture::WriteLanguageRa(rig.ra.path(), {Slot("A")}));
  rig.dos.SetEnv("RA", "");
  bool seen = false;
  // The keys are queued before the call because the box runs until it is closed. The check runs
  // while the box is on screen, and the Enter after it closes the box and lets MergeRaLanguages
  // return.
  rig.host
      .Then([&] {
        seen = rig.ScreenHas("Environment-Variable \"RA=...\" nicht") &&
               rig.ScreenHas("Remote-Access-Sprachen wurden nicht") &&
               rig.Row(6).find("Information") != std::string::npos;
      })
      .Enter();
  SetupApp app(rig.host, rig.state);
  EXPECT_FALSE(app.MergeRaLanguages());
  EXPECT_TRUE(seen);
  EXPECT_EQ(Names(rig.state.languages), "DEFAULT(0)");
}

// Unset and empty both give no path. Otherwise exactly one trailing backslash is dropped, so a
// doubled one leaves one behind and "C:\" becomes "C:". A trailing forward slash is kept, and the
// result has at most 79 characters.
TEST(SetupRaPath, Cases) {
  struct Case {
    std::optional<std::string> ra;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"C:\\RA", "C:\\RA"},
      {"C:\\RA\\", "C:\\RA"},
      {"C:\\RA\\\\", "C:\\RA\\"},
      {"C:\\", "C:"},
      {"/srv/ra/", "/srv/ra/"},
      {std::string(85, 'A'), std::string(79, 'A')},
      {std::string(79, 'A') + "\\", std::string(79, 'A')},
      {std::string(78, 'A') + "\\", std::string(78, 'A')},
  };
  for (const Case& c : cases) {
    SetupRig rig;
    rig.dos.SetEnv("RA", c.ra);
    EXPECT_EQ(SetupRaPath(rig.dos), c.expected) << c.ra.value_or("(unset)");
  }
}

// ---- The language dialog ----

// A bare application running dialogs on its desktop, with SETUP's state. LanguageDialog
// (70 x 15) then stands at screen (5,5), the text editor (80 x 23) at screen (0,1).
struct LanguageRig : SetupRig {
  // The host belongs to the base class, so it is already constructed when the application takes
  // it.
  ui::Application app{host};
  LanguageRig() {
    app.InitViews();
    // List position and number agree for these three entries. Deutsch at position 1 is the one
    // without a file name, which the tests for empty and newly typed names rely on.
    EXPECT_FALSE(state.languages.Append(Entry("DEFAULT", 0, "QBOTE.GER")));
    EXPECT_FALSE(state.languages.Append(Entry("Deutsch", 1)));
    EXPECT_FALSE(state.languages.Append(Entry("English", 2, "QBOTE.ENG")));
  }
  // Shows the dialog modally and returns the command that closed it. Queue all keys first, because
  // the call does not return until the script has closed the dialog.
  uint16_t RunLanguageDialog(const std::function<void(LanguageDialog&)>& inspect = {}) {
    LanguageDialog d(state);
    uint16_t r = app.GetDesktop()->ExecView(d);
    // Takes over the name still standing in the input line. After Cancel this is skipped, so that
    // name is lost, while names stored earlier by moving through the list remain.
    if (r != ui::cm::Cancel) ReadBack(d, state.languages, state.modified);
    if (inspect) inspect(d);
    return r;
  }
  std::string FileOf(int pos) {
    LanguageEntry e;
    EXPECT_FALSE(state.languages.Get(pos, e));
    return e.TextTableFile();
  }
  // The screen row of the language dialog's input line and of the editor's.
  static constexpr int kFileRow = 5 + 12, kEditRow = 1 + 10;
  // The range includes column from and excludes to: 9 to 20 gives 11 characters, so "QBOTE.ENG" is
  // expected with two blanks behind it. Those blanks prove that no rest of a longer name is left
  // on screen.
  std::string InputText(int row, int from, int to) { return Row(row).substr(from, to - from); }
};

// Moving the list focus is what stores a typed name: the dialog writes it to the entry being left,
// then loads the line from the entry entered. Going Down and Up again must therefore show the new
// name, read back from the list.
TEST(LanguageDialog, FocusChangesStoreTheTypedName) {
  LanguageRig rig;
  std::string shownForDeutsch, shownForEnglish, shownBack;
  bool modifiedAfterMove = false;
  rig.host
      .Scan(scan::Down)  // Deutsch
      .Alt('S')          // the input line
      .Text("QBOTE.DEU")
      .Alt('V')  // back to the list
      .Scan(scan::Down)
      .Then([&] {
        // Sampled while the dialog is still open, so the flag must come from the focus change and
        // not from closing the dialog.
        modifiedAfterMove = rig.state.modified;
        shownForEnglish = rig.InputText(LanguageRig::kFileRow, 9, 20);
      })
      .Scan(scan::Up)
      .Then([&] { shownBack = rig.InputText(LanguageRig::kFileRow, 9, 20); })
      .Esc();
  EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::Cancel);
  EXPECT_TRUE(modifiedAfterMove);
  EXPECT_EQ(shownForEnglish, "QBOTE.ENG  ");
  EXPECT_EQ(shownBack, "QBOTE.DEU  ");
  // Esc drops only what was typed for the language in focus; the stored name stays.
  EXPECT_EQ(rig.FileOf(1), "QBOTE.DEU");
  EXPECT_EQ(rig.FileOf(0), "QBOTE.GER");
  EXPECT_TRUE(rig.state.modified);
}

TEST(LanguageDialog, ReadBackAndModified) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> keys;
    uint16_t result;
    const char* file0;
    bool modified;
  } cases[] = {
      {"O~k~ unchanged", [](ScriptHost& h) { h.Alt('K'); }, ui::cm::OK, "QBOTE.GER", false},
      {"retyped the same name", [](ScriptHost& h) { h.Alt('S').Text("QBOTE.GER").Alt('K'); },
       ui::cm::OK, "QBOTE.GER", false},
      {"new name, O~k~", [](ScriptHost& h) { h.Alt('S').Text("QB.TXT").Alt('K'); }, ui::cm::OK,
       "QB.TXT", true},
      {"new name, Abbruch", [](ScriptHost& h) { h.Alt('S').Text("QB.TXT").Click(64, 14); },
       ui::cm::Cancel, "QBOTE.GER", false},
      {"emptied, O~k~", [](ScriptHost& h) { h.Alt('S').Char(ui::kb::CtrlY).Alt('K'); }, ui::cm::OK,
       "", true},
      {"O~k~ by mouse", [](ScriptHost& h) { h.Alt('S').Text("X").Click(61 + 5, 6 + 5); },
       ui::cm::OK, "X", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageRig rig;
    c.keys(rig.host);
    EXPECT_EQ(rig.RunLanguageDialog(), c.result);
    EXPECT_EQ(rig.FileOf(0), c.file0);
    EXPECT_EQ(rig.state.modified, c.modified);
  }
}

TEST(LanguageDialog, EditWithAnEmptyNameShowsTheBox) {
  LanguageRig rig;
  bool seen = false, stillOpen = false;
  rig.host
      .Scan(scan::Down)  // Deutsch has no file name
      .Enter()           // the default button "~E~dit"
      .Then([&] {
        seen = rig.ScreenHas("Kein Language-File angegeben...") &&
               rig.Row(6).find("Information") != std::string::npos;
      })
      .Enter()
      .Then([&] { stillOpen = rig.ScreenHas("Sprachen"); })
      .Esc();
  EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::Cancel);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(stillOpen);
  // Guards against the editor falling back to the file of the DEFAULT entry when the focused
  // language has none.
  EXPECT_FALSE(rig.Exists("QBOTE.GER"));
}

// Goes through the whole application instead of the bare rig, so the picture includes the
// languages merged from LANGUAGE.RA at startup.
TEST(LanguageDialog, ScreenSnapshot) {
  SetupRig rig;
  EXPECT_FALSE(
      fixture::WriteLanguageRa(rig.ra.path(), {Slot("Deutsch"), Slot("English"), Slot("", false)}));
  rig.host.Enter().Enter();  // Info, new QBOTE.CFG
  rig.host.Key({0, scan::F10})
      .Char('s')
      .Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "language_dialog"); })
      .Esc()
      .Key({0, scan::AltX});
  rig.Run();
  // A key left over would mean that the application ended earlier than the script expected.
  EXPECT_EQ(rig.host.Remaining(), 0u);
}

// ---- The text editor ----

// The text-table file as SaveTextTable writes it.
Record TableFile(const std::vector<TextEntry>& entries) {
  // The header has 262 bytes: zeros up to 256, then the version text as a length byte and five
  // characters, 256 + 1 + 5 = 262. The entries follow directly, without a count or separators.
  Record r(262, 0);
  PutText(r, 256, 5, "v1.00");
  for (const TextEntry& e : entries) r.insert(r.end(), e.bytes().begin(), e.bytes().end());
  return r;
}

// The vector starts at 0 and the entry numbers at 1, so entry 10 is element 9. There are 14
// built-in entries.
std::vector<TextEntry> Builtin() {
  return SetupBuiltinTextTable();
}

// Enter in the text line does not close the editor; it moves the focus to the O~k~ button, and
// only a second Enter saves. The surrounding blanks are typed on purpose and must be missing from
// the file.
TEST(TextEditor, ConfirmingWritesTheFileWithTheEditedText) {
  LanguageRig rig;
  int enterFocus = 0;
  rig.host
      .Enter()  // "~E~dit" on QBOTE.GER, which does not exist: the built-in texts
      .Text("  Wer soll benachrichtigt werden ?  ")
      .Enter()  // moves the focus to O~k~
      .Then([&] {
        // O~k~ is the focused button: it shows in the selected button colour.
        enterFocus = rig.host.Screen().Attr(51 + 3, 1 + 20);
      })
      .Enter()  // confirms
      .Esc();
  EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::Cancel);
  // Both palette constants count from 1 and the palette string from 0, hence one subtraction for
  // each. The cast keeps a colour byte above 127 from turning negative when it is compared with
  // the int.
  EXPECT_EQ(enterFocus,
            static_cast<uint8_t>(ui::Application::DefaultPalette()[ui::app::DialogFirst - 1 +
                                                                   ui::dlg::ButtonSelected - 1]));
  std::vector<TextEntry> expected = Builtin();
  expected[0].SetEntryText("Wer soll benachrichtigt werden ?");
  EXPECT_EQ(rig.ReadRecord("QBOTE.GER"), TableFile(expected));
  // Saving texts changes only the text-table file, so the configuration itself stays unmodified.
  EXPECT_FALSE(rig.state.modified);
}

// Each step stores the current line in the table in memory; the file is written once, when O~k~ is
// pressed. Up on the first entry and Down on the last one leave the editor where it is.
TEST(TextEditor, UpAndDownStepThroughTheEntriesAndStoreTrimmedTexts) {
  LanguageRig rig;
  std::vector<std::string> captions;
  auto caption = [&] { captions.push_back(rig.Row(1 + 18)); };
  rig.host.Enter()
      .Then(caption)
      .Scan(scan::Up)  // nothing above entry 1
      .Then(caption)
      .Text("   ")  // blanks only: stored empty
      .Scan(scan::Down)
      .Text(" zwei ")
      .Scan(scan::Down)
      .Then(caption);
  // Eleven steps lead from entry 3 to entry 14.
  for (int i = 3; i < 14; ++i) rig.host.Scan(scan::Down);
  rig.host.Then(caption)
      .Scan(scan::Down)  // nothing below entry 14
      .Then(caption)
      .Alt('K')
      .Esc();
  EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::Cancel);
  const std::vector<TextEntry> b = Builtin();
  // A caption line is 76 columns wide. With one blank on each side it fills the 78 columns between
  // the frame characters of the 80-column editor.
  auto line = [](const TextEntry& e) {
    return std::string(1, ' ') + CaptionLine(e.Caption()) + " ";
  };
  ASSERT_EQ(captions.size(), 5u);
  EXPECT_EQ(captions[0].substr(1, 78), line(b[0]).substr(0, 78));
  EXPECT_EQ(captions[1], captions[0]);
  EXPECT_EQ(captions[2].substr(1, 78), line(b[2]).substr(0, 78));
  EXPECT_EQ(captions[3].substr(1, 78), line(b[13]).substr(0, 78));
  EXPECT_EQ(captions[4], captions[3]);
  std::vector<TextEntry> expected = b;
  expected[0].SetEntryText("");
  expected[1].SetEntryText("zwei");
  // Stepping over an entry stores it trimmed, so entry 10 loses its two leading blanks.
  expected[9].SetEntryText("ESC = Task beenden");
  EXPECT_EQ(rig.ReadRecord("QBOTE.GER"), TableFile(expected));
}

// The three pictures cover the first entry with no neighbours above, one in the middle, and the
// last with none below. The loops press Down seven times to reach entry 8 and six more to reach
// 14.
TEST(TextEditor, ScreenSnapshots) {
  SetupRig rig;
  rig.host.Enter().Enter();  // Info, new QBOTE.CFG
  rig.host.Key({0, scan::F10})
      .Char('s')
      .Enter()  // "~E~dit" on DEFAULT's QBOTE.GER, which does not exist yet
      .Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "text_editor_1"); });
  for (int i = 1; i < 8; ++i) rig.host.Scan(scan::Down);
  rig.host.Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "text_editor_8"); });
  for (int i = 8; i < 14; ++i) rig.host.Scan(scan::Down);
  rig.host.Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "text_editor_14"); })
      .Esc()
      .Esc()
      .Key({0, scan::AltX});
  rig.Run();
  EXPECT_EQ(rig.host.Remaining(), 0u);
  EXPECT_FALSE(rig.Exists("QBOTE.GER"));  // the editor was left with Esc
}

// Rows and captions share one layout of 76 columns: edge, blank, 72 characters of text, blank,
// edge. "eins" is padded with 68 blanks, and 80 characters are cut to 72. Numbers outside the
// table, here 0 and 3, give an empty row with both edges, so the editor can ask for neighbours
// beyond either end.
TEST(TextEditor, NeighbourRowsAndCaptionLine) {
  TextTable t;
  t.Create();
  EXPECT_FALSE(t.Append(TextEntry(1, "c", "eins")));
  EXPECT_FALSE(t.Append(TextEntry(2, "c", std::string(80, 'x'))));
  EXPECT_EQ(NeighbourView::Row(t, 1), "\xB3 eins" + std::string(68, ' ') + " \xB3");
  EXPECT_EQ(NeighbourView::Row(t, 2), "\xB3 " + std::string(72, 'x') + " \xB3");
  EXPECT_EQ(NeighbourView::Row(t, 0), "\xB3" + std::string(74, ' ') + "\xB3");
  EXPECT_EQ(NeighbourView::Row(t, 3), "\xB3" + std::string(74, ' ') + "\xB3");
  EXPECT_EQ(CaptionLine("Titel"), "\xB3 Titel" + std::string(67, ' ') + " \xB3");
  EXPECT_EQ(CaptionLine(std::string(72, 'c')), "\xB3 " + std::string(72, 'c') + " \xB3");
  // A longer caption is shown cut, so the right edge stays in place.
  EXPECT_EQ(CaptionLine(std::string(90, 'c')), "\xB3 " + std::string(72, 'c') + " \xB3");
  EXPECT_EQ(CaptionLine("").size(), 76u);
}

// Only blanks are removed, and only at the two ends. Tabs and control characters belong to the
// text and stay.
TEST(TextEditor, TrimSpaces) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},           {"   ", ""},          {"  a b  ", "a b"}, {"a", "a"},
      {"\ta\t", "\ta\t"}, {" \x03x ", "\x03x"}, {"x ", "x"},        {" x", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpaces(c.in), c.out) << qbt::Dump(c.in);
}

// The line shows 72 characters, yet an entry may hold more. Passing over entry 9 must store all
// 200, and one Backspace at the end of entry 10 must leave 119 of its 120 rather than the visible
// part.
TEST(TextEditor, LongStoredTextsAreKeptWholeUnlessEdited) {
  LanguageRig rig;
  const std::string long9(200, 'L'), long10(120, 'M');
  std::vector<TextEntry> file = {TextEntry(9, "neun", long9), TextEntry(10, "zehn", long10)};
  rig.cwd.Write("QBOTE.GER", [&] {
    Record r = TableFile(file);
    return std::string(r.begin(), r.end());
  }());
  std::string shown;
  rig.host.Enter();
  // Eight steps from entry 1 to entry 9.
  for (int i = 1; i < 9; ++i) rig.host.Scan(scan::Down);
  rig.host.Then([&] { shown = rig.Row(LanguageRig::kEditRow); })
      .Scan(scan::Down)  // stores entry 9 untouched
      .Key({0, scan::End})
      .Key({ui::kb::Backspace, 14})  // entry 10 edited: one character less
      .Scan(scan::Up)
      .Alt('K')
      .Esc();
  rig.RunLanguageDialog();
  // The line shows the first 72 characters and the arrow for the hidden rest.
  EXPECT_EQ(shown.substr(4, 73), std::string(72, 'L') + "\x10");
  TextTable t;
  // The table is filled with the built-in texts before the file is loaded over them, the base on
  // which file entries replace those with the same number.
  EXPECT_FALSE(BuildSetupTextTable(t));
  ASSERT_FALSE(LoadTextTable(rig.dos, "QBOTE.GER", t));
  EXPECT_EQ(t.EntryTextOf(9), long9);
  EXPECT_EQ(t.EntryTextOf(10), std::string(119, 'M'));
  EXPECT_EQ(t.EntryTextOf(1), Builtin()[0].EntryText());
}

// Load errors show the box in place of the editor; save errors show it after O~k~. In both groups
// the target file must end up as it was before, present or absent.
TEST(TextEditor, FileFailuresShowTheErrorBox) {
  struct Case {
    const char* name;
    std::function<void(LanguageRig&)> prepare;
    bool editorOpens;
  } cases[] = {
      {"a record cut short",
       [](LanguageRig& r) {
         Record f = TableFile({TextEntry(9, "neun", "Tschuess")});
         // Leaves the 262-byte header whole and 300 bytes after it, so the failure comes from the
         // entry and not from the header.
         f.resize(262 + 300);
         r.cwd.Write("QBOTE.GER", std::string(f.begin(), f.end()));
       },
       false},
      {"a header cut short",
       [](LanguageRig& r) { r.cwd.Write("QBOTE.GER", std::string(100, '\0')); }, false},
      {"the file cannot be opened",
       [](LanguageRig& r) {
         // The file has to exist for this case, because a missing one is no error and opens the
         // editor with the built-in texts.
         r.cwd.Write("QBOTE.GER", std::string(262, '\0'));
         r.faulty.Fail(DosOp::Open, kDosAccessDenied).Path("QBOTE.GER");
       },
       false},
      {"the new file cannot be created",
       [](LanguageRig& r) { r.faulty.Fail(DosOp::Create, kDosAccessDenied).Path("~QBOTE.GER"); },
       true},
      {"writing fails", [](LanguageRig& r) { r.faulty.Short(DosOp::Write, 10).Path("~QBOTE.GER"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageRig rig;
    c.prepare(rig);
    // Recorded after prepare, so it describes the state the editor finds and has to leave
    // unchanged.
    const bool existed = rig.Exists("QBOTE.GER");
    const std::string before = existed ? rig.Read("QBOTE.GER") : "";
    bool editor = false, box = false;
    rig.host.Enter().Then([&] { editor = rig.ScreenHas("Sprachfile-Editor"); });
    // Save errors need O~k~ to start the writing. In the load cases the error box is already open
    // at this point.
    if (c.editorOpens) rig.host.Alt('K');
    rig.host
        .Then([&] {
          box = rig.ScreenHas("Fehler bei der Bearbeitung des") &&
                rig.Row(6).find("Fehler") != std::string::npos;
        })
        .Enter()
        .Esc();
    EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::Cancel);
    EXPECT_EQ(editor, c.editorOpens);
    EXPECT_TRUE(box);
    EXPECT_EQ(rig.Exists("QBOTE.GER"), existed);
    if (existed) {
      EXPECT_EQ(rig.Read("QBOTE.GER"), before);
    }
    // The new contents go to a file with a leading ~ first. After a failed save it must be gone,
    // and the old file was never touched.
    EXPECT_FALSE(rig.Exists("~QBOTE.GER"));
    EXPECT_EQ(rig.host.Remaining(), 0u);
  }
}

TEST(TextEditor, EditsTheFileOfTheInputLineAndCancelDiscards) {
  LanguageRig rig;
  // A file that holds only entry 9 and one entry of its own.
  rig.cwd.Write("QBOTE.ENG", [] {
    Record r = TableFile({TextEntry(9, "neun", "Bye..."), TextEntry(20, "extra", "zwanzig")});
    return std::string(r.begin(), r.end());
  }());
  std::string row9, row8;
  int count = 0;
  rig.host
      .Scan(scan::Down)  // Deutsch: no file
      .Alt('S')
      .Text("NEU.TXT")
      .Alt('E')  // edits NEU.TXT before the name is stored
      .Text("Neu")
      .Alt('K')
      .Alt('V')
      .Scan(scan::Down)  // English: QBOTE.ENG; stores NEU.TXT for Deutsch
      .Enter();
  for (int i = 1; i < 9; ++i) rig.host.Scan(scan::Down);
  rig.host
      .Then([&] {
        row9 = rig.Row(LanguageRig::kEditRow);
        row8 = rig.Row(1 + 9);
        // The 14 built-in entries plus entry 20, which only the file has. Entry 9 from the file
        // replaces the built-in one and adds nothing to the count.
        count = rig.state.textTable.Count();
      })
      .Text("changed")
      .Esc()  // the editor: nothing is written
      .Esc();
  EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::Cancel);
  std::vector<TextEntry> neu = Builtin();
  neu[0].SetEntryText("Neu");
  EXPECT_EQ(rig.ReadRecord("NEU.TXT"), TableFile(neu));
  EXPECT_EQ(rig.FileOf(1), "NEU.TXT");
  EXPECT_EQ(row9.substr(4, 6), "Bye...");
  // The file has no entry 8, so the row above the edit line shows the built-in text.
  EXPECT_EQ(row8.substr(4, 45), Builtin()[7].EntryText());
  EXPECT_EQ(count, 15);
  // The file still holds just its two entries: leaving with Esc writes neither the typed text nor
  // the built-in entries added in memory.
  EXPECT_EQ(rig.ReadRecord("QBOTE.ENG"),
            TableFile({TextEntry(9, "neun", "Bye..."), TextEntry(20, "extra", "zwanzig")}));
}

TEST(LanguageDialog, TypingOutsideTheInputLinesPressesNoButton) {
  // The list has the focus and takes no characters: "eng.txt" typed there presses neither
  // ~E~dit (its "e") nor O~k~, so no editor opens and nothing is written into entry 1. A
  // label's letter still focuses its control ("s"), which then takes every letter; Alt
  // presses the buttons.
  LanguageRig rig;
  // Both flags start with the value that fails the test, so the checks cannot pass if the script
  // never reaches them.
  bool editorOpen = true, listFocused = false;
  rig.host.Text("eng.txt")
      .Then([&] { editorOpen = rig.ScreenHas("Sprachfile-Editor"); })
      .Char('s')
      .Text("kes.txt")
      .Alt('V')
      .Char('e')
      .Char('k')
      .Then([&] { listFocused = rig.ScreenHas("Sprachen") && !rig.ScreenHas("Sprachfile-Editor"); })
      .Alt('E')
      .Text("Klick")
      .Alt('K')
      .Alt('K');
  EXPECT_EQ(rig.RunLanguageDialog(), ui::cm::OK);
  EXPECT_FALSE(editorOpen);
  EXPECT_TRUE(listFocused);
  EXPECT_EQ(rig.host.Remaining(), 0u);
  // The "s" that moved the focus is not part of the name, while the k, e and s typed afterwards
  // are. The later "e" and "k" on the list leave it unchanged.
  EXPECT_EQ(rig.FileOf(0), "kes.txt");
  EXPECT_FALSE(rig.Exists("eng.txt"));
  std::vector<TextEntry> expected = Builtin();
  expected[0].SetEntryText("Klick");
  EXPECT_EQ(rig.ReadRecord("kes.txt"), TableFile(expected));
}

}  // namespace
}  // namespace qb
