// The console without a terminal: the screen lives in memory only and no key ever arrives.
#pragma once

#include "platform/console.h"

namespace qb {

class HeadlessConsole : public Console {
 public:
  CellScreen& Screen() override { return screen_; }
  void Present() override {}
  bool KeyWaiting() override { return false; }
  std::optional<PcKey> ReadKey() override { return std::nullopt; }
  std::optional<InputEvent> ReadEvent() override { return std::nullopt; }
  int InputFd() override { return -1; }

 private:
  CellScreen screen_;
};

}  // namespace qb
