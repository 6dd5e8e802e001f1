// Mouse press, move, release and auto-repeat; null events and blocking waits.
#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "tests/ui/ui_test_util.h"

namespace qb::ui::test {
namespace {

// A dialog at the desktop's top left (screen row 1) with two spin fields and OK.
struct SpinDialog {
  RecordingDialog d{Rect(0, 0, 52, 9), "LOG-File"};
  SpinField* a;
  SpinField* b;
  SpinDialog() {
    a = d.Insert(std::make_unique<SpinField>(Rect(28, 3, 40, 4), 0, 1000, 5));
    b = d.Insert(std::make_unique<SpinField>(Rect(28, 5, 40, 6), 0, 1000, 5));
    d.Insert(std::make_unique<Button>(Rect(10, 6, 21, 8), "O~k~", cm::OK, bfDefault));
  }
  // Screen cells of a field's arrows (row is the field's dialog row).
  static int Row(int dialogRow) { return 1 + dialogRow; }
  static constexpr int kLeft = 29, kRight = 38;
};

TEST(Mouse, FirstClickOnAnUnfocusedFieldOnlyFocusesIt) {
  Ui ui;
  SpinDialog s;
  ui.host.Click(SpinDialog::kRight, SpinDialog::Row(5)).Then([&] {
    EXPECT_EQ(s.d.Current(), s.b);
    EXPECT_EQ(s.b->value, 5);
  });
  ui.host.Click(SpinDialog::kRight, SpinDialog::Row(5))
      .Click(SpinDialog::kLeft - 1, SpinDialog::Row(5));
  ui.host.Click(SpinDialog::kLeft, SpinDialog::Row(5)).Esc();
  ui.Desk().ExecView(s.d);
  EXPECT_EQ(s.b->value, 4) << "one step up, two down (column 28 is the field's column 0)";
  EXPECT_EQ(s.a->value, 5);
}

TEST(Mouse, RightButtonOrBothButtonsDoNotStep) {
  Ui ui;
  SpinDialog s;
  ui.host.MouseDown(SpinDialog::kRight, SpinDialog::Row(3), 2)
      .MouseUp(SpinDialog::kRight, SpinDialog::Row(3));
  ui.host.MouseDown(SpinDialog::kRight, SpinDialog::Row(3), 3)
      .MouseUp(SpinDialog::kRight, SpinDialog::Row(3));
  ui.host.Esc();
  ui.Desk().ExecView(s.d);
  EXPECT_EQ(s.a->value, 5);
}

TEST(Mouse, HoldingTheButtonRepeatsAtTheAutoRepeatRate) {
  struct Case {
    uint32_t holdMs;
    int steps;
  } cases[] = {{0, 1}, {399, 1}, {400, 1}, {401, 2}, {500, 2}, {1000, 7}, {1050, 8}};
  // (At the end of a hold the release is read before a repeat that falls due at that moment.)
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.holdMs << " ms");
    Ui ui;
    SpinDialog s;
    int x = SpinDialog::kRight, y = SpinDialog::Row(3);
    ui.host.MouseDown(x, y).Pause(c.holdMs).MouseUp(x, y).Pause(1000).Esc();
    ui.Desk().ExecView(s.d);
    EXPECT_EQ(s.a->value, 5 + c.steps);
    for (uint32_t w : ui.host.Waits()) EXPECT_GT(w, 0u) << "the loop never waits for 0 ms";
  }
}

TEST(Mouse, AutoRepeatStopsWhenTheMouseLeavesTheArrowAndOnRelease) {
  Ui ui;
  SpinDialog s;
  int y = SpinDialog::Row(3);
  // Held on the right arrow for 450 ms (press + one repeat), moved to the number for 300 ms,
  // back on the left arrow for 250 ms (two repeats), then released.
  ui.host.MouseDown(SpinDialog::kRight, y).Pause(450).MouseMove(33, y).Pause(300);
  ui.host.MouseMove(SpinDialog::kLeft, y).Pause(250).MouseUp(SpinDialog::kLeft, y).Pause(500);
  ui.host.Esc();
  ui.Desk().ExecView(s.d);
  EXPECT_EQ(s.a->value, 5 + 2 - 2);
}

TEST(Mouse, AutoRepeatRunsOnTheGivenClock) {
  FakeClock clock;
  ScriptHost host(&clock);
  Application app(host);
  app.InitViews();
  app.SetRepeatTiming(200, 50);
  SpinDialog s;
  int x = SpinDialog::kRight, y = SpinDialog::Row(3);
  uint64_t start = clock.MonotonicMs();
  host.MouseDown(x, y).Pause(300).MouseUp(x, y).Esc();
  app.GetDesktop()->ExecView(s.d);
  EXPECT_EQ(s.a->value, 5 + 1 + 2);  // press, then 200 and 250; the release comes at 300
  EXPECT_EQ(clock.MonotonicMs() - start, 300u);
}

TEST(Mouse, PressOnAButtonAndReleaseOutsideDoesNotPressIt) {
  Ui ui;
  SpinDialog s;
  // OK's face spans dialog columns 10-19 of row 6: screen row 7.
  ui.host.MouseDown(12, 7).MouseMove(30, 7).MouseUp(30, 7);
  ui.host.MouseDown(12, 7).MouseMove(30, 7).MouseMove(13, 7).MouseUp(13, 7);
  EXPECT_EQ(ui.Desk().ExecView(s.d), cm::OK);
  EXPECT_EQ(s.d.commands, std::vector<uint16_t>{cm::OK});
}

