// The colour editor: the preview samples, the grids' keys and mouse, the broadcasts between
// grids and dialog, click-to-select, and the rules for storing colours and Modified.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "common/cp437.h"
#include "common/palette.h"
#include "platform/ui/script_host.h"
#include "rig.h"
#include "setup/colour_dialog.h"

namespace qb {
namespace {

using ui::ScriptHost;

// The colour dialog on a bare application: 80 x 23 on the desktop, so dialog cell (x, y) is
// screen cell (x, y + 1).
struct ColourRig {
  ScriptHost host;
  ui::Application app{host};
  Palette palette;
  bool modified = false;
  ColourRig() {
    app.InitViews();
    EXPECT_FALSE(BuildSetupPalette(palette));
  }
  uint16_t Run(ColourDialog& d) { return app.GetDesktop()->ExecView(d); }
  // Clicks dialog cell (x, y).
  ScriptHost& Click(int x, int y) { return host.Click(x, y + 1); }
};

// Palette position (1-based) of an element name.
int PositionOf(const Palette& p, std::string_view name) {
  for (int pos = 1; pos <= p.Count(); ++pos) {
    PaletteEntry e;
    if (!p.Get(pos, e) && e.ElementName() == name) return pos;
  }
  return 0;
}

uint8_t AttrAt(const Palette& p, int pos) {
  PaletteEntry e;
  return p.Get(pos, e) ? 0 : e.Attribute();
}

TEST(ColourSelector, KeySteps) {
  struct Case {
    int maxColour, colour;
    uint8_t scan;
    int expected;
  } cases[] = {
      // foreground grid
      {15, 2, scan::Up, 13},
      {15, 13, scan::Down, 2},
      {15, 0, scan::Up, 15},
      {15, 15, scan::Down, 0},
      {15, 5, scan::Up, 1},
      {15, 5, scan::Down, 9},
      {15, 11, scan::Down, 15},
      {15, 12, scan::Down, 1},
      {15, 3, scan::Up, 14},
      {15, 0, scan::Left, 15},
      {15, 15, scan::Right, 0},
      {15, 7, scan::Right, 8},
      // background grid
      {7, 1, scan::Up, 4},
      {7, 4, scan::Down, 1},
      {7, 0, scan::Up, 7},
      {7, 7, scan::Down, 0},
      {7, 3, scan::Down, 7},
      {7, 6, scan::Up, 2},
      {7, 0, scan::Left, 7},
      {7, 7, scan::Right, 0},
      // other keys
      {15, 4, scan::Home, -1},
      {7, 4, scan::PgDn, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColourSelector::Step(c.colour, c.maxColour, c.scan), c.expected)
        << "max " << c.maxColour << ", colour " << c.colour << ", scan " << int(c.scan);
}

TEST(ColourSelector, KeysThroughTheDialogIncludingControlKeys) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  std::vector<int> fg, bg;
  auto note = [&] {
    fg.push_back(d.foreground->Colour);
    bg.push_back(d.background->Colour);
  };
  // Arbeitsblatt is 7Fh: foreground 15, background 7.
  rig.host.Then(note)
      .Tab()
      .Scan(scan::Up)  // 15 -> 11
      .Then(note)
      .Char(0x18)  // ^X is Down: 11 -> 15
      .Then(note)
      .Char(0x04)  // ^D is Right: 15 -> 0
      .Then(note)
      .Char('x')  // passes on
      .Tab()
      .Scan(scan::Down)  // 7 -> 0
      .Then(note)
      .Scan(scan::Left)  // 0 -> 7
      .Then(note)
      .Esc();
  EXPECT_EQ(rig.Run(d), ui::cm::Cancel);
  EXPECT_EQ(fg, (std::vector<int>{15, 11, 15, 0, 0, 0}));
  EXPECT_EQ(bg, (std::vector<int>{7, 7, 7, 7, 0, 7}));
}

TEST(ColourDialog, BuiltFromThePalette) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  ASSERT_EQ(d.list->Count(), 23);
  EXPECT_EQ(d.list->Items()[0], "Arbeitsblatt");
  EXPECT_EQ(d.list->Items()[22], "Nachrichten Text");
  EXPECT_EQ(d.CurrentPosition(), 0);
  EXPECT_EQ(d.CurrentName(), "Arbeitsblatt");
  EXPECT_EQ(d.foreground->Colour, 15);
  EXPECT_EQ(d.background->Colour, 7);
  EXPECT_EQ(d.foreground->SelType, ColourSelector::Foreground);
  EXPECT_EQ(d.background->SelType, ColourSelector::Background);
  // Each sample in the colour of its element.
  for (size_t i = 0; i < d.samples.size(); ++i)
    EXPECT_EQ(d.samples[i]->Attr, PaletteAttr(rig.palette, PreviewSamples()[i].element))
        << "sample " << i + 1;
  // An element without an entry gives its samples 0; the work area then uses 0Fh.
  Palette empty;
  empty.Create();
  ColourDialog e(empty, rig.modified);
  EXPECT_EQ(e.samples[2]->Attr, 0x0F);
  EXPECT_EQ(e.samples[0]->Attr, 0x00);
  EXPECT_EQ(e.list->Count(), 0);
}

TEST(ColourDialog, PreviewCoversItsAreaWithOneVisibleSampleACell) {
  // Every cell of columns 2-31, rows 1-21, is covered; the topmost sample decides.
  const auto& samples = PreviewSamples();
  std::set<int> visible;
  for (int y = 1; y <= 21; ++y)
    for (int x = 2; x <= 31; ++x) {
      int top = -1;
      for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].bounds.Contains({x, y})) top = static_cast<int>(i);
      ASSERT_GE(top, 0) << x << "," << y;
      visible.insert(top);
    }
  // Nothing lies outside the area.
  for (const PreviewSample& s : samples) {
    EXPECT_EQ(s.bounds.Intersect(kPreviewArea), s.bounds) << s.elementName;
    EXPECT_EQ(static_cast<int>(s.text.size()) <= s.bounds.Width(), true) << s.elementName;
  }
  // Every sample but the empty second half of the message text shows somewhere.
  EXPECT_GE(visible.size(), 36u);
}

