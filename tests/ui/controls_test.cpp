// Static texts, input lines, list boxes with scroll bars, colour maps and broadcasts.
#include <gtest/gtest.h>

#include "common/cp437.h"
#include "tests/ui/ui_test_util.h"

namespace qb::ui::test {
namespace {

std::string Lines(std::string_view text, int width) {
  std::string out;
  for (const StaticText::Line& l : StaticText::Layout(text, width))
    out += std::to_string(l.x) + ":" + l.text + "|";
  return out;
}

TEST(StaticText, LineRules) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::string expected;
  } cases[] = {
      {"empty", "", 10, ""},
      {"CR ends a line", "ab\rcd", 10, "0:ab|0:cd|"},
      {"an LF right after CR is skipped", "ab\r\ncd", 10, "0:ab|0:cd|"},
      {"a lone LF is a character", "ab\ncd", 10, "0:ab\ncd|"},
      {"03h centres",
       "\x03"
       "abcd",
       10, "3:abcd|"},
      {"centring rounds down",
       "\x03"
       "abc",
       10, "3:abc|"},
      {"only the line that starts with 03h",
       "\x03"
       "ab\rcd",
       10, "4:ab|0:cd|"},
      {"an empty first line",
       "\r\n\x03"
       "Frage ?",
       11, "0:|2:Frage ?|"},
      {"a text that fills the width", "0123456789", 10, "0:0123456789|"},
      {"wraps at the last blank", "eins zwei drei", 10, "0:eins zwei|0:drei|"},
      {"a blank just past the width", "eins zwei  drei", 9, "0:eins zwei|0: drei|"},
      {"a word longer than the width is cut", "abcdefghijkl", 5, "0:abcde|0:fghij|0:kl|"},
      {"the rows of a wrapped centred line are centred",
       "\x03"
       "aa bb cc",
       5, "0:aa bb|1:cc|"},
      {"a trailing CR adds nothing", "ab\r", 10, "0:ab|"},
      {"two CRs give an empty line", "ab\r\rcd", 10, "0:ab|0:|0:cd|"},
      {"centring mark only", "\x03", 10, "5:|"},
      {"a line of 50 rules in 38 columns", "\x03" + std::string(50, '\xC4'), 38,
       "0:" + std::string(38, '\xC4') + "|13:" + std::string(12, '\xC4') + "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.text, c.width), c.expected) << qbt::Dump(c.text);
  }
}

TEST(StaticText, DrawsItsRowsCutAtTheBottomAndOneCharacterPerRowWhenOneColumnWide) {
  Ui ui;
  Dialog d(Rect(0, 0, 20, 10), "");
  d.Insert(std::make_unique<StaticText>(Rect(1, 1, 2, 9), std::string(9, '\xB3')));
  d.Insert(std::make_unique<StaticText>(Rect(3, 1, 8, 3), "aaa bbb ccc ddd"));
  std::string snap;
  ui.host.Then([&] { snap = qbt::SnapshotText(ui.Screen(), 2, 10).substr(0, 0); });
  ui.host.Then([&] {
    for (int r = 2; r <= 10; ++r) snap += qbt::SnapshotText(ui.Screen(), r, r).substr(1, 30);
  });
  ui.host.Esc();
  ui.Desk().ExecView(d);
  EXPECT_NE(snap.find("║│ aaa"), std::string::npos) << snap;
  for (int r = 2; r <= 9; ++r) EXPECT_EQ(ui.Screen().Char(1, r), 0xB3) << r;
  // (the dialog is gone now; the checks above ran while it was shown)
}

// ---------------------------------------------------------------------------------------------

struct InputDialog {
  Dialog d{Rect(0, 0, 40, 6), "Ein"};
  InputLine* in;
  Button* ok;
  explicit InputDialog(int maxLen, int width = 12) {
    in = d.Insert(std::make_unique<InputLine>(Rect(2, 2, 2 + width, 3), maxLen));
    ok = d.Insert(std::make_unique<Button>(Rect(20, 3, 30, 5), "O~k~", cm::OK, bfDefault));
  }
};

TEST(InputLine, EditingKeys) {
  struct Case {
    const char* name;
    std::string start;
    std::function<void(ScriptHost&)> keys;
    std::string expected;
  } cases[] = {
      {"typing replaces the text selected on focus", "alt", [](ScriptHost& h) { h.Text("neu"); },
       "neu"},
      {"Home keeps the text and inserts", "alt",
       [](ScriptHost& h) { h.Scan(scan::End).Text("er"); }, "alter"},
      {"Backspace", "abc", [](ScriptHost& h) { h.Scan(scan::End).Char(8).Char(8); }, "a"},
      {"Backspace as 7Fh", "abc", [](ScriptHost& h) { h.Scan(scan::End).Char(0x7F); }, "ab"},
      {"Backspace on a selection deletes it", "abc", [](ScriptHost& h) { h.Char(8); }, ""},
      {"Del", "abc", [](ScriptHost& h) { h.Scan(scan::Home).Scan(scan::Del); }, "bc"},
      {"Left and Right", "ac",
       [](ScriptHost& h) {
         h.Scan(scan::End).Scan(scan::Left).Char('b').Scan(scan::Right).Char('d');
       },
       "abcd"},
      {"WordStar Ctrl-S / Ctrl-D", "ac",
       [](ScriptHost& h) { h.Scan(scan::End).Char(0x13).Char('b').Char(0x04).Char('d'); }, "abcd"},
      {"Ins switches to overwrite", "abc",
       [](ScriptHost& h) { h.Scan(scan::Home).Scan(scan::Ins).Text("XY"); }, "XYc"},
      {"Ctrl-Y clears", "abc", [](ScriptHost& h) { h.Scan(scan::End).Char(25); }, ""},
      {"CP437 letters are characters", "", [](ScriptHost& h) { h.Text("\x84\x94\x81\xE1"); },
       "\x84\x94\x81\xE1"},
      {"typing stops at the maximum length", "", [](ScriptHost& h) { h.Text("0123456789AB"); },
       "0123456789"},
      {"overwrite works at the maximum length", "0123456789",
       [](ScriptHost& h) { h.Scan(scan::Home).Scan(scan::Ins).Text("ab"); }, "ab23456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    InputDialog f(10);
    f.in->SetData(c.start);
    c.keys(ui.host);
    ui.host.Enter();
    EXPECT_EQ(ui.Desk().ExecView(f.d), cm::OK);
    EXPECT_EQ(f.in->Data(), c.expected) << qbt::Dump(f.in->Data());
  }
}

TEST(InputLine, ALongerStoredTextIsKeptWholeUntilTheUserEditsIt) {
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += "Wort" + std::to_string(i) + " ";
  ASSERT_GT(longText.size(), 79u);
  {
    // Moving around and leaving changes nothing.
    Ui ui;
    InputDialog f(79, 74);
    f.in->SetData(longText);
    ui.host.Scan(scan::End).Scan(scan::Home).Scan(scan::Right).Tab().Tab().Enter();
    EXPECT_EQ(ui.Desk().ExecView(f.d), cm::OK);
    EXPECT_EQ(f.in->Data(), longText);
    EXPECT_FALSE(f.in->Edited());
  }
  {
    // Typing cannot make it longer; deleting shortens it by what was deleted.
    Ui ui;
    InputDialog f(79, 74);
    f.in->SetData(longText);
    ui.host.Scan(scan::End).Text("xy").Char(8).Enter();
    ui.Desk().ExecView(f.d);
    EXPECT_EQ(f.in->Data(), longText.substr(0, longText.size() - 1));
    EXPECT_TRUE(f.in->Edited());
  }
}

TEST(InputLine, ScrollsWithArrowsAtTheEndsShowingHiddenText) {
  Ui ui;
  InputDialog f(30, 8);  // six visible characters at dialog columns 3-8
  f.in->SetData("abcdefghij");
  std::vector<std::string> rows;
  auto grab = [&] { rows.push_back(ui.Screen().RowText(3).substr(2, 8)); };
  ui.host.Then(grab).Scan(scan::End).Then(grab).Scan(scan::Home).Then(grab).Esc();
  ui.Desk().ExecView(f.d);
  std::vector<std::string> want = {
      " abcdef\x10",  // the start, more text to the right
      "\x11"
      "fghij  ",  // the end: the cursor stands after the last character
      " abcdef\x10",
  };
  EXPECT_EQ(rows, want);
}

TEST(InputLine, CursorFollowsTheEditPosition) {
  Ui ui;
  InputDialog f(30, 8);
  f.in->SetData("abc");
  std::vector<int> cols;
  auto grab = [&] { cols.push_back(ui.Screen().CursorVisible() ? ui.Screen().CursorCol() : -1); };
  ui.host.Then(grab).Scan(scan::End).Then(grab).Tab().Then(grab).Esc();
  ui.Desk().ExecView(f.d);
  std::vector<int> want = {3, 6, -1};  // start, after the text, hidden while OK has the focus
  EXPECT_EQ(cols, want);
}

TEST(InputLine, AClickPlacesTheCursor) {
  Ui ui;
  InputDialog f(30, 12);
  f.in->SetData("abcdef");
  ui.host.Tab().Click(5, 3).Char('X').Enter();  // focuses it (first click acts), column 2
  ui.Desk().ExecView(f.d);
  EXPECT_EQ(f.in->Data(), "abXcdef");
}

// ---------------------------------------------------------------------------------------------

struct ListDialog {
  Dialog d{Rect(0, 0, 40, 12), "Liste"};
  ScrollBar* bar;
  ListBox* list;
  explicit ListDialog(int n) {
    bar = d.Insert(std::make_unique<ScrollBar>(Rect(30, 2, 31, 7)));  // 5 rows
    list = d.Insert(std::make_unique<ListBox>(Rect(3, 2, 30, 7), bar));
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("Eintrag " + std::to_string(i));
    list->SetItems(items);
  }
};

TEST(ListBox, KeysMoveTheFocusAndScroll) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> keys;
    int focused, top;
  } cases[] = {
      {"Down", [](ScriptHost& h) { h.Scan(scan::Down); }, 1, 0},
      {"Up at the top stays", [](ScriptHost& h) { h.Scan(scan::Up); }, 0, 0},
      {"Down past the last row scrolls",
       [](ScriptHost& h) {
         for (int i = 0; i < 6; ++i) h.Scan(scan::Down);
       },
       6, 2},
      {"PgDn", [](ScriptHost& h) { h.Scan(scan::PgDn); }, 5, 1},
      {"End", [](ScriptHost& h) { h.Scan(scan::End); }, 17, 13},
      {"End then Up", [](ScriptHost& h) { h.Scan(scan::End).Scan(scan::Up); }, 16, 13},
      {"End then PgUp", [](ScriptHost& h) { h.Scan(scan::End).Scan(scan::PgUp); }, 12, 12},
      {"End then Home", [](ScriptHost& h) { h.Scan(scan::End).Scan(scan::Home); }, 0, 0},
      {"Ctrl-X is Down", [](ScriptHost& h) { h.Char(0x18).Char(0x18); }, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    ListDialog f(18);
    c.keys(ui.host);
    ui.host.Esc();
    ui.Desk().ExecView(f.d);
    EXPECT_EQ(f.list->FocusedItem(), c.focused);
    EXPECT_EQ(f.list->TopItem(), c.top);
    EXPECT_EQ(f.bar->Value(), c.focused) << "the scroll bar follows the focus";
  }
}

TEST(ListBox, MouseOnItemsAndOnTheScrollBar) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> mouse;
    int focused;
  } cases[] = {
      // The list's rows are screen rows 3-7 (dialog row 2 on desktop row 1); items at col 4.
      {"a click on the third row", [](ScriptHost& h) { h.Click(8, 5); }, 2},
      {"dragging follows the mouse",
       [](ScriptHost& h) { h.MouseDown(8, 3).MouseMove(8, 6).MouseUp(8, 6); }, 3},
      {"dragging below the list scrolls on",
       [](ScriptHost& h) { h.MouseDown(8, 7).MouseMove(8, 9).Pause(450).MouseUp(8, 9); }, 6},
      {"the scroll bar's down arrow", [](ScriptHost& h) { h.Click(30, 7).Click(30, 7); }, 2},
      {"holding the down arrow repeats",  // press, then 400 and 500 ms
       [](ScriptHost& h) { h.MouseDown(30, 7).Pause(600).MouseUp(30, 7); }, 3},
      {"the track below the thumb pages", [](ScriptHost& h) { h.Click(30, 6); }, 4},
      {"dragging the thumb to the end",
       [](ScriptHost& h) { h.MouseDown(30, 4).MouseMove(30, 6).MouseUp(30, 6); }, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    ListDialog f(18);
    c.mouse(ui.host);
    ui.host.Esc();
    ui.Desk().ExecView(f.d);
    EXPECT_EQ(f.list->FocusedItem(), c.focused);
    EXPECT_EQ(f.bar->Value(), c.focused);
  }
}

