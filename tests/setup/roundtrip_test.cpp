// What SETUP writes is what the door reads: settings, colours, language assignments and a
// text table changed in SETUP reach the door's start-up readers (ReadConfig, BuildPalette,
// BuildTextTable), and a second SETUP run loads them again.
#include <gtest/gtest.h>

#include "common/config.h"
#include "common/cp437.h"
#include "common/palette.h"
#include "common/ra_language_file.h"
#include "common/texttable.h"
#include "rig.h"
#include "tools/mkbbs/fixture.h"

namespace qb {
namespace {

using qbt::SetupRig;
using qbt::Slot;

TEST(RoundTrip, SettingsChangedInSetupReachTheDoor) {
  SetupRig rig;
  EXPECT_FALSE(fixture::WriteLanguageRa(rig.ra.path(), {Slot("Deutsch"), Slot("English")}));
  auto& h = rig.host;
  h.Enter().Enter();  // Info, new QBOTE.CFG
  // Time-outs: error 30 -> 35, chat 120 -> 119.
  h.Key({0, scan::F10}).Char('t');
  for (int i = 0; i < 5; ++i) h.Scan(scan::Right);
  h.Enter().Enter().Scan(scan::Left).Alt('K');
  // Log limit 5 -> 6.
  h.Key({0, scan::F10}).Char('l').Scan(scan::Right).Alt('K');
  // Colours: "Legende links" 2Fh -> 2Eh; "Wahlbalken AUS" 1Ch -> 11h (same colour on the
  // same colour, which the readers ignore).
  h.Key({0, scan::F10}).Char('f');
  for (int i = 0; i < 3; ++i) h.Scan(scan::Down);
  h.Tab().Scan(scan::Left).ShiftTab();
  for (int i = 3; i < 7; ++i) h.Scan(scan::Down);
  h.Tab().Scan(scan::Up).Scan(scan::Up).Scan(scan::Up).Scan(scan::Right).Alt('K');
  // Languages: Deutsch gets QBOTE.DEU, whose entry 9 is edited.
  h.Key({0, scan::F10}).Char('s').Scan(scan::Down).Alt('S').Text("QBOTE.DEU").Alt('E');
  for (int i = 1; i < 9; ++i) h.Scan(scan::Down);
  h.Char(ui::kb::CtrlY).Text("Tschüss!"_cp).Alt('K').Alt('K');
  h.Key({0, scan::AltX}).Alt('J');
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(h.Remaining(), 0u);
  ASSERT_TRUE(rig.state.modified);
  EXPECT_EQ(rig.Read("QBOTE.CFG").size(), 1790u + 3 * 466);

  // The door's start-up, from its program directory.
  RealDos door("qbote");
  LanguageList languages;
  ASSERT_FALSE(ReadLanguageFile(door, rig.ra.File("LANGUAGE.RA"), languages));
  ConfigHeader header;
  ASSERT_FALSE(ReadConfig(door, rig.cwd.File("QBOTE.CFG"), header, languages));
  EXPECT_EQ(header.LogLimitKB(), 6);
  EXPECT_EQ(header.ErrorTimeout(), 35);
  EXPECT_EQ(header.NotifyTimeout(), 120);
  EXPECT_EQ(header.ChatTimeout(), 119);
  EXPECT_EQ(TextTableFileFor(languages, 1), "QBOTE.DEU");
  EXPECT_EQ(TextTableFileFor(languages, 2), "");
  EXPECT_EQ(TextTableFileFor(languages, 0), "QBOTE.GER");
  Palette palette;
  ASSERT_FALSE(BuildPalette(door, rig.cwd.path() + "/", palette));
  EXPECT_EQ(PaletteAttr(palette, 5), 0x2E);
  EXPECT_EQ(PaletteAttr(palette, 9), 0x1C);
  EXPECT_EQ(PaletteAttr(palette, 3), 0x07);  // door-only elements stay
  TextTable table;
  ASSERT_FALSE(BuildTextTable(door, rig.cwd.path() + "/", languages, 1, table));
  EXPECT_EQ(table.EntryTextOf(9), "Tschüss!"_cp);
  EXPECT_EQ(table.EntryTextOf(1), "Welche Benutzer wollen Sie benachrichtigen ?"_cp);

  // A second SETUP run loads what the first one wrote.
  qb::SetupState again(rig.dos);
  qb::ui::ScriptHost host2;
  host2.Enter().Key({0, scan::AltX});
  again.raPath = rig.ra.path();
  EXPECT_EQ(RunSetup(again, host2), 0);
  EXPECT_EQ(host2.Remaining(), 0u);
  EXPECT_FALSE(again.modified);
  EXPECT_EQ(again.header.ErrorTimeout(), 35);
  EXPECT_EQ(again.languages.Count(), 3);
  EXPECT_EQ(PaletteAttr(again.palette, 5), 0x2E);
  EXPECT_EQ(PaletteAttr(again.palette, 9), 0x1C);
}

TEST(RoundTrip, SavingCarriesTheBannerReservedAreasAndPaletteHeader) {
  SetupRig rig;
  ConfigHeader h;
  SetConfigDefaults(h);
  h.SetBanner("Meine Konfiguration\x1A");
  for (size_t i = 0; i < ConfigHeader::kReserved766Size; ++i)
    h.bytes()[ConfigHeader::kReserved766 + i] = static_cast<uint8_t>(i * 7);
  PutText(h.bytes(), 260, 79, "frei");
  h.SetLanguageCount(1);
  Record cfg = h.bytes();
  LanguageEntry e = DefaultLanguageEntry();
  e.bytes()[300] = 0x55;  // a byte of the rest area
  cfg.insert(cfg.end(), e.bytes().begin(), e.bytes().end());
  cfg.insert(cfg.end(), {1, 2, 3});  // bytes behind the last record are ignored
  rig.cwd.Write("QBOTE.CFG", std::string(cfg.begin(), cfg.end()));
  Palette pal;
  EXPECT_FALSE(BuildSetupPalette(pal));
  ASSERT_FALSE(SavePalette(rig.real, rig.cwd.File("QBOTE.PAL"), pal, {0xAB, 0xCD}));

  rig.host.Enter().Key({0, scan::F10}).Char('l').Scan(scan::Right).Alt('K');
  rig.host.Key({0, scan::AltX}).Enter();
  rig.Run();
  Record written = rig.ReadRecord("QBOTE.CFG");
  ASSERT_EQ(written.size(), 1790u + 466);
  Record expected(cfg.begin(), cfg.end() - 3);
  PutS16(expected, ConfigHeader::kLogLimitKB, 6);
  EXPECT_EQ(qbt::Dump(std::string(written.begin(), written.end())),
            qbt::Dump(std::string(expected.begin(), expected.end())));
  Record palFile = rig.ReadRecord("QBOTE.PAL");
  ASSERT_GE(palFile.size(), 264u);
  EXPECT_EQ(palFile[262], 0xAB);
  EXPECT_EQ(palFile[263], 0xCD);
}

}  // namespace
}  // namespace qb
