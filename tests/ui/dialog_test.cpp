// Dialogs on a scripted host: focus order, Tab / Shift-Tab, Enter-to-Tab, default buttons,
// hot keys, modal results, mouse clicks and auto-repeat.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_util.h"

namespace qb::ui::test {
namespace {

// Dialog at (10,5) on the desktop, so its cell (x, y) is screen cell (10 + x, 6 + y).
constexpr int kDx = 10, kDy = 6;

struct FocusDialog {
  RecordingDialog d{Rect(10, 5, 60, 20), "Test"};
  InputLine* input;
  ListBox* list;
  Button* ok;
  Button* cancel;
  Label* label;
  FocusDialog() {
    d.Insert(std::make_unique<StaticText>(Rect(2, 1, 40, 2), "Nur Text"));
    input = d.Insert(std::make_unique<InputLine>(Rect(3, 3, 30, 4), 20));
    label = d.Insert(std::make_unique<Label>(Rect(2, 2, 30, 3), "~N~ame:", input));
    auto* bar = d.Insert(std::make_unique<ScrollBar>(Rect(30, 5, 31, 9)));
    list = d.Insert(std::make_unique<ListBox>(Rect(3, 5, 30, 9), bar));
    list->SetItems({"eins", "zwei", "drei"});
    d.Insert(std::make_unique<Label>(Rect(2, 4, 30, 5), "~L~iste", list));
    ok = d.Insert(std::make_unique<Button>(Rect(10, 11, 21, 13), "O~k~", cm::OK, bfDefault));
    cancel = d.Insert(std::make_unique<Button>(Rect(25, 11, 36, 13), "Abbruch", cm::Cancel));
  }
};

TEST(Dialog, TabAndShiftTabFollowInsertionOrderAndWrap) {
  Ui ui;
  FocusDialog f;
  std::vector<View*> seen;
  auto note = [&] { seen.push_back(f.d.Current()); };
  ui.host.Then(note).Tab().Then(note).Tab().Then(note).Tab().Then(note).Tab().Then(note);
  ui.host.ShiftTab().Then(note).ShiftTab().Then(note).Esc();
  EXPECT_EQ(ui.Desk().ExecView(f.d), cm::Cancel);
  std::vector<View*> want = {f.input, f.list, f.ok, f.cancel, f.input, f.cancel, f.ok};
  EXPECT_EQ(seen, want);
}

TEST(Dialog, FirstSelectableInsertedHasTheFocusAndIsFocusedInTheApplication) {
  Ui ui;
  FocusDialog f;
  bool focused = false, labelLit = false;
  ui.host.Then([&] {
    focused = f.input->Focused();
    labelLit = ui.Screen().Attr(kDx + 4, kDy + 2) == 0x7F;
  });
  ui.Desk().ExecView(f.d);
  EXPECT_EQ(f.d.Current(), f.input);
  EXPECT_TRUE(focused);
  EXPECT_TRUE(labelLit) << "the label of the focused control shows in its selected colour";
}

TEST(Dialog, ModalResults) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> script;
    uint16_t expected;
    size_t leftOver;
  } cases[] = {
      {"Esc gives Cancel", [](ScriptHost& h) { h.Esc(); }, cm::Cancel, 0},
      {"Enter in the input line presses the default button", [](ScriptHost& h) { h.Enter(); },
       cm::OK, 0},
      {"Enter on a focused non-default button presses that one",
       [](ScriptHost& h) { h.ShiftTab().Enter(); }, cm::Cancel, 0},
      {"Space on a focused button", [](ScriptHost& h) { h.Tab().Tab().Tab().Char(' '); },
       cm::Cancel, 0},
      {"Alt + hot letter presses a button from anywhere", [](ScriptHost& h) { h.Alt('K'); }, cm::OK,
       0},
      {"Enter in the list presses the default button", [](ScriptHost& h) { h.Tab().Enter(); },
       cm::OK, 0},
      {"a click on Abbruch", [](ScriptHost& h) { h.Click(kDx + 27, kDy + 11); }, cm::Cancel, 0},
      {"a click on the close box", [](ScriptHost& h) { h.Click(kDx + 3, kDy); }, cm::Cancel, 0},
      {"the script running out ends with Cancel", [](ScriptHost& h) { h.Text("abc"); }, cm::Cancel,
       0},
      {"the first of two commands ends the dialog", [](ScriptHost& h) { h.Alt('K').Esc(); }, cm::OK,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    FocusDialog f;
    c.script(ui.host);
    EXPECT_EQ(ui.Desk().ExecView(f.d), c.expected);
    EXPECT_EQ(ui.host.Remaining(), c.leftOver);
  }
}

TEST(Dialog, PressingAButtonPostsItsCommandWithTheButtonAsInfo) {
  Ui ui;
  RecordingDialog d(Rect(0, 0, 40, 10), "X");
  auto* edit = d.Insert(std::make_unique<Button>(Rect(2, 2, 13, 4), "~E~dit", 111, bfDefault));
  auto* in = d.Insert(std::make_unique<InputLine>(Rect(2, 5, 20, 6), 10));
  d.SetCurrent(in);
  ui.host.Enter().Alt('E').Esc();
  EXPECT_EQ(ui.Desk().ExecView(d), cm::Cancel);
  std::vector<uint16_t> want = {111, 111, cm::Cancel};
  EXPECT_EQ(d.commands, want);
  EXPECT_EQ(d.infos[0], reinterpret_cast<std::uintptr_t>(edit));
  EXPECT_EQ(d.Current(), in) << "a command button does not take the focus from the keyboard";
}

TEST(Dialog, DefaultButtonLooksDefaultOnlyWhileNoOtherButtonHasTheFocus) {
  Ui ui;
  FocusDialog f;
  uint8_t okWhileInput = 0, okWhileCancel = 0, cancelWhileFocused = 0;
  ui.host.Then([&] { okWhileInput = ui.Screen().Attr(kDx + 11, kDy + 11); })
      .ShiftTab()
      .Then([&] {
        okWhileCancel = ui.Screen().Attr(kDx + 11, kDy + 11);
        cancelWhileFocused = ui.Screen().Attr(kDx + 26, kDy + 11);
      })
      .Esc();
  ui.Desk().ExecView(f.d);
  EXPECT_EQ(okWhileInput, 0x2B);
  EXPECT_EQ(okWhileCancel, 0x20);
  EXPECT_EQ(cancelWhileFocused, 0x2F);
}

TEST(Dialog, LabelHotKeyAndClickFocusTheLinkedControl) {
  Ui ui;
  FocusDialog f;
  std::vector<View*> seen;
  auto note = [&] { seen.push_back(f.d.Current()); };
  ui.host.Alt('L').Then(note).Alt('n').Then(note);
  ui.host.Click(kDx + 5, kDy + 4).Then(note);  // the list's label
  ui.host.Esc();
  ui.Desk().ExecView(f.d);
  std::vector<View*> want = {f.list, f.input, f.list};
  EXPECT_EQ(seen, want);
}

TEST(Dialog, AMarkedLetterWithoutAltPressesAButtonOnlyInAMessageBox) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> script;
    uint16_t expected;
    std::string input;  // the input line's text at the end
  } cases[] = {
      {"the focused input line takes the letter", [](ScriptHost& h) { h.Text("k").Esc(); },
       cm::Cancel, "k"},
      {"a full input line takes it all the same",
       [](ScriptHost& h) { h.Text(std::string(20, 'a') + "k").Esc(); }, cm::Cancel,
       std::string(20, 'a')},
      {"in an input line Alt is needed", [](ScriptHost& h) { h.Text("nk").Alt('K'); }, cm::OK,
       "nk"},
      // Outside a message box a button's letter alone is never a press.
      {"from the list k presses nothing", [](ScriptHost& h) { h.Tab().Char('k').Esc(); },
       cm::Cancel, ""},
      {"upper case K neither", [](ScriptHost& h) { h.Tab().Char('K').Esc(); }, cm::Cancel, ""},
      {"from a focused button neither", [](ScriptHost& h) { h.ShiftTab().Char('k').Esc(); },
       cm::Cancel, ""},
      {"Alt-K from the list", [](ScriptHost& h) { h.Tab().Alt('K'); }, cm::OK, ""},
      {"a label's letter focuses its control, which then takes the letters",
       [](ScriptHost& h) { h.Tab().Char('n').Text("lk").Esc(); }, cm::Cancel, "lk"},
      {"a letter that marks nothing passes", [](ScriptHost& h) { h.Tab().Char('x').Esc(); },
       cm::Cancel, ""},
      {"Ctrl-K is no letter", [](ScriptHost& h) { h.Tab().Char(0x0B).Esc(); }, cm::Cancel, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    FocusDialog f;
    c.script(ui.host);
    EXPECT_EQ(ui.Desk().ExecView(f.d), c.expected);
    EXPECT_EQ(f.input->Data(), c.input);
    EXPECT_EQ(ui.host.Remaining(), 0u);
  }
  // In a group with ofPlainHotKeys (a message box) the letter alone presses the button.
  for (const char* keys : {"k", "K"}) {
    SCOPED_TRACE(keys);
    Ui ui;
    FocusDialog f;
    f.d.options |= ofPlainHotKeys;
    ui.host.Tab().Text(keys);
    EXPECT_EQ(ui.Desk().ExecView(f.d), cm::OK);
    EXPECT_EQ(ui.host.Remaining(), 0u);
  }
  // 'l' from the list focuses the list itself (its label's letter); the list kept its item.
  Ui ui;
  FocusDialog f;
  ui.host.Tab().Scan(scan::Down).Char('l').Esc();
  ui.Desk().ExecView(f.d);
  EXPECT_EQ(f.list->FocusedItem(), 1);
  EXPECT_EQ(f.d.Current(), f.list);
}