TEST(ListBox, SnapshotOfAScrolledList) {
  Ui ui;
  ListDialog f(18);
  f.list->FocusItem(7);
  std::string snap;
  ui.host.Then([&] { snap = Snapshot(ui.Screen(), 3, 7); }).Esc();
  ui.Desk().ExecView(f.d);
  ExpectGolden("list_scrolled.txt", snap);
}

TEST(ListBox, SpaceAndDoubleClickBroadcastItemSelected) {
  Ui ui;
  struct Watch : public Dialog {
    using Dialog::Dialog;
    void HandleEvent(Event& e) override {
      if (e.IsBroadcast(cm::ListItemSelected)) selected.push_back(e.InfoPtr<ListBox>());
      Dialog::HandleEvent(e);
    }
    std::vector<ListBox*> selected;
  } d(Rect(0, 0, 40, 12), "Liste");
  auto* list = d.Insert(std::make_unique<ListBox>(Rect(3, 2, 30, 7), nullptr));
  list->SetItems({"a", "b", "c"});
  ui.host.Char(' ').Click(5, 4).Pause(100).Click(5, 4).Pause(1000).Click(5, 4).Esc();
  ui.Desk().ExecView(d);
  std::vector<ListBox*> want = {list, list};
  EXPECT_EQ(d.selected, want);
  EXPECT_EQ(list->FocusedItem(), 1);
}

