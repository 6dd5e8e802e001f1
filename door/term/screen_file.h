// Prepared screen files (NEEDANSI, NOUSER, NOTASK with .ASC, .ANS or .AVT): the variant
// that suits the caller's terminal is chosen, its bytes go to the caller unchanged, token by
// token, and its ANSI or AVATAR codes are interpreted to draw the same picture on the local
// screen.
//
// Choice (ShowScreenFile): the path's extension is replaced by the variant of the terminal
// mode (.ASC plain, .ANS ANSI, .AVT AVATAR); when base name plus that extension is a plain
// file neither in the current directory nor in the path's directory, .ANS and .AVT fall back
// to .ASC; the file is then loaded from the path's directory (so a file found only in the
// current directory fails to load).
//
// Loading (DisplayFile): with the file-sharing facility the file is opened read-only,
// deny-write; without it, in the default open mode. Files above 64000 bytes are refused;
// the whole file is read in one request. (The free-memory test of the DOS door, "less than
// the size plus 20480 bytes free", has no meaning on Linux and is not made.) The sharing
// facility is asked again after every display.
//
// Interpreting, a token at a time from the start of the data:
//  - .ASC: every byte is a plain character, zero bytes included, each sent on its own.
//  - .AVT and .ANS: the display ends at a token that begins with a zero byte. Each token is
//    sent whole, in one SendText.
//  - A plain character is console output at the cursor (CR, LF, BS and BEL act as on the
//    console).
//  - A token that the data ends inside of is no token: its first byte is a plain character
//    and the interpreter goes on after it. No token reads beyond the data.
//  - ANSI: a control sequence is ESC "[", parameter and intermediate bytes (20h-3Fh) and a
//    final byte (40h-7Eh), as the caller's terminal reads it; control bytes inside it are
//    skipped, and an ESC or a byte of 80h-FFh before the final byte abandons it (the bytes
//    before are a token without effect). It is sent whole, however long, and interpreted
//    from its first 255 characters. Locally: "m" colours (an empty parameter is 0), "H"/"f"
//    cursor position (omitted numbers and 0 are 1), "A"-"D" cursor steps, "K" erase in the
//    line (0 to its end, 1 from its start, 2 all), "2J" clear; any other has no local effect.
//  - AVATAR: besides the colour, cursor, run and clear codes, 16h 02h makes the current
//    colour blink and 16h 07h clears to the end of the line.
// Nothing is sent for port -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cellscreen.h"
#include "common/result.h"
#include "door/bbs/shared_file.h"
#include "door/term/port.h"
#include "door/term/terminal.h"

namespace qb {

constexpr size_t kMaxScreenFileSize = 64000;
// Characters of an ANSI sequence that are interpreted (the rest is only sent).
constexpr size_t kAnsiKeptLength = 255;

// One token of an .AVT file.
struct AvatarToken {
  enum Kind : uint8_t {
    Plain,
    Clear,
    Colour,
    BlinkColour,
    Run,
    Goto,
    Right,
    Left,
    Down,
    Up,
    BlinkOn,     // 16h 02h on its own: the current colour blinks
    ClearToEol,  // 16h 07h: blanks from the cursor to the end of the line
  };
  Kind kind = Plain;
  size_t length = 1;  // bytes of the data the token takes (at least 1)
  uint8_t a = 0;      // Colour/BlinkColour: attribute; Run: character; Goto: row
  uint8_t b = 0;      // Run: count; Goto: column
};

// One token of an .ANS file.
struct AnsiToken {
  // Other: a control sequence without local effect (still sent).
  enum Kind : uint8_t { Plain, Clear, Colour, Move, Position, EraseLine, Other };
  Kind kind = Plain;
  size_t length = 1;   // bytes of the data the token takes (at least 1)
  char final = 0;      // Move: 'A' up, 'B' down, 'C' right, 'D' left; Position: 'H' or 'f'
  std::string params;  // parameter and intermediate bytes, within the first 255 characters
};

// The token at the start of `data` (which must not be empty).
[[nodiscard]] AvatarToken NextAvatarToken(std::string_view data);
[[nodiscard]] AnsiToken NextAnsiToken(std::string_view data);

// A decimal number as the interpreters convert one: digits only, 1 to 9 of them.
[[nodiscard]] std::optional<int> ConvertNumber(std::string_view s);

class ScreenFiles {
 public:
  // All four must outlive this object. `screen` is the local screen drawn on; `terminal`
  // gives the mode that chooses the variant.
  ScreenFiles(Port& port, Terminal& terminal, SharedFiles& shared, CellScreen& screen)
      : port_(port), terminal_(terminal), shared_(shared), screen_(screen) {}

  // Chooses, loads and shows the variant of `path` (cut to 79 characters); returns
  // ScreenFileFailed().
  [[nodiscard]] FailureFlag ShowScreenFile(int port, std::string_view path);
  // Loads and shows one file with the interpreter of its extension (.AVT, .ANS, anything
  // else as .ASC); returns ScreenFileFailed().
  [[nodiscard]] FailureFlag DisplayFile(int port, std::string_view fullName);
  // True when the last display showed nothing.
  [[nodiscard]] bool ScreenFileFailed() const { return failed_; }

  // The interpreters, on data already loaded. Each begins a file: LocalBold and LocalBlink
  // start false; LocalForeground carries over from the file before.
  void ShowAscii(int port, std::string_view data);
  void ShowAvatar(int port, std::string_view data);
  void ShowAnsi(int port, std::string_view data);

  [[nodiscard]] bool LocalBold() const { return bold_; }
  [[nodiscard]] bool LocalBlink() const { return blink_; }
  // The foreground last set by an ANSI colour code: 0-15, plus 80h when blinking.
  [[nodiscard]] uint8_t LocalForeground() const { return localFg_; }

 private:
  [[nodiscard]] bool Exists(std::string_view name, std::string_view dir);
  [[nodiscard]] bool Load(std::string_view name, std::string& data);
  void Send(int port, std::string_view bytes);
  // Sends `data` to `port` token by token, as `next` cuts it, up to a zero byte at a
  // token's start, and draws it: a plain token as its character, any other through `apply`.
  template <typename Token>
  void ShowTokens(int port, std::string_view data, Token (*next)(std::string_view),
                  void (ScreenFiles::*apply)(const Token&));
  void ApplyAvatar(const AvatarToken& t);
  void ApplyAnsi(const AnsiToken& t);
  void ApplyAnsiColour(std::string_view param);
  [[nodiscard]] uint8_t Foreground() const;  // of the local attribute, with blink as 80h
  [[nodiscard]] uint8_t Background() const;

  Port& port_;
  Terminal& terminal_;
  SharedFiles& shared_;
  CellScreen& screen_;
  bool failed_ = false;
  bool bold_ = false;
  bool blink_ = false;
  uint8_t localFg_ = 0;
};

}  // namespace qb
