// The console without a terminal: the screen lives in memory only and no key ever arrives.
#pragma once

#include "platform/console.h"

namespace qb {

class HeadlessConsole : public Console {
 public:
  CellScreen& Screen() override { return screen_; }
  void Present() override {}
  [[nodiscard]] bool KeyWaiting() override { return false; }
  [[nodiscard]] std::optional<PcKey> ReadKey() override { return std::nullopt; }
  [[nodiscard]] std::optional<InputEvent> ReadEvent() override { return std::nullopt; }
  [[nodiscard]] int InputFd() override { return -1; }

 private:
  CellScreen screen_;
};

}  // namespace qb