TEST(ScrollBar, HorizontalBarDrawsAndSteps) {
  Ui ui;
  Dialog d(Rect(0, 0, 30, 6), "");
  auto* bar = d.Insert(std::make_unique<ScrollBar>(Rect(2, 2, 12, 3)));  // screen row 3
  bar->SetParams(0, 0, 16, 4, 1);
  std::vector<std::string> rows;
  auto grab = [&] { rows.push_back(ui.Screen().RowText(3).substr(2, 10)); };
  ui.host.Then(grab).Click(11, 3).Then(grab).Click(8, 3).Then(grab);
  ui.host.MouseDown(5, 3).MouseMove(11, 3).MouseUp(11, 3).Then(grab).Esc();  // the thumb
  ui.Desk().ExecView(d);
  std::vector<std::string> want = {
      "\x11\xFE\xB1\xB1\xB1\xB1\xB1\xB1\xB1\x10",  // 0
      "\x11\xFE\xB1\xB1\xB1\xB1\xB1\xB1\xB1\x10",  // 1: the thumb moves every 2 steps
      "\x11\xB1\xB1\xFE\xB1\xB1\xB1\xB1\xB1\x10",  // 5: a page to the right
      "\x11\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xFE\x10",  // dragged to the end: 16
  };
  EXPECT_EQ(rows, want);
  EXPECT_EQ(bar->Value(), 16);
}