TEST(ColourDialog, GridChangesRepaintEverySampleOfTheElement) {
  struct Case {
    const char* element;
    std::vector<int> samples;  // 1-based sample numbers of the element
  } cases[] = {
      {"Legende links", {4, 36}},
      {"3. Chat-Fenster Rahmen", {16, 17, 19}},
      {"Nachrichten Rahmen", {30, 31, 32, 33}},
      {"Bildschirm Kopf", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    ColourRig rig;
    ColourDialog d(rig.palette, rig.modified);
    const int pos = PositionOf(rig.palette, c.element);
    const uint8_t old = AttrAt(rig.palette, pos);
    std::vector<uint8_t> before, after;
    for (int i = 1; i < pos; ++i) rig.host.Scan(scan::Down);
    rig.host.Tab().Scan(scan::Right).Tab().Scan(scan::Right).Then([&] {
      for (ColourSample* s : d.samples) after.push_back(s->Attr);
    });
    rig.host.Esc();
    for (ColourSample* s : d.samples) before.push_back(s->Attr);
    rig.Run(d);
    const uint8_t fg = static_cast<uint8_t>(((old & 0x0F) + 1) % 16);
    const uint8_t bg = static_cast<uint8_t>(((old >> 4) + 1) % 8);
    const uint8_t expected = static_cast<uint8_t>(fg + 16 * bg);
    for (size_t i = 0; i < after.size(); ++i) {
      bool mine = std::find(c.samples.begin(), c.samples.end(), int(i) + 1) != c.samples.end();
      EXPECT_EQ(after[i], mine ? expected : before[i]) << "sample " << i + 1;
    }
    // The palette is not changed by the preview; Esc drops the choice.
    EXPECT_EQ(AttrAt(rig.palette, pos), old);
    EXPECT_FALSE(rig.modified);
  }
}

TEST(ColourDialog, WorkAreaShowsWhiteOnItsBackgroundButStoresTheChosenForeground) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  uint8_t shown = 0, screenAttr = 0;
  rig.host.Tab()
      .Scan(scan::Left)  // foreground 15 -> 14
      .Tab()
      .Scan(scan::Up)  // background 7 -> 3
      .Then([&] {
        shown = d.samples[2]->Attr;
        screenAttr = rig.host.Screen().Attr(3, 19);  // dialog cell (3,18), the work area
      })
      .Alt('K');
  EXPECT_EQ(rig.Run(d), ui::cm::OK);
  EXPECT_EQ(shown, 0x3F);
  EXPECT_EQ(screenAttr, 0x3F);
  ReadBack(d, rig.palette, rig.modified);
  EXPECT_EQ(AttrAt(rig.palette, 1), 0x3E);
  EXPECT_TRUE(rig.modified);
}

