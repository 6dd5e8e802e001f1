// The screen output layer: every drawing step of the door's screens goes to the caller first
// (through the terminal codes of the caller's emulation) and is then done on the local
// screen, so the local screen mirrors what the caller sees. Without a caller (local
// operation, or the port was not opened) only the local half runs.
//
// The SysOp status rows and prepared screen files do not go through this layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/cellscreen.h"
#include "door/screens/text.h"
#include "door/term/port.h"
#include "door/term/terminal.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace qb {

class Output {
 public:
  // Every argument must outlive the layer. `console` (may be null) is the console whose
  // screen `screen` is: TypeText shows each character on it before waiting.
  Output(Port& port, Terminal& terminal, CellScreen& screen, Clock& clock,
         Console* console = nullptr)
      : port_(port), terminal_(terminal), screen_(screen), clock_(clock), console_(console) {}

  // The colours of the last SetColours; 0 at start.
  [[nodiscard]] uint8_t CurrentForeground() const { return foreground_; }
  [[nodiscard]] uint8_t CurrentBackground() const { return background_; }

  // Note the argument order: background first. Locally a foreground above 15 becomes its low
  // four bits plus blink, and only the low three bits of the background count.
  void SetColours(uint8_t background, uint8_t foreground);
  // 1-based. The caller always gets the move (nothing in plain mode); the local cursor moves
  // only in ANSI and AVATAR mode, and not at all to a position outside the screen.
  void MoveCursor(uint8_t column, uint8_t row);
  // At most 255 characters are taken. Locally the text is written in the colours of the last
  // SetColours, whatever other code has set since.
  void WriteText(std::string_view text);
  // Clears the caller's screen and all 25 local rows in the current local attribute; the
  // local text window becomes the whole screen and the cursor goes to its top left.
  void ClearScreen();
  // Each character on its own to both outputs, the local screen shown on the console, then
  // a wait of 30 ms on the clock: the SysOp sees the text typed as the caller does.
  void TypeText(std::string_view text);

  static constexpr uint32_t kTypeDelayMs = 30;

  CellScreen& Screen() { return screen_; }
  Terminal& Term() { return terminal_; }
  Port& GetPort() { return port_; }
  Clock& GetClock() { return clock_; }

 private:
  [[nodiscard]] bool Remote() const { return port_.RemoteActive(); }

  Port& port_;
  Terminal& terminal_;
  CellScreen& screen_;
  Clock& clock_;
  Console* console_;
  uint8_t foreground_ = 0;
  uint8_t background_ = 0;
};

}  // namespace qb