TEST(Group, AFramedViewGetsASingleLineFrameBrightWhileFocused) {
  Ui ui;
  Dialog d(Rect(0, 0, 30, 9), "");
  auto view = std::make_unique<View>(Rect(3, 2, 7, 4));
  view->options |= ofSelectable | ofFramed;
  auto* a = d.Insert(std::move(view));
  d.Insert(std::make_unique<Label>(Rect(3, 1, 6, 2), "~A~b", a));
  auto* b = d.Insert(std::make_unique<InputLine>(Rect(3, 6, 10, 7), 5));
  (void)b;
  std::string focused, passive;
  ui.host.Then([&] { focused = Snapshot(ui.Screen(), 2, 5); }).Tab();
  ui.host.Then([&] { passive = Snapshot(ui.Screen(), 2, 5); }).Esc();
  ui.Desk().ExecView(d);
  // The label drawn after the view covers part of the frame's top edge.
  EXPECT_EQ(focused,
            "|║ ┌ Ab─┐                     ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "|║ │    │                     ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "|║ │    │                     ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "|║ └────┘                     ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "a=7F b=70 c=7E d=08 e=71 \n"
            "|abaacaaabbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n"
            "|ababbbbabbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n"
            "|ababbbbabbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n"
            "|abaaaaaabbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n");
  EXPECT_EQ(passive.substr(passive.find("a=")),
            "a=7F b=70 c=7E d=08 e=71 \n"
            "|abbbcbbbbbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n"
            "|abbbbbbbbbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n"
            "|abbbbbbbbbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n"
            "|abbbbbbbbbbbbbbbbbbbbbbbbbbbbaddeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|\n")
      << "with the focus on the input line only the dialog's frame is bright";
}

// ---------------------------------------------------------------------------------------------

// A view with a colour map of its own, inside a group with a map, inside a dialog.
class Mapped : public View {
 public:
  Mapped(const Rect& r, std::string map) : View(r), map_(std::move(map)) {}
  ColourMap GetPalette() const override { return map_; }

 private:
  std::string map_;
};

