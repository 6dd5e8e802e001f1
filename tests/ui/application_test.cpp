// The application: screen layout, menu bar (F10, Alt + letter, mouse, item keys), status
// line, shadows and the main loop.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_util.h"

namespace qb::ui::test {
namespace {

constexpr uint16_t kExit = 101, kTimeouts = 106, kLogFile = 107, kColours = 108, kLanguages = 110;

// An application with SETUP's menu that records the commands it receives and quits on kExit.
class MenuApp : public Application {
 public:
  // A class derived from this one passes init = false and calls InitViews() itself, so that
  // its own Make operations are used.
  explicit MenuApp(Host& h, bool init = true) : Application(h) {
    if (init) InitViews();
    SetShadowAttr(0x07);
  }
  std::unique_ptr<MenuBar> MakeMenuBar(const Rect& r) override {
    return std::make_unique<MenuBar>(
        r, std::vector<MenuItem>{MenuItem::Sub(
               "~S~etup",
               {MenuItem::Item("~L~OG-File", kLogFile), MenuItem::Item("~T~imeout", kTimeouts),
                MenuItem::Separator(), MenuItem::Item("~F~arbe", kColours), MenuItem::Separator(),
                MenuItem::Item("~S~prachen", kLanguages), MenuItem::Separator(),
                MenuItem::Item("B~e~enden", kExit, AltKey('X'), "Alt-X")})});
  }
  void HandleEvent(Event& e) override {
    Application::HandleEvent(e);
    if (e.what == evCommand) {
      commands.push_back(e.command);
      if (e.command == kExit) PutEvent(Event::Command(cm::Quit));
      ClearEvent(e);
    }
  }
  std::vector<uint16_t> commands;
};

TEST(Application, LayoutMenuBarDesktopStatusLine) {
  ScriptHost host;
  MenuApp app(host);
  EXPECT_EQ(app.GetMenuBar()->Bounds(), Rect(0, 0, 80, 1));
  EXPECT_EQ(app.GetDesktop()->Bounds(), Rect(0, 1, 80, 24));
  EXPECT_EQ(app.GetDesktop()->Size(), (Point{80, 23}));
  EXPECT_EQ(app.GetStatusLine()->Bounds(), Rect(0, 24, 80, 25));
  app.Redraw();
  ExpectGolden("app_idle.txt", Snapshot(host.Screen()));
}

TEST(Application, MenuCommands) {
  struct Case {
    const char* name;
    std::function<void(ScriptHost&)> script;
    std::vector<uint16_t> commands;
  } cases[] = {
      {"F10, Enter takes the first item",
       [](ScriptHost& h) { h.Scan(scan::F10).Enter(); },
       {kLogFile}},
      {"F10, Down skips nothing to Timeout",
       [](ScriptHost& h) { h.Scan(scan::F10).Scan(scan::Down).Enter(); },
       {kTimeouts}},
      {"Down skips separators",
       [](ScriptHost& h) { h.Scan(scan::F10).Scan(scan::Down).Scan(scan::Down).Enter(); },
       {kColours}},
      {"Up wraps to the last item",
       [](ScriptHost& h) { h.Scan(scan::F10).Scan(scan::Up).Enter(); },
       {kExit}},
      {"Alt-S opens, a marked letter chooses",
       [](ScriptHost& h) { h.Alt('S').Char('f'); },
       {kColours}},
      {"Alt + marked letter in the open menu",
       [](ScriptHost& h) { h.Alt('S').Alt('T'); },
       {kTimeouts}},
      {"Alt-S inside the open menu does not choose Sprachen",
       [](ScriptHost& h) { h.Alt('S').Alt('S').Char('s'); },
       {kLanguages}},
      {"Esc closes without a command", [](ScriptHost& h) { h.Scan(scan::F10).Esc(); }, {}},
      {"Alt-X with the menu closed", [](ScriptHost& h) { h.Alt('X'); }, {kExit}},
      {"Alt-X with the menu open", [](ScriptHost& h) { h.Scan(scan::F10).Alt('X'); }, {kExit}},
      // The box: LOG-File on row 2, Timeout 3, a separator on 4, Farbe 5.
      {"a click on the entry, then on an item",
       [](ScriptHost& h) { h.Click(3, 0).Click(5, 3); },
       {kTimeouts}},
      {"press on the entry, drag down, release on an item",
       [](ScriptHost& h) { h.MouseDown(3, 0).MouseMove(4, 2).MouseMove(4, 5).MouseUp(4, 5); },
       {kColours}},
      {"a click outside closes the menu", [](ScriptHost& h) { h.Click(3, 0).Click(60, 20); }, {}},
      {"a click on a separator does nothing",
       [](ScriptHost& h) { h.Click(3, 0).Scan(scan::Down).Click(5, 4).Enter(); },
       {kTimeouts}},
      {"a second click on the open entry closes it",
       [](ScriptHost& h) { h.Click(3, 0).Click(3, 0); },
       {}},
      {"letters of other keys do nothing", [](ScriptHost& h) { h.Char('t').Alt('Q'); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptHost host;
    MenuApp app(host);
    c.script(host);
    app.Run();
    EXPECT_EQ(app.commands, c.commands);
    EXPECT_EQ(host.Remaining(), 0u);
    EXPECT_FALSE(app.GetMenuBar()->IsOpen());
  }
}

TEST(Application, OpenMenuSnapshotWithShadow07) {
  ScriptHost host;
  MenuApp app(host);
  std::string snap;
  host.Scan(scan::F10).Scan(scan::Down).Then([&] { snap = Snapshot(host.Screen(), 0, 12); });
  host.Esc();
  app.Run();
  ExpectGolden("menu_open.txt", snap);
}

TEST(Application, DialogWindowsCastTheirShadowInTheShadowAttribute) {
  ScriptHost host;
  MenuApp app(host);
  Dialog d(Rect(0, 0, 20, 5), "T");
  d.options |= ofCentered;
  host.Then([&] {
    Point o = d.MakeGlobal({0, 0});  // (30, 10)
    EXPECT_EQ(o, (Point{30, 10}));
    EXPECT_EQ(host.Screen().Attr(50, 11), 0x07);
    EXPECT_EQ(host.Screen().Attr(51, 15), 0x07);
    EXPECT_EQ(host.Screen().Attr(32, 15), 0x07);
    EXPECT_EQ(host.Screen().Attr(31, 15), 0x71) << "the shadow starts two columns in";
    EXPECT_EQ(host.Screen().Attr(50, 10), 0x71) << "and one row down";
    EXPECT_EQ(host.Screen().Char(50, 11), Desktop::kPattern) << "characters stay";
  });
  host.Esc();
  EXPECT_EQ(app.GetDesktop()->ExecView(d), cm::Cancel);
}

TEST(Application, AMenuCommandRunsADialogAndTheLoopContinues) {
  class DialogApp : public MenuApp {
   public:
    using MenuApp::MenuApp;
    void HandleEvent(Event& e) override {
      if (e.IsCommand(kLogFile)) {
        Dialog d(Rect(0, 0, 30, 7), "LOG-File");
        d.options |= ofCentered;
        d.Insert(std::make_unique<Button>(Rect(10, 4, 20, 6), "O~k~", cm::OK, bfDefault));
        results.push_back(GetDesktop()->ExecView(d));
      }
      MenuApp::HandleEvent(e);
    }
    std::vector<uint16_t> results;
  };
  ScriptHost host;
  DialogApp app(host);
  host.Alt('S').Char('l').Enter();        // OK
  host.Scan(scan::F10).Enter().Alt('X');  // Alt-X inside the dialog does nothing
  host.Esc().Alt('X');
  app.Run();
  EXPECT_EQ(app.results, (std::vector<uint16_t>{cm::OK, cm::Cancel}));
  EXPECT_EQ(app.commands, (std::vector<uint16_t>{kLogFile, kLogFile, kExit}));
}

TEST(Application, StatusLineItemKeysComeBeforeTheModalView) {
  class StatusApp : public MenuApp {
   public:
    explicit StatusApp(Host& h) : MenuApp(h, false) { InitViews(); }
    std::unique_ptr<StatusLine> MakeStatusLine(const Rect& r) override {
      return std::make_unique<StatusLine>(
          r, std::vector<StatusItem>{{"~F1~ Hilfe", {0, scan::F1}, 55}});
    }
  };
  ScriptHost host;
  StatusApp app(host);
  RecordingDialog d(Rect(0, 0, 30, 7), "X");
  host.Scan(scan::F1).Click(2, 24).Esc();
  app.GetDesktop()->ExecView(d);
  EXPECT_EQ(d.commands, (std::vector<uint16_t>{55, 55, cm::Cancel}));
}

TEST(Application, DestroyingItClearsTheScreenAndShowsTheCursor) {
  ScriptHost host;
  {
    MenuApp app(host);
    app.Redraw();
    EXPECT_EQ(host.Screen().Char(5, 5), Desktop::kPattern);
  }
  EXPECT_EQ(host.Screen().Char(5, 5), ' ');
  EXPECT_EQ(host.Screen().Attr(5, 5), 0x07);
  EXPECT_TRUE(host.Screen().CursorVisible());
}

}  // namespace
}  // namespace qb::ui::test