TEST(ColourDialog, ClickingASampleSelectsItsElement) {
  struct Case {
    int x, y;
    const char* element;
  } cases[] = {
      {10, 8, "START/ABBRUCH-Schalter"},
      {2, 19, "Arbeitsblatt"},
      {3, 19, "Legende links"},
      {2, 11, "1. Chat-Fenster Rahmen"},
      {16, 11, "1. Chat-Fenster Rahmen"},
      {12, 12, "Nachrichten Rahmen"},
      {17, 11, "4. Chat-Fenster Rahmen"},
      {15, 13, "Nachrichten Text"},
      {5, 12, "1. Chat-Fenster Text"},
      {31, 1, "Bildschirm Kopf"},
      {20, 21, "Hilfe-Texte"},
      {2, 17, "3. Chat-Fenster Rahmen"},
      {31, 17, "6. Chat-Fenster Rahmen"},
      {30, 19, "Legende rechts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ColourRig rig;
    ColourDialog d(rig.palette, rig.modified);
    std::string focused, current;
    int fg = -1, bg = -1;
    rig.Click(c.x, c.y).Then([&] {
      focused = d.list->FocusedText();
      current = d.CurrentName();
      fg = d.foreground->Colour;
      bg = d.background->Colour;
    });
    rig.host.Esc();
    rig.Run(d);
    EXPECT_EQ(focused, c.element);
    EXPECT_EQ(current, c.element);
    const uint8_t attr = AttrAt(rig.palette, PositionOf(rig.palette, c.element));
    EXPECT_EQ(fg, attr & 0x0F);
    EXPECT_EQ(bg, attr >> 4);
    // Leaving Arbeitsblatt with untouched grids stores its own colour: nothing changes.
    EXPECT_FALSE(rig.modified);
    EXPECT_EQ(AttrAt(rig.palette, 1), 0x7F);
  }
}

TEST(ColourDialog, ColoursAreStoredOnFocusChangeAndCancelDropsOnlyTheLast) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  bool modifiedAfterMove = false;
  int fgAfterMove = -1;
  rig.host.Tab()
      .Scan(scan::Left)  // Arbeitsblatt foreground 15 -> 14
      .ShiftTab()
      .Scan(scan::Down)  // the list to "Bildschirm Kopf"
      .Then([&] {
        modifiedAfterMove = rig.modified;
        fgAfterMove = d.foreground->Colour;
      })
      .Tab()
      .Scan(scan::Right)  // Bildschirm Kopf foreground 11 -> 12
      .Esc();
  EXPECT_EQ(rig.Run(d), ui::cm::Cancel);
  EXPECT_TRUE(modifiedAfterMove);
  EXPECT_EQ(fgAfterMove, 0x0B);  // the grids took the new element's colours
  EXPECT_EQ(AttrAt(rig.palette, 1), 0x7E);
  EXPECT_EQ(AttrAt(rig.palette, 2), 0x1B);
  EXPECT_TRUE(rig.modified);
}