class MappedGroup : public Group {
 public:
  MappedGroup(const Rect& r, std::string map) : Group(r), map_(std::move(map)) {}
  ColourMap GetPalette() const override { return map_; }

 private:
  std::string map_;
};

TEST(ColourMap, IndexesMapThroughEveryOwnerToTheApplication) {
  Ui ui;
  Dialog d(Rect(0, 0, 40, 12), "");
  auto* g = d.Insert(std::make_unique<MappedGroup>(Rect(1, 1, 20, 5), "\x10\x10\x11\x12"));
  auto* v = g->Insert(std::make_unique<Mapped>(Rect(0, 0, 5, 1), "\x04\x03"));
  auto* plain = d.Insert(std::make_unique<View>(Rect(1, 6, 5, 7)));
  auto* input = d.Insert(std::make_unique<InputLine>(Rect(1, 8, 10, 9), 5));
  ui.Desk().Insert(d);
  std::string pal = Application::DefaultPalette();
  auto appEntry = [&](int dialogEntry) {
    return static_cast<uint8_t>(pal[app::DialogFirst + dialogEntry - 2]);
  };
  EXPECT_EQ(v->GetColour(1), appEntry(dlg::InputArrows));    // 1 -> 4 -> 18
  EXPECT_EQ(v->GetColour(2), appEntry(dlg::InputSelected));  // 2 -> 3 -> 17
  EXPECT_EQ(v->GetColour(3), kErrorAttr) << "outside the view's map";
  EXPECT_EQ(g->GetColour(5), kErrorAttr) << "outside the group's map";
  EXPECT_EQ(plain->GetColour(1), appEntry(dlg::FramePassive)) << "a plain view passes on";
  EXPECT_EQ(input->GetColour(3), appEntry(dlg::InputSelected));
  EXPECT_EQ(d.GetColour(30), kErrorAttr);
  EXPECT_EQ(plain->GetColour(1), 0x70);
  ui.app.SetPalette(std::string(11 + dlg::kCount, '\x4E'));
  EXPECT_EQ(plain->GetColour(1), 0x4E) << "the application's map holds the attributes";
  ui.Desk().Remove(&d);
}

TEST(Broadcast, ReachesEveryChildInOrderWithItsInformationField) {
  struct Listener : public View {
    Listener(const Rect& r, std::vector<std::string>& log, std::string name, bool consume)
        : View(r), log_(log), name_(std::move(name)), consume_(consume) {
      eventMask |= evBroadcast;
    }
    void HandleEvent(Event& e) override {
      if (e.what != evBroadcast) return;
      log_.push_back(name_ + ":" + std::to_string(e.command) + ":" + std::to_string(e.InfoByte()));
      if (consume_) ClearEvent(e);
    }
    std::vector<std::string>& log_;
    std::string name_;
    bool consume_;
  };
  Ui ui;
  std::vector<std::string> log;
  Dialog d(Rect(0, 0, 40, 12), "");
  d.Insert(std::make_unique<Listener>(Rect(0, 0, 1, 1), log, "a", false));
  auto* deaf = d.Insert(std::make_unique<Listener>(Rect(0, 0, 1, 1), log, "deaf", true));
  deaf->eventMask = evKeyDown;
  auto* b = d.Insert(std::make_unique<Listener>(Rect(0, 0, 1, 1), log, "b", true));
  d.Insert(std::make_unique<Listener>(Rect(0, 0, 1, 1), log, "c", false));
  ui.Desk().Insert(d);
  // Sent to the desktop: it reaches the dialog and its children.
  EXPECT_EQ(Message(&ui.Desk(), evBroadcast, 73, std::uintptr_t{0x1E}), b);
  std::vector<std::string> want = {"a:73:30", "b:73:30"};
  EXPECT_EQ(log, want);
  int colour = 5;
  struct PtrListener : public View {
    explicit PtrListener(const Rect& r) : View(r) { eventMask |= evBroadcast; }
    void HandleEvent(Event& e) override {
      if (e.IsBroadcast(71)) got = e.InfoPtr<int>();
    }
    int* got = nullptr;
  };
  auto* p = d.Insert(std::make_unique<PtrListener>(Rect(0, 0, 1, 1)));
  log.clear();
  b->consume_ = false;
  EXPECT_EQ(Message(&d, evBroadcast, 71, &colour), nullptr) << "nobody cleared it";
  EXPECT_EQ(p->got, &colour);
  ui.Desk().Remove(&d);
}

}  // namespace
}  // namespace qb::ui::test
