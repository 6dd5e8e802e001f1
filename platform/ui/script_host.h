// A host for tests: an in-memory screen and a queue of scripted input. Keys and mouse events
// arrive in order; Pause(ms) lets that much time pass with nothing arriving (the framework's
// waits consume it, so auto-repeat and idle events happen on it); Then(fn) runs fn when the
// framework next asks for input, right after it has repainted, so fn sees the screen as the
// user would. When the queue is empty, Wait() reports that no input will ever come: every
// modal loop then ends with Cancel.
//
// Time is the host's own (milliseconds from 1,000,000) unless a clock is given, in which case
// NowMs() reads clock->MonotonicMs() and a pause advances it through clock->WaitReadable()
// (a fake clock moves on by the time asked for).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

namespace qb::ui {

class ScriptHost : public Host {
 public:
  explicit ScriptHost(Clock* clock = nullptr) : clock_(clock) {}

  CellScreen& Screen() override { return screen_; }
  void Present() override { ++presents_; }
  [[nodiscard]] std::optional<InputEvent> Poll() override;
  [[nodiscard]] bool Wait(uint32_t ms) override;
  [[nodiscard]] uint64_t NowMs() override;

  ScriptHost& Key(PcKey k);
  ScriptHost& Char(uint8_t ch) { return Key({ch, 0}); }
  ScriptHost& Scan(uint8_t sc) { return Key({0, sc}); }
  ScriptHost& Text(std::string_view cp437);  // one key per byte
  ScriptHost& Alt(char letter) { return Key(AltKey(letter)); }
  ScriptHost& Enter() { return Key({kb::Enter, 28}); }
  ScriptHost& Tab() { return Key({kb::Tab, 15}); }
  ScriptHost& ShiftTab() { return Key({0, scan::ShiftTab}); }
  ScriptHost& Esc() { return Key({kb::Esc, 1}); }
  ScriptHost& MouseDown(int col, int row, uint8_t buttons = 1);
  ScriptHost& MouseUp(int col, int row, uint8_t buttonsLeft = 0);  // buttons still held
  ScriptHost& MouseMove(int col, int row, uint8_t buttons = 1);    // buttons held
  ScriptHost& Click(int col, int row) { return MouseDown(col, row).MouseUp(col, row); }
  ScriptHost& Pause(uint32_t ms);
  ScriptHost& Then(std::function<void()> fn);

  [[nodiscard]] size_t Remaining() const { return steps_.size(); }
  [[nodiscard]] unsigned Presents() const { return presents_; }
  // Every Wait() the framework made, with the time it asked for.
  const std::vector<uint32_t>& Waits() const { return waits_; }

 private:
  struct Step {
    enum Kind { kInput, kPause, kCall } kind;
    InputEvent in;
    uint32_t ms = 0;
    std::function<void()> fn;
  };
  void Advance(uint32_t ms);

  CellScreen screen_;
  Clock* clock_;
  uint64_t now_ = 1000000;
  std::deque<Step> steps_;
  bool pauseStarted_ = false;
  uint64_t pauseEnd_ = 0;
  unsigned presents_ = 0;
  std::vector<uint32_t> waits_;
};

}  // namespace qb::ui
