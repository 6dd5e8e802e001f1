// The caller's terminal codes: the four terminal operations (clear, colours, text, cursor)
// turned into the bytes of the caller's emulation (ANSI, AVATAR, or plain text) and sent
// through the port in one SendText call each.
//
// Colours are the 16 PC text colours (0 black .. 15 white); a foreground may carry 80h for
// blinking. Rows and columns are 1-based.
//
//                 Plain      Ansi                              Avatar
//   TermClear     nothing    ESC [2J ESC [H                    0Ch
//   TermColour    nothing    background code, foreground code, 16h 01h attribute
//                            ESC [5m when blinking             (+ 16h 02h when blinking)
//   TermText      as is      as is                             runs of 4+ compressed
//   TermGoto      nothing    ESC [ row ; col H                 16h 08h row col
//
// The ANSI clear homes the cursor with ESC [H after ESC [2J, because only the DOS driver
// does that on ESC [2J itself, not the VT-family terminals of telnet and ssh clients.
//
// ANSI colour codes: AnsiForegroundCode/AnsiBackgroundCode give ESC "[0;3xm"/ESC "[0;4xm"
// for the dark colours 0-7 and ESC "[1;3xm"/ESC "[1;4xm" for 8-15 (x the ANSI colour digit
// of the PC colour), nothing for other values. TermColour sends a dark foreground without
// its leading reset, as ESC "[3xm", whenever a background code went out just before it:
// that code's own "0;"/"1;" has already set the intensity, and a second reset would wipe
// the background. So red on blue is ESC [0;44m ESC [31m; yellow on blue is ESC [0;44m
// ESC [1;33m. A background of 8-15 is shown as its dark colour 0-7, as the PC screen
// shows it, and its code is that of the dark colour: the table's ESC [1;4xm resets nothing,
// so a dark foreground after it would show bright and an earlier blink would stay. Red on
// light blue is ESC [0;44m ESC [31m, light red on light blue ESC [0;44m ESC [1;31m.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/term/port.h"

namespace qb {

enum class TerminalMode { Plain, Ansi, Avatar };

// The ANSI colour digit (0-7) of a dark PC colour 0-7.
[[nodiscard]] int AnsiColourDigit(uint8_t pcColour);
// Table codes for one colour value (the value without 80h for a foreground); empty for
// values above 15.
[[nodiscard]] std::string AnsiForegroundCode(uint8_t colour);
[[nodiscard]] std::string AnsiBackgroundCode(uint8_t colour);
// AVATAR attribute byte: (foreground AND 7Fh) OR (background * 16), kept to 8 bits.
[[nodiscard]] uint8_t AvatarAttribute(uint8_t foreground, uint8_t background);
// AVATAR run compression: runs of 4 or more equal bytes become 19h, the byte, the count; a
// run longer than 255 goes out in pieces of at most 255 (a remainder of 1-3 bytes as is).
[[nodiscard]] std::string AvatarCompress(std::string_view text);

// The bytes of each operation in a mode (what the operation hands to SendText).
[[nodiscard]] std::string TermClearCode(TerminalMode mode);
[[nodiscard]] std::string TermColourCode(TerminalMode mode, uint8_t foreground, uint8_t background);
[[nodiscard]] std::string TermTextCode(TerminalMode mode, std::string_view text);
[[nodiscard]] std::string TermGotoCode(TerminalMode mode, uint8_t column, uint8_t row);

class Terminal {
 public:
  // `port` must outlive the terminal. The mode is Plain until set.
  explicit Terminal(Port& port) : port_(port) {}

  [[nodiscard]] TerminalMode Mode() const { return mode_; }
  void SetMode(TerminalMode mode) { mode_ = mode; }
  [[nodiscard]] bool IsPlainMode() const { return mode_ == TerminalMode::Plain; }
  [[nodiscard]] bool IsAnsiMode() const { return mode_ == TerminalMode::Ansi; }
  [[nodiscard]] bool IsAvatarMode() const { return mode_ == TerminalMode::Avatar; }

  // Each does nothing at all for port -1; otherwise it sends its bytes (if any) in one
  // SendText call.
  void TermClear(int port);
  void TermColour(int port, uint8_t foreground, uint8_t background);
  void TermText(int port, std::string_view text);
  void TermGoto(int port, uint8_t column, uint8_t row);

  Port& GetPort() { return port_; }

 private:
  void Send(int port, const std::string& bytes);

  Port& port_;
  TerminalMode mode_ = TerminalMode::Plain;
};

}  // namespace qb