TEST(Dialog, EnterToTabMovesTheFocusAndEnterOnTheButtonConfirms) {
  Ui ui;
  Dialog d(Rect(0, 0, 60, 13), "Timeout");
  auto* a = d.Insert(std::make_unique<SpinField>(Rect(44, 3, 57, 4), 10, 1000, 30));
  auto* b = d.Insert(std::make_unique<SpinField>(Rect(44, 5, 57, 6), 10, 1000, 120));
  auto* ok = d.Insert(std::make_unique<Button>(Rect(15, 10, 26, 12), "O~k~", cm::OK, bfDefault));
  d.Insert(std::make_unique<Button>(Rect(34, 10, 45, 12), "Abbruch", cm::Cancel));
  std::vector<View*> seen;
  auto note = [&] { seen.push_back(d.Current()); };
  ui.host.Then(note).Enter().Then(note).Enter().Then(note).Enter();
  EXPECT_EQ(ui.Desk().ExecView(d), cm::OK);
  std::vector<View*> want = {a, b, ok};
  EXPECT_EQ(seen, want);
}

TEST(Dialog, SpinFieldKeysStayInsideTheRange) {
  struct Case {
    int min, max, start;
    const char* keys;  // L or R
    int expected;
  } cases[] = {
      {0, 1000, 0, "L", 0},     {0, 1000, 0, "R", 1},       {0, 1000, 1000, "R", 1000},
      {10, 1000, 10, "LL", 10}, {0, 1000, 1234, "R", 1234}, {0, 1000, 1234, "L", 1233},
      {0, 1000, 5, "RRL", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.min << ".." << c.max << " from " << c.start << " " << c.keys);
    Ui ui;
    Dialog d(Rect(0, 0, 52, 9), "LOG-File");
    auto* f = d.Insert(std::make_unique<SpinField>(Rect(28, 3, 40, 4), c.min, c.max, c.start));
    for (const char* k = c.keys; *k; ++k) ui.host.Scan(*k == 'L' ? scan::Left : scan::Right);
    ui.host.Esc();
    ui.Desk().ExecView(d);
    EXPECT_EQ(f->value, c.expected);
  }
}

