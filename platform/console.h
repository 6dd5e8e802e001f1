// The local console: the PC text screen (a CellScreen) shown on the local terminal, and the
// PC keyboard (and, for SETUP, the mouse) read from it.
//
// Real back ends (platform/linux): TerminalConsole (ncurses) when standard input and
// output are a terminal, HeadlessConsole otherwise or with QBOTE_CONSOLE=none. Tests use
// FakeConsole (platform/fake) with a queue of scripted input.
#pragma once

#include <cstdint>
#include <optional>

#include "common/cellscreen.h"

namespace qb {

// A PC key as the BIOS gives it: a character, or ch = 0 and the scan code of an extended
// key (F1-F10 59-68, Up 72, Down 80, Left 75, Right 77, Home 71, End 79, PgUp 73, PgDn 81,
// Ins 82, Del 83, Alt-X 45, Shift-Tab 15, Alt+letter its scan code).
struct PcKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
  [[nodiscard]] bool extended() const { return ch == 0; }
  bool operator==(const PcKey&) const = default;
};

namespace scan {
constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67,
                  F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                  Down = 80, PgDn = 81, Ins = 82, Del = 83, AltX = 45, ShiftTab = 15;
}

struct MouseEvent {
  enum Kind : uint8_t { Down, Up, Move } kind = Down;
  uint8_t buttons = 0;   // held after the event: bit 0 left, bit 1 right, bit 2 middle
  int col = 0, row = 0;  // 0-based cell
};

struct InputEvent {
  enum Kind : uint8_t { Key, Mouse } kind = Key;
  PcKey key;
  MouseEvent mouse;
};

class Console {
 public:
  virtual ~Console() = default;
  virtual CellScreen& Screen() = 0;
  // Shows the screen's changes on the terminal (nothing when headless). Cheap when nothing
  // changed, so it may be called before every wait.
  virtual void Present() = 0;
  // BIOS video mode: 3 (colour 80x25).
  [[nodiscard]] virtual uint8_t VideoMode() { return 3; }
  // Keyboard: true when a key is waiting; ReadKey takes it (nullopt when none is waiting).
  [[nodiscard]] virtual bool KeyWaiting() = 0;
  [[nodiscard]] virtual std::optional<PcKey> ReadKey() = 0;
  // Keys and mouse events in arrival order (SETUP); nullopt when nothing is waiting.
  [[nodiscard]] virtual std::optional<InputEvent> ReadEvent() = 0;
  // A descriptor that becomes readable when input may be waiting (-1: none to wait on).
  [[nodiscard]] virtual int InputFd() = 0;
  // Milliseconds until a pending lone ESC is decided (0 when none is pending); the caller
  // waits at most this long before asking again.
  [[nodiscard]] virtual uint32_t PendingMs() { return 0; }
  // Puts the terminal back as it was (also done by the destructor).
  virtual void Restore() {}
};

}  // namespace qb