TEST(ColourDialog, ConfirmingUntouchedOrWithTheSameColourLeavesModified) {
  struct Case {
    const char* name;
    std::function<void(ColourRig&)> keys;
  } cases[] = {
      {"untouched", [](ColourRig& r) { r.host.Alt('K'); }},
      {"moved away and back",
       [](ColourRig& r) { r.host.Scan(scan::Down).Scan(scan::Up).Alt('K'); }},
      {"changed and changed back",
       [](ColourRig& r) { r.host.Tab().Scan(scan::Left).Scan(scan::Right).Alt('K'); }},
      {"clicked around the preview",
       [](ColourRig& r) { r.Click(10, 8).Click(12, 12).Click(2, 2).Alt('K'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourRig rig;
    ColourDialog d(rig.palette, rig.modified);
    c.keys(rig);
    EXPECT_EQ(rig.Run(d), ui::cm::OK);
    ReadBack(d, rig.palette, rig.modified);
    EXPECT_FALSE(rig.modified);
    Palette fresh;
    EXPECT_FALSE(BuildSetupPalette(fresh));
    for (int pos = 1; pos <= fresh.Count(); ++pos)
      EXPECT_EQ(AttrAt(rig.palette, pos), AttrAt(fresh, pos)) << pos;
  }
}

// The foreground grid at dialog (64,3)-(76,7): colour C is at columns 64 + 3 (C mod 4) to
// 66 + 3 (C mod 4) of row 3 + C div 4, that is screen row 4 + C div 4.
int GridCol(int c) {
  return 64 + 3 * (c % 4) + 1;
}
int GridRow(int c) {
  return 4 + c / 4;
}

TEST(ColourSelector, MouseChoosesAndDraggingOutsideRestores) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  std::vector<int> seen;
  std::vector<uint8_t> sample;
  auto note = [&] {
    seen.push_back(d.foreground->Colour);
    sample.push_back(d.samples[2]->Attr);
  };
  // The first click on the unfocused grid acts (and focuses it).
  rig.host.MouseDown(GridCol(5), GridRow(5))
      .Then(note)
      .MouseMove(GridCol(9), GridRow(9))
      .Then(note)
      .MouseMove(40, 10)  // outside: the old colour
      .Then(note)
      .MouseMove(GridCol(2), GridRow(2))
      .Then(note)
      .MouseUp(GridCol(2), GridRow(2))
      .Then([&] { EXPECT_EQ(d.Current(), d.foreground); })
      // The background grid: row 10-11 of the dialog, screen rows 11-12.
      .Click(64 + 3 * 2 + 2, 12)
      .Then([&] { seen.push_back(d.background->Colour); })
      .Alt('K');
  EXPECT_EQ(rig.Run(d), ui::cm::OK);
  EXPECT_EQ(seen, (std::vector<int>{5, 9, 15, 2, 6}));
  // The work area sample follows only the background grid.
  EXPECT_EQ(sample, (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F}));
  ReadBack(d, rig.palette, rig.modified);
  EXPECT_EQ(AttrAt(rig.palette, 1), 0x62);
}

TEST(ColourSelector, DrawsTheGridWithItsMark) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  std::string fgRow0, bgRow0;
  std::vector<uint8_t> bgAttrs;
  // Background 7 (row 1, column 3), foreground 15 (row 3, column 3).
  rig.host.Tab().Scan(scan::Right).Then([&] {  // foreground 15 -> 0: the mark on black
    const CellScreen& s = rig.host.Screen();
    for (int x = 64; x < 76; ++x) fgRow0 += static_cast<char>(s.Char(x, 4));
    for (int x = 64; x < 76; ++x) bgAttrs.push_back(s.Attr(x, 4));
    for (int x = 64; x < 76; ++x) bgRow0 += static_cast<char>(s.Char(x, 11));
  });
  rig.host.Esc();
  rig.Run(d);
  EXPECT_EQ(qbt::Dump(fgRow0), qbt::Dump("\xDB\x08\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"));
  EXPECT_EQ(bgAttrs, (std::vector<uint8_t>{0x00, 0x70, 0x00, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02,
                                           0x03, 0x03, 0x03}));
  EXPECT_EQ(qbt::Dump(bgRow0), qbt::Dump(std::string(12, '\xDB')));
}