TEST(Mouse, ButtonShowsPressedWhileHeld) {
  Ui ui;
  SpinDialog s;
  std::string up, held;
  auto grab = [&](std::string& out) {
    return
        [&] { out = qbt::SnapshotText(ui.Screen(), 7, 8) + qbt::SnapshotAttrs(ui.Screen(), 7, 8); };
  };
  ui.host.Then(grab(up)).MouseDown(12, 7).Then(grab(held)).MouseUp(40, 7).Esc();
  ui.Desk().ExecView(s.d);
  // Pressed (and focused by the click), the face moves one column right and its shadow goes.
  EXPECT_EQ(up,
            "|║             Ok    ▄                              ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "|║          ▀▀▀▀▀▀▀▀▀▀                              ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "a=7F b=70 c=2B d=2E e=08 f=71 \n"
            "|abbbbbbbbbcccccdccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbaeeffffffffffffffffffffffffff|\n"
            "|abbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbaeeffffffffffffffffffffffffff|\n");
  EXPECT_EQ(held,
            "|║              Ok                                  ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "|║                                                  ║░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
            "a=7F b=70 c=2F d=2E e=08 f=71 \n"
            "|abbbbbbbbbbcccccdccccbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbaeeffffffffffffffffffffffffff|\n"
            "|abbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbaeeffffffffffffffffffffffffff|\n");
}

TEST(Mouse, DraggingTheTopEdgeMovesTheDialogInsideTheDesktop) {
  Ui ui;
  SpinDialog s;
  ui.host.MouseDown(20, 1).MouseMove(25, 4).Then([&] { EXPECT_EQ(s.d.Origin(), (Point{5, 3})); });
  ui.host.MouseMove(0, 0).MouseUp(0, 0).Then([&] { EXPECT_EQ(s.d.Origin(), (Point{0, 0})); });
  ui.host.MouseDown(20, 1).MouseMove(200, 100).MouseUp(200, 100).Esc();
  ui.Desk().ExecView(s.d);
  EXPECT_EQ(s.d.Origin(), (Point{80 - 52, 23 - 9}));
}

// An application that counts its idle calls.
class IdleApp : public Application {
 public:
  using Application::Application;
  void Idle() override { ++idles; }
  int idles = 0;
};

TEST(Idle, OneNullEventEachTimeTheInputRunsDry) {
  ScriptHost host;
  IdleApp app(host);
  app.InitViews();
  RecordingDialog d(Rect(0, 0, 30, 8), "X");
  d.Insert(std::make_unique<InputLine>(Rect(2, 2, 20, 3), 10));
  host.Text("ab").Pause(5000).Text("c").Pause(10).Esc();
  app.GetDesktop()->ExecView(d);
  // Dry after "ab" (before the pause) and after "c".
  EXPECT_EQ(d.nullEvents, 2);
  EXPECT_EQ(app.idles, 2) << "the Cancel command ended the dialog before the input ran dry";
}

TEST(Idle, AnIdleIntervalGivesNullEventsAtThatRate) {
  ScriptHost host;
  IdleApp app(host);
  app.InitViews();
  app.SetIdleInterval(100);
  RecordingDialog d(Rect(0, 0, 30, 8), "X");
  host.Char('a').Pause(1000).Esc();
  app.GetDesktop()->ExecView(d);
  // Dry after 'a', then every 100 ms up to 900; at 1000 the Esc is read first.
  EXPECT_EQ(d.nullEvents, 1 + 9);
}

TEST(Idle, WithNothingToDoTheLoopBlocksInLongWaits) {
  ScriptHost host;
  Application app(host);
  app.InitViews();
  Dialog d(Rect(0, 0, 30, 8), "X");
  host.Char('a').Pause(150000).Esc();
  app.GetDesktop()->ExecView(d);
  std::vector<uint32_t> want = {60000, 60000, 60000};
  EXPECT_EQ(host.Waits(), want);
}

TEST(Idle, ConsoleHostWaitsThroughTheClockOnTheConsoleInput) {
  FakeConsole console;
  FakeClock clock;
  ConsoleHost host(console, clock);
  Application app(host);
  app.InitViews();
  console.PushText("x");
  console.PushChar(kb::Esc);
  Dialog d(Rect(0, 0, 30, 8), "X");
  EXPECT_EQ(app.GetDesktop()->ExecView(d), cm::Cancel);
  EXPECT_EQ(clock.Waits(), 0) << "input was waiting all along";
  EXPECT_GT(console.Presents(), 0u);
  EXPECT_EQ(qbt::SnapshotText(console.Screen(), 1, 1).substr(0, 4), "|╔");
}

TEST(Idle, AConsoleWithoutInputClosesTheInput) {
  FakeConsole console;  // no input descriptor: once its queue is empty nothing can arrive
  FakeClock clock;
  ConsoleHost host(console, clock);
  Application app(host);
  app.InitViews();
  console.PushText("ab");
  RecordingDialog d(Rect(0, 0, 30, 8), "X");
  EXPECT_EQ(app.GetDesktop()->ExecView(d), cm::Cancel);
  EXPECT_TRUE(app.InputClosed());
  EXPECT_EQ(clock.Waits(), 0);
  EXPECT_EQ(console.Queued(), 0u);
}

}  // namespace
}  // namespace qb::ui::test
