// The settings dialogs: NumberField keys, mouse and auto-repeat, focus order, read-back and
// the Modified rules; whole-screen snapshots of both dialogs.
#include <gtest/gtest.h>

#include <functional>

#include "common/config.h"
#include "common/cp437.h"
#include "platform/ui/script_host.h"
#include "rig.h"
#include "setup/settings_dialogs.h"
#include "setup/setup_app.h"

namespace qb {
namespace {

using ui::ScriptHost;

// A bare application that runs one dialog on its desktop.
struct DialogRig {
  ScriptHost host;
  ui::Application app{host};
  DialogRig() { app.InitViews(); }
  uint16_t Exec(ui::Dialog& d) { return app.GetDesktop()->ExecView(d); }
};

ConfigHeader Defaults() {
  ConfigHeader h;
  SetConfigDefaults(h);
  return h;
}

TEST(NumberField, NumberTextFillsTheAreaBetweenTheArrows) {
  struct Case {
    int16_t value;
    int width;
    const char* expected;
  } cases[] = {
      {5, 12, "    5 "},      {1000, 12, " 1000 "},    {120, 13, "   120 "},
      {-5, 12, "   -5 "},     {-32768, 12, "-32768 "},  // longer than the area: kept whole
      {32767, 13, " 32767 "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberField::NumberText(c.value, c.width), c.expected)
        << c.value << " in " << c.width;
}

TEST(NumberField, ArrowKeysStepInsideTheRange) {
  struct Case {
    const char* name;
    bool logFile;  // LogFileDialog (0..1000), else the first field of TimeoutDialog (10..1000)
    int16_t start;
    std::vector<uint8_t> scans;
    int16_t expected;
  } cases[] = {
      {"0 cannot be lowered", true, 0, {scan::Left, scan::Left}, 0},
      {"0 raised", true, 0, {scan::Right}, 1},
      {"1000 cannot be raised", true, 1000, {scan::Right}, 1000},
      {"1000 lowered", true, 1000, {scan::Left, scan::Left}, 998},
      {"above the range: Right does nothing", true, 1500, {scan::Right}, 1500},
      {"above the range: Left lowers by one", true, 1500, {scan::Left}, 1499},
      {"below the range: Left does nothing", true, -3, {scan::Left}, -3},
      {"below the range: Right raises", true, -3, {scan::Right, scan::Right}, -1},
      {"time-out 10 cannot be lowered", false, 10, {scan::Left}, 10},
      {"time-out 1000 cannot be raised", false, 1000, {scan::Right}, 1000},
      {"time-out Up/Down do nothing", false, 30, {scan::Up, scan::Down}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig;
    ConfigHeader h = Defaults();
    h.SetLogLimitKB(c.start);
    h.SetErrorTimeout(c.start);
    for (uint8_t s : c.scans) rig.host.Scan(s);
    rig.host.Enter().Enter();  // Enter moves to the next control, then confirms
    uint16_t result;
    int16_t value;
    if (c.logFile) {
      LogFileDialog d(h);
      result = rig.Exec(d);
      value = d.field->Value;
    } else {
      TimeoutDialog d(h);
      rig.host.Enter().Enter();  // past the other two fields
      result = rig.Exec(d);
      value = d.fields[0]->Value;
    }
    EXPECT_EQ(result, ui::cm::OK);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(rig.host.Remaining(), 0u);
  }
}

// Screen cells of the TimeoutDialog (60 x 13, centred on the 80 x 23 desktop at (10,5), so at
// screen (10,6)): field i spans columns 54-66 of row 9 + 2i; its arrows are columns 54-56 and
// 64-66.
constexpr int kLeftArrow = 55, kRightArrow = 65, kNumber = 60;
int FieldRow(int i) {
  return 9 + 2 * i;
}

TEST(NumberField, MouseOnTheArrows) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> mouse;
    std::array<int16_t, 3> expected;
  } cases[] = {
      {"click on the focused field's right arrow",
       [](ScriptHost& h) { h.Click(kRightArrow, FieldRow(0)); },
       {31, 120, 120}},
      {"each end cell of the arrows counts",
       [](ScriptHost& h) {
         h.Click(54, FieldRow(0))
             .Click(56, FieldRow(0))
             .Click(64, FieldRow(0))
             .Click(66, FieldRow(0));
       },
       {30, 120, 120}},
      {"the number itself is no arrow",
       [](ScriptHost& h) { h.Click(kNumber, FieldRow(0)).Click(57, FieldRow(0)); },
       {30, 120, 120}},
      {"the first click on an unfocused field only focuses it",
       [](ScriptHost& h) { h.Click(kLeftArrow, FieldRow(1)); },
       {30, 120, 120}},
      {"the second click steps",
       [](ScriptHost& h) { h.Click(kLeftArrow, FieldRow(2)).Click(kLeftArrow, FieldRow(2)); },
       {30, 120, 119}},
      {"the right button does not step",
       [](ScriptHost& h) {
         h.MouseDown(kRightArrow, FieldRow(0), 2).MouseUp(kRightArrow, FieldRow(0), 2);
       },
       {30, 120, 120}},
      // Held: the press steps, then the first auto-repeat after 400 ms and one every 100 ms
      // (at 400, 500, ..., 900 ms: six more; at 1000 ms the release comes first).
      {"holding the button repeats",
       [](ScriptHost& h) {
         h.MouseDown(kRightArrow, FieldRow(0)).Pause(1000).MouseUp(kRightArrow, FieldRow(0));
       },
       {37, 120, 120}},
      {"repeating stops at the maximum",
       [](ScriptHost& h) {
         h.Click(kLeftArrow, FieldRow(1))
             .MouseDown(kRightArrow, FieldRow(1))
             .Pause(100000)
             .MouseUp(kRightArrow, FieldRow(1));
       },
       {30, 1000, 120}},
      {"a release ends the repeat",
       [](ScriptHost& h) {
         h.MouseDown(kLeftArrow, FieldRow(0))
             .Pause(450)
             .MouseUp(kLeftArrow, FieldRow(0))
             .Pause(1000);
       },
       {28, 120, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig;
    ConfigHeader h = Defaults();
    c.mouse(rig.host);
    rig.host.Alt('K');
    TimeoutDialog d(h);
    EXPECT_EQ(rig.Exec(d), ui::cm::OK);
    EXPECT_EQ(d.fields[0]->Value, c.expected[0]);
    EXPECT_EQ(d.fields[1]->Value, c.expected[1]);
    EXPECT_EQ(d.fields[2]->Value, c.expected[2]);
  }
}

TEST(NumberField, EnterMovesTheFocusAndEnterOnOkConfirms) {
  DialogRig rig;
  ConfigHeader h = Defaults();
  TimeoutDialog d(h);
  std::vector<const ui::View*> focus;
  auto note = [&] { focus.push_back(d.Current()); };
  rig.host.Then(note).Enter().Then(note).Enter().Then(note).Enter().Then(note).Enter();
  EXPECT_EQ(rig.Exec(d), ui::cm::OK);
  ASSERT_EQ(focus.size(), 4u);
  EXPECT_EQ(focus[0], d.fields[0]);
  EXPECT_EQ(focus[1], d.fields[1]);
  EXPECT_EQ(focus[2], d.fields[2]);
  auto* ok = dynamic_cast<const ui::Button*>(focus[3]);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Command(), ui::cm::OK);
}

TEST(SettingsDialogs, ReadBackStoresTheValuesAndTellsAChange) {
  ConfigHeader h = Defaults();
  bool modified = false;
  {
    DialogRig rig;
    TimeoutDialog d(h);
    d.fields[1]->Value = 200;
    ReadBack(d, h, modified);
  }
  EXPECT_TRUE(modified);
  EXPECT_EQ(h.ErrorTimeout(), 30);
  EXPECT_EQ(h.NotifyTimeout(), 200);
  EXPECT_EQ(h.ChatTimeout(), 120);
  modified = false;
  {
    LogFileDialog d(h);
    ReadBack(d, h, modified);
  }
  EXPECT_FALSE(modified);
  EXPECT_EQ(h.LogLimitKB(), 5);
}

// ---- Through the shell ----

// Starts SETUP on an existing default QBOTE.CFG and closes the Info box.
void StartOnDefaults(qbt::SetupRig& rig) {
  ConfigHeader h;
  SetConfigDefaults(h);
  h.SetLanguageCount(1);
  Record r = h.bytes();
  Record e = DefaultLanguageEntry().bytes();
  r.insert(r.end(), e.begin(), e.end());
  rig.cwd.Write("QBOTE.CFG", std::string(r.begin(), r.end()));
  rig.host.Enter();
}

TEST(SettingsDialogs, ScreensShowTheDefaults) {
  qbt::SetupRig rig;
  StartOnDefaults(rig);
  rig.host.Key({0, scan::F10})
      .Char('l')
      .Then([&] {
        EXPECT_NE(rig.Row(11).find("LOG-File abschneiden bei  \x11     5  \x10  kB Gr\x94\xE1"
                                   "e"),
                  std::string::npos)
            << qbt::Dump(rig.Row(11));
        EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "logfile_dialog");
      })
      .Esc()
      .Alt('S')
      .Char('t')
      .Then([&] { EXPECT_GOLDEN_SCREEN(rig.host.Screen(), "timeout_dialog"); })
      .Esc()
      .Key({0, scan::AltX});
  rig.Run();
  EXPECT_EQ(rig.host.Remaining(), 0u);
  EXPECT_FALSE(rig.state.modified);
}

TEST(SettingsDialogs, ModifiedRules) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> keys;  // from the open menu
    bool modified;
    int16_t logLimit, errorTimeout, chatTimeout;
  } cases[] = {
      {"confirmed unchanged", [](ScriptHost& h) { h.Char('l').Alt('K'); }, false, 5, 30, 120},
      {"changed and changed back",
       [](ScriptHost& h) { h.Char('l').Scan(scan::Right).Scan(scan::Left).Alt('K'); }, false, 5, 30,
       120},
      {"changed, then Abbruch",
       [](ScriptHost& h) { h.Char('l').Scan(scan::Right).Tab().Tab().Enter(); }, false, 5, 30, 120},
      {"changed, then Esc", [](ScriptHost& h) { h.Char('t').Scan(scan::Right).Esc(); }, false, 5,
       30, 120},
      {"changed and confirmed", [](ScriptHost& h) { h.Char('l').Scan(scan::Right).Alt('K'); }, true,
       6, 30, 120},
      {"last time-out changed and confirmed with Enter",
       [](ScriptHost& h) { h.Char('t').Enter().Enter().Scan(scan::Left).Enter().Enter(); }, true, 5,
       30, 119},
      {"a click on a label focuses its field",
       [](ScriptHost& h) {
         h.Char('t').Scan(scan::Right).Click(20, FieldRow(2)).Scan(scan::Right).Enter().Enter();
       },
       true, 5, 31, 121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::SetupRig rig;
    StartOnDefaults(rig);
    rig.host.Key({0, scan::F10});
    c.keys(rig.host);
    bool asked = false;
    rig.host.Key({0, scan::AltX}).Then([&] { asked = rig.ScreenHas("sichern ?"); }).Alt('N');
    rig.Run();
    EXPECT_EQ(rig.state.modified, c.modified);
    EXPECT_EQ(asked, c.modified);
    EXPECT_EQ(rig.state.header.LogLimitKB(), c.logLimit);
    EXPECT_EQ(rig.state.header.ErrorTimeout(), c.errorTimeout);
    EXPECT_EQ(rig.state.header.NotifyTimeout(), 120);
    EXPECT_EQ(rig.state.header.ChatTimeout(), c.chatTimeout);
  }
}

}  // namespace
}  // namespace qb
