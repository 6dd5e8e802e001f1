// Shared helpers of the framework tests: a fixture application on a scripted host, a spin
// field like the ones SETUP builds on the framework, and golden screen files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/script_host.h"
#include "platform/ui/ui.h"
#include "support/dump.h"
#include "support/golden.h"

namespace qb::ui::test {

struct Ui {
  ScriptHost host;
  Application app{host};
  Ui() { app.InitViews(); }
  Desktop& Desk() { return *app.GetDesktop(); }
  CellScreen& Screen() { return host.Screen(); }
};

// A one-line number field with an arrow at each end, stepped by Left/Right and by the mouse
// on its arrows (press and auto-repeat, left button only); Enter moves the focus on.
class SpinField : public Group {
 public:
  SpinField(const Rect& r, int mn, int mx, int v) : Group(r), min(mn), max(mx), value(v) {
    options |= ofSelectable;
  }
  ColourMap GetPalette() const override { return InputLine::kMap; }
  void Draw() override {
    int w = Size().x;
    std::string t = std::to_string(value) + " ";
    while (static_cast<int>(t.size()) < w - 6) t.insert(t.begin(), ' ');
    WriteText(3, 0, t, GetColour(1));
    WriteText(0, 0, " \x11 ", GetColour(3));
    WriteText(w - 3, 0, " \x10 ", GetColour(3));
  }
  void HandleEvent(Event& e) override {
    EnterToTab(e);
    Group::HandleEvent(e);
    int w = Size().x;
    int before = value;
    if ((e.what == evMouseDown || e.what == evMouseAuto) && e.buttons == 1) {
      Point p = MakeLocal(e.where);
      if (p.y == 0 && p.x >= 0 && p.x <= 2 && min < value) --value;
      if (p.y == 0 && p.x >= w - 3 && p.x <= w && value < max) ++value;
    } else if (e.IsScan(scan::Left) && min < value) {
      --value;
    } else if (e.IsScan(scan::Right) && value < max) {
      ++value;
    }
    if (value != before) {
      DrawView();
      ClearEvent(e);
    }
  }
  int min, max, value;
};

// A dialog that records the commands it is given.
class RecordingDialog : public Dialog {
 public:
  using Dialog::Dialog;
  void HandleEvent(Event& e) override {
    if (e.what == evCommand) {
      commands.push_back(e.command);
      infos.push_back(e.info);
    }
    if (e.what == evNothing) ++nullEvents;
    Dialog::HandleEvent(e);
  }
  std::vector<uint16_t> commands;
  std::vector<std::uintptr_t> infos;
  int nullEvents = 0;
};

// Compares `actual` with tests/ui/golden/<name> (support/golden.h).
inline void ExpectGolden(const std::string& name, const std::string& actual) {
  qbt::ExpectGoldenFile("ui", name, actual);
}

inline std::string Snapshot(const CellScreen& s, int first = 0, int last = 24) {
  return qbt::SnapshotText(s, first, last) + qbt::SnapshotAttrs(s, first, last);
}

}  // namespace qb::ui::test