// The LOG-File dialog's layout: a spin field inserted after its label covers the label's X
// placeholders.
TEST(Dialog, SpinFieldInsertedAfterItsLabelCoversThePlaceholders) {
  Ui ui;
  Dialog d(Rect(0, 0, 52, 9), "LOG-File");
  d.options |= ofCentered;
  auto field = std::make_unique<SpinField>(Rect(28, 3, 40, 4), 0, 1000, 5);
  d.Insert(std::make_unique<Label>(Rect(2, 3, 50, 4),
                                   "LOG-File abschneiden bei XXXXXXXXXXXX kB Gr\x94\xE1"
                                   "e",
                                   field.get()));
  d.Insert(std::move(field));
  std::string snap;
  ui.host.Then([&] { snap = Snapshot(ui.Screen(), 11, 11); }).Esc();
  ui.Desk().ExecView(d);
  EXPECT_EQ(d.Origin(), (Point{14, 7}));
  EXPECT_EQ(snap,
            "|░░░░░░░░░░░░░░║  LOG-File abschneiden bei  ◄     5  ►  kB Größe  ║░░░░░░░░░░░░░░|\n"
            "a=71 b=7F c=70 d=2F e=1F f=08 \n"
            "|aaaaaaaaaaaaaabcbbbbbbbbbbbbbbbbbbbbbbbbbbdddeeeeeedddbbbbbbbbbbcbffaaaaaaaaaaaa|\n");
}

}  // namespace
}  // namespace qb::ui::test
