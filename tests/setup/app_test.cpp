// SETUP's shell: start-up order, the Info box, loading or creating QBOTE.CFG with its boxes,
// the menu, the exit question and the Modified rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "common/config.h"
#include "common/cp437.h"
#include "common/palette.h"
#include "rig.h"
#include "setup/message_box.h"
#include "setup/setup_app.h"
#include "support/accounts.h"
#include "tools/mkbbs/fixture.h"

namespace qb {
namespace {

using qbt::SetupRig;

// The 2256 bytes of a new QBOTE.CFG, written out field by field.
Record NewConfigImage() {
  // The record starts zero-filled, so each byte not set below is expected to be 0 in the new file.
  // The header takes 1790 bytes and the one language record 466, together 2256.
  Record r(1790 + 466, 0);
  // The NUL and the Ctrl-Z are appended singly, because a literal with a NUL inside it would be
  // cut there on conversion to std::string. The two text lines with their CR LF give 57 bytes,
  // these two make 59.
  const std::string banner =
      std::string("QUIRLBOTE Configuration-File\r\nUse SETUP.EXE to modify !\r\n") + '\0' + '\x1A';
  EXPECT_EQ(banner.size(), 59u);
  std::copy(banner.begin(), banner.end(), r.begin());
  // Stores a length byte followed by the characters, without a terminator. For example text(255,
  // "1.00") puts 4 at offset 255 and the four characters at 256 to 259; the rest of the field
  // stays 0.
  auto text = [&](size_t off, std::string_view s) {
    r[off] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), r.begin() + static_cast<long>(off) + 1);
  };
  // Low byte first: 120 becomes 78h 00h.
  auto u16 = [&](size_t off, int v) {
    r[off] = static_cast<uint8_t>(v & 0xFF);
    r[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  text(255, "1.00");
  text(596, "QBOTE.LOG");
  u16(676, 5);
  u16(678, 30);
  u16(680, 120);
  u16(682, 120);
  u16(684, 1);
  text(686, "QBOTE.PAL");
  // The language record begins directly behind the header, so offsets inside it are written as
  // 1790 plus the field's own offset.
  text(1790, "DEFAULT");
  text(1790 + 205, "QBOTE.GER");
  return r;
}

// A QBOTE.CFG as SETUP writes it, with the given header changes.
Record ConfigImage(const std::function<void(ConfigHeader&)>& change = {}) {
  // Built with the program's own setters, unlike NewConfigImage, which spells out raw offsets. The
  // creation test therefore does not check these classes against themselves.
  ConfigHeader h;
  SetConfigDefaults(h);
  // The count has to match the one entry appended below, or the file would not load. A caller can
  // break that rule on purpose, since its change runs after this.
  h.SetLanguageCount(1);
  // Calling an empty std::function throws, so the default argument has to be skipped.
  if (change) change(h);
  Record r = h.bytes();
  Record e = DefaultLanguageEntry().bytes();
  r.insert(r.end(), e.begin(), e.end());
  return r;
}

// The string is built from a range, so the many 0 bytes of the image are kept.
void WriteFile(SetupRig& rig, std::string_view name, const Record& bytes) {
  rig.cwd.Write(name, std::string(bytes.begin(), bytes.end()));
}

TEST(SetupShell, NewConfigurationFileIsCreatedAfterTheInfoBox) {
  SetupRig rig;
  // Both flags start false, so a script step that is never reached fails the test just as a wrong
  // screen does.
  bool infoSeen = false, boxSeen = false;
  rig.host
      .Then([&] {
        infoSeen = rig.ScreenHas("Setup für QUIRLBOTE"_cp);
        // Nothing is loaded or created while the Info box is open.
        EXPECT_FALSE(rig.Exists("QBOTE.CFG"));
        EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "info_box");
      })
      .Enter()
      .Then([&] {
        boxSeen = rig.ScreenHas("Keine Konfigurations-Datei gefunden.") &&
                  rig.ScreenHas("Neue QBOTE.CFG wurde angelegt !") &&
                  rig.Row(6).find("Information") != std::string::npos;
        EXPECT_TRUE(rig.Exists("QBOTE.CFG"));
      })
      .Enter()
      .Key({0, scan::AltX});
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_TRUE(infoSeen);
  EXPECT_TRUE(boxSeen);
  // Nothing left in the script means that each key found a box or loop to take it. A missing box
  // would end SETUP earlier and leave keys behind.
  EXPECT_EQ(rig.host.Remaining(), 0u);
  const Record expected = NewConfigImage();
  EXPECT_EQ(qbt::Dump(rig.Read("QBOTE.CFG")),
            qbt::Dump(std::string(expected.begin(), expected.end())));
  // Ending right after the creation asks nothing and writes nothing more.
  EXPECT_FALSE(rig.state.modified);
  EXPECT_FALSE(rig.Exists("QBOTE.PAL"));
}

// Each case either damages the file or injects a DOS error, then checks that SETUP shows one error
// box, ends, and leaves the disk as it was.
TEST(SetupShell, LoadFailuresShowTheirBoxAndEndWithoutTheQuestion) {
  struct Case {
    const char* name;
    std::function<void(SetupRig&)> prepare;
    const char* line1;
    // A null second line means that the case checks the first line alone.
    const char* line2;
  } cases[] = {
      {"wrong version",
       [](SetupRig& r) {
         // The default version is "1.00", so the content is otherwise valid and the version alone
         // causes the failure.
         WriteFile(r, "QBOTE.CFG", ConfigImage([](ConfigHeader& h) { h.SetVersion("1.01"); }));
       },
       "Fehler beim lesen der Konfigurations-Datei !", "Löschen Sie zuerst QBOTE.CFG und"},
      {"header cut short",
       [](SetupRig& r) {
         Record img = ConfigImage();
         // One byte less than the 1790 of the header, the closest a file can come to a complete
         // one.
         img.resize(1789);
         WriteFile(r, "QBOTE.CFG", img);
       },
       "Fehler beim lesen der Konfigurations-Datei !", nullptr},
      {"more records counted than present",
       [](SetupRig& r) {
         // The header announces two records while ConfigImage appends one, so the file ends 466
         // bytes too early.
         WriteFile(r, "QBOTE.CFG", ConfigImage([](ConfigHeader& h) { h.SetLanguageCount(2); }));
       },
       "Fehler beim lesen der Konfigurations-Datei !", nullptr},
      {"open refused",
       [](SetupRig& r) {
         WriteFile(r, "QBOTE.CFG", ConfigImage());
         // The file itself is valid here and in the next two cases; the injected error alone makes
         // loading fail.
         r.faulty.Fail(DosOp::Open, kDosAccessDenied).Path("QBOTE.CFG");
       },
       "Fehler beim lesen der Konfigurations-Datei !", nullptr},
      {"read error",
       [](SetupRig& r) {
         WriteFile(r, "QBOTE.CFG", ConfigImage());
         r.faulty.Fail(DosOp::Read, kDosGeneralFailure).Path("QBOTE.CFG");
       },
       "Fehler beim lesen der Konfigurations-Datei !", nullptr},
      {"close error",
       [](SetupRig& r) {
         WriteFile(r, "QBOTE.CFG", ConfigImage());
         r.faulty.Fail(DosOp::Close, kDosInvalidHandle).Path("QBOTE.CFG");
       },
       "Fehler beim lesen der Konfigurations-Datei !", nullptr},
      {"creation refused",
       [](SetupRig& r) { r.faulty.Fail(DosOp::Create, kDosAccessDenied).Path("~QBOTE.CFG"); },
       "Neue Konfigurations-Datei konnte nicht", "Setup wird abgebrochen."},
      {"creation cut short",
       [](SetupRig& r) { r.faulty.Short(DosOp::Write, 100).Path("~QBOTE.CFG"); },
       "Neue Konfigurations-Datei konnte nicht", "Setup wird abgebrochen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    c.prepare(rig);
    // A palette and a LANGUAGE.RA that must not be read after the failure.
    Palette pal;
    // These calls return an error value that converts to true on failure, hence EXPECT_FALSE for
    // success.
    EXPECT_FALSE(BuildSetupPalette(pal));
    PaletteEntry e;
    EXPECT_FALSE(pal.Get(2, e));
    // Differs from the built-in 1Bh of element 2, so the check of the palette after the run can
    // tell whether this file was read.
    e.SetAttribute(0x42);
    EXPECT_FALSE(pal.Put(2, e));
    // Written through rig.real and not rig.faulty, so that the failure set up by prepare is left
    // for SETUP to meet.
    ASSERT_FALSE(SavePalette(rig.real, rig.cwd.File("QBOTE.PAL"), pal));
    EXPECT_FALSE(qb::fixture::WriteLanguageRa(rig.ra.path(), {qbt::Slot("Deutsch")}));
    const std::string before = rig.Read("QBOTE.CFG");
    bool seen = false;
    // Esc closes the Info box just as O~k~ does.
    rig.host.Esc()
        .Then([&] {
          // The expected texts are UTF-8 in the source and have to be converted before they can
          // match the screen. The title is looked for in row 6, since "Fehler" also occurs in the
          // text of some of the boxes.
          seen = rig.ScreenHas(FromUtf8(c.line1)) &&
                 (!c.line2 || rig.ScreenHas(FromUtf8(c.line2))) &&
                 rig.Row(6).find("Fehler") != std::string::npos;
        })
        .Enter()
        // Nothing may follow: SETUP has ended, so these keys stay in the script.
        .Key({0, scan::AltX});
    // A failed start still returns 0; the box is the sole sign of the failure.
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(seen);
    // The one step left is the final Alt-X. With 0 left, SETUP would have gone on to its menu
    // after the box.
    EXPECT_EQ(rig.host.Remaining(), 1u);
    EXPECT_EQ(rig.Read("QBOTE.CFG"), before);
    // The temporary file has to be gone even when its creation succeeded and the write stopped
    // after 100 bytes.
    EXPECT_FALSE(rig.Exists("~QBOTE.CFG"));
    EXPECT_EQ(PaletteAttr(rig.state.palette, 2), 0x1B);
    EXPECT_LE(rig.state.languages.Count(), 1);
  }
}

// Runs SETUP on an existing default file, changes the log limit by one (so that Modified is
// set), ends with Alt-X and answers the question with `answer`.
struct ExitRun {
  bool asked = false;
  bool failureBox = false;
};
// Queues the whole script first and then runs it. QBOTE.CFG exists, so one Enter for the Info box
// leads straight to the menu; the log limit goes from 5 to 6.
ExitRun ChangeAndExit(SetupRig& rig, const std::function<void(qb::ui::ScriptHost&)>& answer) {
  ExitRun out;
  WriteFile(rig, "QBOTE.CFG", ConfigImage());
  rig.host.Enter()
      .Key({0, scan::F10})
      .Enter()  // ~L~OG-File is the first item
      .Scan(scan::Right)
      .Enter()  // to O~k~
      .Enter()  // confirm
      .Key({0, scan::AltX})
      .Then([&] {
        out.asked = rig.ScreenHas("Änderungen sichern ?"_cp) &&
                    rig.Row(6).find("Abfrage") != std::string::npos;
      });
  // Adds the caller's keys at this point of the script, after the check for the question and
  // before the check for a failure box.
  answer(rig.host);
  rig.host.Then(
      [&] { out.failureBox = rig.ScreenHas("Fehler beim Sichern der Konfigurations-Datei."); });
  // After a successful save or a "no", SETUP has already ended and this key stays unused. Callers
  // may therefore expect an empty script just when a failure box is due.
  rig.host.Enter();  // closes the failure box, if there is one
  rig.Run();
  return out;
}

TEST(SetupShell, ExitQuestionAnswers) {
  struct Case {
    const char* name;
    std::function<void(qb::ui::ScriptHost&)> answer;
    bool saved;
  } cases[] = {
      {"Enter on ~J~a", [](qb::ui::ScriptHost& h) { h.Enter(); }, true},
      {"Alt-J", [](qb::ui::ScriptHost& h) { h.Alt('J'); }, true},
      {"Alt-N", [](qb::ui::ScriptHost& h) { h.Alt('N'); }, false},
      {"Tab to ~N~ein, Enter", [](qb::ui::ScriptHost& h) { h.Tab().Enter(); }, false},
      {"Esc", [](qb::ui::ScriptHost& h) { h.Esc(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    ExitRun r = ChangeAndExit(rig, c.answer);
    EXPECT_TRUE(r.asked);
    EXPECT_FALSE(r.failureBox);
    // Modified stays set after the question, whether the answer was to save or not.
    EXPECT_TRUE(rig.state.modified);
    Record expected =
        c.saved ? ConfigImage([](ConfigHeader& h) { h.SetLogLimitKB(6); }) : ConfigImage();
    EXPECT_EQ(rig.ReadRecord("QBOTE.CFG"), expected);
    // No palette file exists beforehand, so its presence shows that saving wrote both files.
    EXPECT_EQ(rig.Exists("QBOTE.PAL"), c.saved);
    if (c.saved) {
      // The palette file: the header and SETUP's 23 elements.
      Record pal = rig.ReadRecord("QBOTE.PAL");
      // 264 bytes of header and 23 records of 84 bytes make 2196.
      ASSERT_EQ(pal.size(), 264u + 23 * 84);
      EXPECT_EQ(GetText(pal, 256, 5), "v1.00");
      EXPECT_EQ(GetText(pal, 264, 80), "Arbeitsblatt");
      // A record holds a length byte and 80 characters of name, which puts the colour at its
      // offset 81, here 345 in the file.
      EXPECT_EQ(pal[264 + 81], 0x7F);
    }
  }
}

// The failures are placed on the "~" names, under which the new content is written before it
// replaces the old file. QBOTE.CFG is saved first, so an error with the palette finds the
// configuration already changed.
TEST(SetupShell, SaveFailuresShowOneBoxAndKeepTheOldFiles) {
  struct Case {
    const char* name;
    DosOp op;
    const char* path;
    bool configWritten;
  } cases[] = {
      {"QBOTE.CFG cannot be created", DosOp::Create, "~QBOTE.CFG", false},
      {"QBOTE.CFG write fails", DosOp::Write, "~QBOTE.CFG", false},
      {"QBOTE.CFG rename fails", DosOp::ReplaceFile, "~QBOTE.CFG", false},
      {"QBOTE.PAL cannot be created", DosOp::Create, "~QBOTE.PAL", true},
      {"QBOTE.PAL write fails", DosOp::Write, "~QBOTE.PAL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    // Not a refusal for lack of permission: that would have the old file rewritten in place.
    rig.faulty.Fail(c.op, kDosGeneralFailure).Path(c.path);
    ExitRun r = ChangeAndExit(rig, [](qb::ui::ScriptHost& h) { h.Enter(); });
    EXPECT_TRUE(r.asked);
    EXPECT_TRUE(r.failureBox);
    // The last Enter was used up by the failure box, and no second box was left waiting for a key.
    EXPECT_EQ(rig.host.Remaining(), 0u);
    Record expected =
        c.configWritten ? ConfigImage([](ConfigHeader& h) { h.SetLogLimitKB(6); }) : ConfigImage();
    EXPECT_EQ(rig.ReadRecord("QBOTE.CFG"), expected);
    // There was no QBOTE.PAL before the run, so keeping the old state means that none appears.
    EXPECT_FALSE(rig.Exists("QBOTE.PAL"));
    EXPECT_FALSE(rig.Exists("~QBOTE.CFG"));
    EXPECT_FALSE(rig.Exists("~QBOTE.PAL"));
  }
}

TEST(SetupShell, ShadowsUseLightGreyOnBlack) {
  // With no QBOTE.CFG present, the creation box follows the Info box, which is why the script
  // needs Esc, Enter and then Alt-X.
  SetupRig rig;
  std::vector<uint8_t> shadow;
  rig.host
      .Then([&] {
        // The Info box spans screen (20,6)-(60,19); its shadow is two columns to the right
        // from row 7 and the row below it from column 22.
        const CellScreen& s = rig.host.Screen();
        // Rows 7 to 19 with two columns each give 26 cells, including the corner. The loop below
        // adds columns 22 to 59 of row 19, 38 more, so no cell is taken twice.
        for (int y = 7; y <= 19; ++y)
          shadow.push_back(s.Attr(60, y)), shadow.push_back(s.Attr(61, y));
        for (int x = 22; x < 60; ++x) shadow.push_back(s.Attr(x, 19));
        EXPECT_EQ(s.Attr(19, 10), 0x71);  // the desktop beside the box is untouched
        EXPECT_EQ(s.Attr(21, 19), 0x71);
      })
      .Esc()
      .Enter()
      .Key({0, scan::AltX});
  rig.Run();
  // The expected vector takes its length from the collected one, so each gathered cell is compared
  // with 07h.
  EXPECT_EQ(shadow, std::vector<uint8_t>(shadow.size(), 0x07));
}

TEST(SetupShell, MenuByKeysAndMouse) {
  struct Case {
    const char* name;
    std::function<void(qb::ui::ScriptHost&)> open;
    const char* expect;  // a text the opened dialog shows
  } cases[] = {
      {"F10, then the marked letter",
       [](qb::ui::ScriptHost& h) {
         h.Key({0, scan::F10}).Char('F');
       },
       "Farben Benutzer-Auswahl"},
      {"Alt-S, Down, Enter", [](qb::ui::ScriptHost& h) { h.Alt('S').Scan(scan::Down).Enter(); },
       "Timeout"},
      {"Alt-S, Alt-L", [](qb::ui::ScriptHost& h) { h.Alt('S').Alt('L'); }, "LOG-File abschneiden"},
      {"Up wraps to B~e~enden, skipping the separators, and Up again to Sprachen",
       [](qb::ui::ScriptHost& h) {
         h.Key({0, scan::F10}).Scan(scan::Up).Scan(scan::Up).Enter();
       },
       "RA-Sprachen:"},
      {"a click on the bar, then on an item",
       [](qb::ui::ScriptHost& h) { h.Click(3, 0).Click(4, 5); }, "Farben Benutzer-Auswahl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    WriteFile(rig, "QBOTE.CFG", ConfigImage());
    bool shown = false;
    rig.host.Enter();
    c.open(rig.host);
    // Esc closes the opened dialog without a change, so Alt-X ends SETUP without the question and
    // the script runs empty.
    rig.host.Then([&] { shown = rig.ScreenHas(FromUtf8(c.expect)); }).Esc().Key({0, scan::AltX});
    rig.Run();
    EXPECT_TRUE(shown);
    EXPECT_EQ(rig.host.Remaining(), 0u);
  }
}

TEST(SetupShell, TheOpenMenu) {
  SetupRig rig;
  WriteFile(rig, "QBOTE.CFG", ConfigImage());
  rig.host.Enter()
      .Alt('S')
      .Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "menu"); })
      .Key({0, scan::AltX});  // Alt-X works with the menu open
  rig.Run();
  EXPECT_EQ(rig.host.Remaining(), 0u);
}

// Left and Alt-K change and confirm a value in the log dialog, which sets Modified. F10 then
// reopens the menu, so that Alt-X arrives while it is open; Alt-N leaves the file as it was.
TEST(SetupShell, AltXWithTheMenuOpenAsksWhenModified) {
  SetupRig rig;
  WriteFile(rig, "QBOTE.CFG", ConfigImage());
  bool asked = false;
  rig.host.Enter()
      .Alt('S')
      .Char('l')
      .Scan(scan::Left)
      .Alt('K')
      .Key({0, scan::F10})
      .Key({0, scan::AltX})
      .Then([&] { asked = rig.ScreenHas("Änderungen sichern ?"_cp); })
      .Alt('N');
  rig.Run();
  EXPECT_TRUE(asked);
  EXPECT_EQ(rig.host.Remaining(), 0u);
  EXPECT_EQ(rig.ReadRecord("QBOTE.CFG"), ConfigImage());
}

TEST(SetupShell, CommandsTheShellDoesNotKnowDoNothing) {
  SetupRig rig;
  WriteFile(rig, "QBOTE.CFG", ConfigImage());
  std::string before, after;
  rig.host.Enter().Then([&] { before = qbt::SnapshotText(rig.host.Screen()); });
  // The application is built here instead of through rig.Run, because the script steps below need
  // the object to post events to it.
  SetupApp app(rig.host, rig.state);
  rig.host.Then([&] {
    app.PutEvent(ui::Event::Command(cmEditTextTable));
    app.PutEvent(ui::Event::Command(105));
  });
  // Taken in a later step than the posting, since inside the same step the application would have
  // had no turn to handle the events.
  rig.host.Then([&] { after = qbt::SnapshotText(rig.host.Screen()); }).Key({0, scan::AltX});
  app.Run();
  EXPECT_EQ(rig.host.Remaining(), 0u);
  EXPECT_EQ(before, after);
  EXPECT_FALSE(rig.state.modified);
}

TEST(SetupShell, FilesItMayReadButNotWriteAreNamedInsteadOfAdvisingToDeleteThem) {
  // SETUP under an account that may read but not write the files (root ignores the mode bits,
  // so it runs in a child under an unprivileged account).
  struct Case {
    const char* name;
    bool configReadOnly, paletteReadOnly;
    const char* saveLine;  // the second line of the failure box
  } cases[] = {
      {"QBOTE.CFG", true, false, "QBOTE.CFG ist schreibgeschützt !"},
      {"QBOTE.PAL", false, true, "QBOTE.PAL ist schreibgeschützt !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    WriteFile(rig, "QBOTE.CFG", ConfigImage());
    Palette pal;
    EXPECT_FALSE(BuildSetupPalette(pal));
    ASSERT_FALSE(SavePalette(rig.real, rig.cwd.File("QBOTE.PAL"), pal));
    // Read before the permissions change, as the state that the refused save has to preserve.
    const std::string cfgBefore = rig.Read("QBOTE.CFG"), palBefore = rig.Read("QBOTE.PAL");
    // In each case one file is made read-only and the other stays writable for the account, so the
    // failure can be traced to the file named in the box.
    for (const auto& [file, readOnly] :
         {std::pair{"QBOTE.CFG", c.configReadOnly}, std::pair{"QBOTE.PAL", c.paletteReadOnly}})
      ASSERT_TRUE(readOnly ? qbt::ReadOnlyForUnprivileged(rig.cwd.File(file))
                           : qbt::GiveToUnprivileged(rig.cwd.File(file), 0644));
    // The directory takes new files: only the files' own permissions refuse the save.
    ASSERT_TRUE(qbt::GiveToUnprivileged(rig.cwd.path(), 0755));
    // The account also has to be able to enter and list this directory, or SETUP would fail there
    // for a reason the test is not about.
    ASSERT_EQ(::chmod(rig.ra.path().c_str(), 0755), 0);

    const std::string failed = qbt::AsUnprivileged([&]() -> std::string {
      std::string out;
      // Collects messages instead of using EXPECT macros, whose failures would be recorded in the
      // child process and lost to the test. The text goes back as the result and is checked
      // outside.
      auto expect = [&](bool ok, const std::string& what) {
        if (!ok) out += what + "\n";
      };
      rig.host.Enter();  // the Info box
      // A read-only QBOTE.CFG brings an extra notice at the start, which needs its own Enter. A
      // read-only palette is reported at saving, so without this branch the keys of one case would
      // be off by one.
      if (c.configReadOnly) {
        rig.host
            .Then([&] {
              expect(rig.ScreenHas("QBOTE.CFG ist schreibgeschützt !"_cp), "no read-only notice");
              expect(rig.ScreenHas("Änderungen können nicht gesichert werden."_cp),
                     "no second line in the notice");
              expect(rig.Row(6).find("Information") != std::string::npos, "not an information box");
              expect(!rig.ScreenHas("Löschen Sie"_cp), "advice to delete the file");
            })
            .Enter();
      }
      // The same path as in ChangeAndExit: the log limit goes from 5 to 6 and the question is
      // answered with its default button.
      rig.host.Key({0, scan::F10})
          .Enter()  // ~L~OG-File
          .Scan(scan::Right)
          .Enter()
          .Enter()
          .Key({0, scan::AltX})
          .Enter()  // ~J~a: save
          .Then([&] {
            expect(rig.ScreenHas("Fehler beim Sichern der Konfigurations-Datei."),
                   "no failure box");
            expect(rig.ScreenHas(FromUtf8(c.saveLine)), "the failure box does not name the file");
          })
          .Enter();
      // Even a refused save ends SETUP with 0.
      expect(rig.Run() == 0, "SETUP did not end with 0");
      expect(rig.host.Remaining() == 0, "keys left in the script");
      return out;
    });
    EXPECT_EQ(failed, "");
    if (c.configReadOnly) {
      EXPECT_EQ(rig.Read("QBOTE.CFG"), cfgBefore);
    } else {
      // QBOTE.CFG was saved before the palette failed.
      const Record saved = ConfigImage([](ConfigHeader& h) { h.SetLogLimitKB(6); });
      EXPECT_EQ(rig.ReadRecord("QBOTE.CFG"), saved);
    }
    EXPECT_EQ(rig.Read("QBOTE.PAL"), palBefore);
    // A refused save must not leave its temporary files behind, although the directory itself
    // would have accepted them.
    EXPECT_FALSE(rig.Exists("~QBOTE.CFG"));
    EXPECT_FALSE(rig.Exists("~QBOTE.PAL"));
  }
}

}  // namespace
}  // namespace qb