TEST(ColourDialog, ScreenSnapshot) {
  qbt::SetupRig rig;
  rig.host.Enter().Enter();  // the Info box, then the box of the new QBOTE.CFG
  rig.host.Key({0, scan::F10})
      .Char('f')
      .Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "colour_dialog"); })
      .Scan(scan::Down)
      .Scan(scan::Down)
      .Scan(scan::Down)
      .Tab()
      .Scan(scan::Left)
      .Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "colour_dialog_legend"); })
      .Esc()
      .Key({0, scan::AltX});
  rig.Run();
  EXPECT_EQ(rig.host.Remaining(), 0u);
}

TEST(ColourDialog, FocusOrderAndLabelHotKeys) {
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  std::vector<const ui::View*> focus;
  auto note = [&] { focus.push_back(d.Current()); };
  rig.host.Then(note)
      .Tab()
      .Then(note)
      .Tab()
      .Then(note)
      .Tab()
      .Then(note)
      .Tab()
      .Then(note)
      .Tab()
      .Then(note);
  rig.host.Alt('H').Then(note).Alt('V').Then(note).Alt('E').Then(note).Esc();
  EXPECT_EQ(rig.Run(d), ui::cm::Cancel);
  ASSERT_EQ(focus.size(), 9u);
  EXPECT_EQ(focus[0], d.list);
  EXPECT_EQ(focus[1], d.foreground);
  EXPECT_EQ(focus[2], d.background);
  auto* ok = dynamic_cast<const ui::Button*>(focus[3]);
  auto* cancel = dynamic_cast<const ui::Button*>(focus[4]);
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(ok->Command(), ui::cm::OK);
  EXPECT_EQ(cancel->Command(), ui::cm::Cancel);
  EXPECT_EQ(focus[5], d.list);  // Tab wraps
  EXPECT_EQ(focus[6], d.background);
  EXPECT_EQ(focus[7], d.foreground);
  EXPECT_EQ(focus[8], d.list);
  EXPECT_EQ(d.foregroundLabel->Link(), d.foreground);
  EXPECT_EQ(d.backgroundLabel->Link(), d.background);
}

TEST(ColourDialog, MarkedLettersWithoutAltBesideTheGridKeys) {
  // Neither the list nor the grids take letters, so the labels' letters act alone; O~k~'s
  // letter alone presses nothing (only a message box's buttons act on a plain letter).
  ColourRig rig;
  ColourDialog d(rig.palette, rig.modified);
  std::vector<const ui::View*> focus;
  auto note = [&] { focus.push_back(d.Current()); };
  rig.host.Char('h')
      .Then(note)
      .Char('v')
      .Then(note)
      .Scan(scan::Up)  // the grid keys still work: foreground 15 -> 11
      .Char('x')       // marks nothing: passes
      .Then(note)
      .Char('e')
      .Then(note)
      .Char('k')
      .Then(note)
      .Alt('K');
  EXPECT_EQ(rig.Run(d), ui::cm::OK);
  EXPECT_EQ(rig.host.Remaining(), 0u);
  ASSERT_EQ(focus.size(), 5u);
  EXPECT_EQ(focus[4], d.list);  // still open, the focus where it was
  EXPECT_EQ(focus[0], d.background);
  EXPECT_EQ(focus[1], d.foreground);
  EXPECT_EQ(focus[2], d.foreground);
  EXPECT_EQ(focus[3], d.list);
  EXPECT_EQ(d.foreground->Colour, 11);
}

}  // namespace
}  // namespace qb
