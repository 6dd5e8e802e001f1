// The local screen and keyboard on the terminal the program runs in (ncurses).
//
// Present() shows the CellScreen (on a terminal smaller than 80x25, a message saying so
// instead): every CP437 byte as its Unicode glyph (00h-1Fh and 7Fh included), the 16 PC
// foreground colours on the 8 backgrounds (16 terminal colours when the terminal has them,
// otherwise 8 with bold for the bright ones), blink, the cursor where the PC's is, shown or
// hidden as the screen says, and a beep for every new BEL. Only the cells that changed since
// the last Present() are written. Output is UTF-8 whatever the locale of the environment
// says.
//
// Input is raw (no echo, no signals from Ctrl-C, no flow control); the bytes go through a
// KeyDecoder. Mouse reporting is switched on only when the options ask for it.
//
// Restore() and the destructor put the terminal back (endwin, mouse reporting off) and
// leave the last screen readable on it: written again into the normal screen when the
// terminal used its alternate screen, the cursor on the line below it. exit() without the
// destructor and the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) put the
// terminal back too (without the last screen), and then go on to the handler that was there
// before.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/linux/open_console.h"

namespace qb {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on options.inFd/outFd. nullptr, with the reason in *error, when
  // it cannot (not a terminal, unknown TERM, no cursor addressing). Only one TerminalConsole
  // may be open at a time.
  [[nodiscard]] static std::unique_ptr<TerminalConsole> Open(const ConsoleOptions& options,
                                                             std::string* error);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  CellScreen& Screen() override { return screen_; }
  // Cheap when nothing changed; also catches up with a resized terminal.
  void Present() override;
  [[nodiscard]] bool KeyWaiting() override;
  [[nodiscard]] std::optional<PcKey> ReadKey() override;
  [[nodiscard]] std::optional<InputEvent> ReadEvent() override;
  // Readable when the terminal has input or has been resized (the next KeyWaiting,
  // ReadKey or ReadEvent then shows the screen at the new size); -1 once the terminal's
  // input has reached its end (hang-up).
  [[nodiscard]] int InputFd() override;
  [[nodiscard]] uint32_t PendingMs() override;
  void Restore() override;

  // Foreground colours in use: 16, 8 (bright ones as bold) or 0 (no colour support).
  [[nodiscard]] int Colours() const;

  struct Impl;

 private:
  explicit TerminalConsole(std::unique_ptr<Impl> impl);
  void Pump();

  CellScreen screen_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb
