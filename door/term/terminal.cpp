#include "door/term/terminal.h"

#include "common/ansi_colours.h"

namespace qb {

namespace {
constexpr char kEsc = 0x1B;
constexpr uint8_t kAvatarLead = 0x16;
constexpr uint8_t kAvatarAttr = 0x01;
constexpr uint8_t kAvatarBlink = 0x02;
constexpr uint8_t kAvatarGoto = 0x08;
constexpr uint8_t kAvatarClear = 0x0C;
constexpr uint8_t kAvatarRun = 0x19;

std::string AnsiCode(uint8_t colour, char kind) {
  if (colour > 15) return {};
  std::string s;
  s += kEsc;
  s += '[';
  s += colour < 8 ? '0' : '1';
  s += ';';
  s += kind;
  s += static_cast<char>('0' + AnsiColourDigit(colour & 7));
  s += 'm';
  return s;
}

void AppendRun(std::string& out, char c, size_t n) {
  while (n >= 4) {
    size_t piece = n > 255 ? 255 : n;
    out += static_cast<char>(kAvatarRun);
    out += c;
    out += static_cast<char>(piece);
    n -= piece;
  }
  out.append(n, c);
}
}  // namespace

int AnsiColourDigit(uint8_t pcColour) {
  return AnsiOfPcColour(pcColour);
}

std::string AnsiForegroundCode(uint8_t colour) {
  return AnsiCode(colour, '3');
}
std::string AnsiBackgroundCode(uint8_t colour) {
  return AnsiCode(colour, '4');
}

uint8_t AvatarAttribute(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>((foreground & 0x7F) | (background << 4));
}

std::string AvatarCompress(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i + 1;
    while (j < text.size() && text[j] == text[i]) ++j;
    AppendRun(out, text[i], j - i);
    i = j;
  }
  return out;
}

std::string TermClearCode(TerminalMode mode) {
  switch (mode) {
    case TerminalMode::Ansi:
      // ANSI.SYS homes the cursor on ESC [2J; terminals of the VT family do not.
      return std::string{kEsc} + "[2J" + kEsc + "[H";
    case TerminalMode::Avatar:
      return std::string(1, static_cast<char>(kAvatarClear));
    case TerminalMode::Plain:
      break;
  }
  return {};
}

std::string TermColourCode(TerminalMode mode, uint8_t foreground, uint8_t background) {
  bool blink = (foreground & 0x80) != 0;
  uint8_t fg = foreground & 0x7F;
  std::string s;
  switch (mode) {
    case TerminalMode::Ansi: {
      // A background of 8-15 shows as its dark colour, as on the PC screen. Its table code
      // ESC [1;4xm would not reset: it would make a dark foreground after it bright and
      // keep an earlier blink. The dark colour's code resets both.
      std::string back = AnsiBackgroundCode(
          background >= 8 && background <= 15 ? static_cast<uint8_t>(background - 8) : background);
      s += back;
      if (fg < 8 && !back.empty())
        s += std::string{kEsc} + "[3" + static_cast<char>('0' + AnsiColourDigit(fg)) + "m";
      else
        s += AnsiForegroundCode(fg);
      if (blink) s += std::string{kEsc} + "[5m";
      break;
    }
    case TerminalMode::Avatar:
      s += static_cast<char>(kAvatarLead);
      s += static_cast<char>(kAvatarAttr);
      s += static_cast<char>(AvatarAttribute(foreground, background));
      if (blink) {
        s += static_cast<char>(kAvatarLead);
        s += static_cast<char>(kAvatarBlink);
      }
      break;
    case TerminalMode::Plain:
      break;
  }
  return s;
}

std::string TermTextCode(TerminalMode mode, std::string_view text) {
  if (mode == TerminalMode::Avatar) return AvatarCompress(text);
  return std::string(text);
}

std::string TermGotoCode(TerminalMode mode, uint8_t column, uint8_t row) {
  switch (mode) {
    case TerminalMode::Ansi:
      return std::string{kEsc} + "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    case TerminalMode::Avatar: {
      std::string s;
      s += static_cast<char>(kAvatarLead);
      s += static_cast<char>(kAvatarGoto);
      s += static_cast<char>(row);
      s += static_cast<char>(column);
      return s;
    }
    case TerminalMode::Plain:
      break;
  }
  return {};
}

void Terminal::Send(int port, const std::string& bytes) {
  if (!bytes.empty()) port_.SendText(port, bytes);
}

void Terminal::TermClear(int port) {
  if (port == -1) return;
  Send(port, TermClearCode(mode_));
}

void Terminal::TermColour(int port, uint8_t foreground, uint8_t background) {
  if (port == -1) return;
  Send(port, TermColourCode(mode_, foreground, background));
}

void Terminal::TermText(int port, std::string_view text) {
  if (port == -1) return;
  Send(port, TermTextCode(mode_, text));
}

void Terminal::TermGoto(int port, uint8_t column, uint8_t row) {
  if (port == -1) return;
  Send(port, TermGotoCode(mode_, column, row));
}

}  // namespace qb
