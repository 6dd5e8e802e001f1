// A console for tests: the screen in memory and a queue of scripted keys and mouse events.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace qb {

class FakeConsole : public Console {
 public:
  CellScreen& Screen() override { return screen_; }
  void Present() override { ++presents_; }
  [[nodiscard]] bool KeyWaiting() override { return queue_.HasKey(); }
  [[nodiscard]] std::optional<PcKey> ReadKey() override { return queue_.TakeKey(); }
  [[nodiscard]] std::optional<InputEvent> ReadEvent() override { return queue_.TakeEvent(); }
  [[nodiscard]] int InputFd() override { return -1; }
  void Restore() override { ++restores_; }

  void PushKey(PcKey k) { queue_.PushKey(k); }
  // A character key (CP437 byte).
  void PushChar(uint8_t ch) { queue_.PushKey(PcKey{ch, 0}); }
  // An extended key: 0 and the scan code.
  void PushScan(uint8_t scan) { queue_.PushKey(PcKey{0, scan}); }
  // Every byte of a CP437 text as a character key.
  void PushText(std::string_view cp437);
  void PushMouse(const MouseEvent& m) { queue_.PushMouse(m); }
  void PushEvent(const InputEvent& e) { queue_.Push(e); }

  // Events not yet read.
  [[nodiscard]] size_t Queued() const { return queue_.Size(); }
  // Calls of Present() and Restore() so far.
  [[nodiscard]] unsigned Presents() const { return presents_; }
  [[nodiscard]] unsigned Restores() const { return restores_; }

 private:
  CellScreen screen_;
  EventQueue queue_;
  unsigned presents_ = 0;
  unsigned restores_ = 0;
};

}  // namespace qb
