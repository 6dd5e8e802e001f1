/*
 * Shows a screen file to the caller and on the local screen at the same time. ShowScreenFile picks
 * the extension from the terminal's mode, and DisplayFile has Load read the whole file before the
 * first byte goes out, then chooses a player by extension. The AVATAR and ANSI players share
 * ShowTokens, which cuts one token at a time from the data, sends its bytes unchanged and carries
 * out its effect on screen_. The token readers keep no state; bold_, blink_ and localFg_ carry the
 * colour state from one token to the next.
 */
#include "door/term/screen_file.h"

#include <algorithm>
#include <vector>

#include "common/ansi_colours.h"
#include "common/dos_paths.h"
#include "common/open_for_reading.h"
#include "platform/dos_read.h"

namespace qb {

namespace {

constexpr char kEsc = 0x1B;

[[nodiscard]] uint8_t At(std::string_view d, size_t i) {
  return static_cast<uint8_t>(d[i]);
}

[[nodiscard]] bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The parameters of a control sequence, split at ";" (an empty text is one empty
// parameter).
[[nodiscard]] std::vector<std::string_view> SplitParams(std::string_view p) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t semi = p.find(';');
    // Without a semicolon semi is npos, and substr then takes all that is left. "1;" gives "1" and
    // an empty parameter.
    out.push_back(p.substr(0, semi));
    if (semi == std::string_view::npos) return out;
    p = p.substr(semi + 1);
  }
}

[[nodiscard]] char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

[[nodiscard]] bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace

std::optional<int> ConvertNumber(std::string_view s) {
  // Nine digits at most keep n within a 32-bit int (999999999). A sign or a blank fails the digit
  // test, so a result is never negative.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Reads one token from the front of the data. A sequence cut short by the end of the data, or an
// unknown code after 16h, returns the token as it was constructed.
AvatarToken NextAvatarToken(std::string_view d) {
  AvatarToken t;
  size_t n = d.size();
  if (n == 0) return t;
  switch (At(d, 0)) {
    case 0x0C:
      t.kind = AvatarToken::Clear;
      return t;
    case 0x19:
      if (n >= 3) {
        t.kind = AvatarToken::Run;
        t.length = 3;
        t.a = At(d, 1);
        t.b = At(d, 2);
      }
      return t;
    case 0x16:
      if (n < 2) return t;
      switch (At(d, 1)) {
        case 0x01:
          // The five-byte form has to be tested before the three-byte one, which would match the
          // same start. 16 01 1E 16 02 becomes one BlinkColour token with a = 1Eh.
          if (n >= 5 && At(d, 3) == 0x16 && At(d, 4) == 0x02) {
            t.kind = AvatarToken::BlinkColour;
            t.length = 5;
            t.a = At(d, 2);
          } else if (n >= 3) {
            t.kind = AvatarToken::Colour;
            t.length = 3;
            t.a = At(d, 2);
          }
          return t;
        case 0x08:
          if (n >= 4) {
            t.kind = AvatarToken::Goto;
            t.length = 4;
            t.a = At(d, 2);
            t.b = At(d, 3);
          }
          return t;
        case 0x06:
          t.kind = AvatarToken::Right;
          t.length = 2;
          return t;
        case 0x05:
          t.kind = AvatarToken::Left;
          t.length = 2;
          return t;
        case 0x04:
          t.kind = AvatarToken::Down;
          t.length = 2;
          return t;
        case 0x03:
          t.kind = AvatarToken::Up;
          t.length = 2;
          return t;
        case 0x02:
          t.kind = AvatarToken::BlinkOn;
          t.length = 2;
          return t;
        case 0x07:
          t.kind = AvatarToken::ClearToEol;
          t.length = 2;
          return t;
        default:
          return t;
      }
    default:
      return t;
  }
}

AnsiToken NextAnsiToken(std::string_view d) {
  AnsiToken t;
  if (d.size() < 3 || d[0] != kEsc || d[1] != '[') return t;
  std::string params;
  size_t j = 2;
  for (; j < d.size(); ++j) {
    const uint8_t b = At(d, j);
    if (b >= 0x40 && b <= 0x7E) break;  // the final byte
    if (b >= 0x20 && b <= 0x3F) {
      // j counts from the ESC, so the limit covers the ESC and the bracket as well. Bytes beyond
      // it are missing from params but still belong to the token's length, so they are sent and
      // never shown as text.
      if (j < kAnsiKeptLength) params += d[j];
    } else if (b == 0x1B || b >= 0x80) {
      // A new ESC or a character: the sequence is abandoned before it, as a terminal
      // abandons it, and has no local effect.
      t.kind = AnsiToken::Other;
      t.length = j;
      return t;
    }
    // Other control bytes inside a sequence are collected and have no effect.
  }
  if (j == d.size()) return t;  // the data ended first: the ESC is a plain character
  t.length = j + 1;
  t.final = d[j];
  t.params = std::move(params);
  switch (t.final) {
    case 'm':
      t.kind = AnsiToken::Colour;
      break;
    case 'H':
    case 'f':
      t.kind = AnsiToken::Position;
      break;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      t.kind = AnsiToken::Move;
      break;
    case 'K':
      t.kind = AnsiToken::EraseLine;
      break;
    case 'J':
      // Only parameter 2 clears the screen. Text that is no number gives an empty optional, which
      // never equals 2.
      t.kind = ConvertNumber(t.params) == 2 ? AnsiToken::Clear : AnsiToken::Other;
      break;
    default:
      t.kind = AnsiToken::Other;
      break;
  }
  return t;
}

void ScreenFiles::Send(int port, std::string_view bytes) {
  // Local operation has port -1, which SendText would record as a bad port.
  if (port != -1) port_.SendText(port, bytes);
}

uint8_t ScreenFiles::Foreground() const {
  uint8_t a = screen_.TextAttr();
  // Keeps the blink bit at 80h beside the four colour bits, the form in which SetColours is given
  // blinking colours here. Attribute 9Eh gives foreground 8Eh, and Background gives 1.
  return static_cast<uint8_t>((a & 0x0F) | (a & 0x80));
}

uint8_t ScreenFiles::Background() const {
  return (screen_.TextAttr() >> 4) & 0x07;
}

void ScreenFiles::ShowAscii(int port, std::string_view data) {
  bold_ = blink_ = false;
  // Every byte is shown, zero bytes included, whereas ShowTokens ends at the first zero byte.
  for (size_t i = 0; i < data.size(); ++i) {
    Send(port, data.substr(i, 1));
    screen_.WriteChar(At(data, i));
  }
}

template <typename Token>
void ScreenFiles::ShowTokens(int port, std::string_view data, Token (*next)(std::string_view),
                             void (ScreenFiles::*apply)(const Token&)) {
  bold_ = blink_ = false;
  size_t i = 0;
  while (i < data.size() && data[i] != 0) {
    Token t = next(data.substr(i));
    // The caller gets the token's original bytes, even those of a sequence with no local effect;
    // only the local screen depends on how the token was understood.
    Send(port, data.substr(i, t.length));
    if (t.kind == Token::Plain)
      screen_.WriteChar(At(data, i));
    else
      (this->*apply)(t);
    // Each token must be at least one byte long, or the loop would never advance.
    i += t.length;
  }
}

void ScreenFiles::ShowAvatar(int port, std::string_view data) {
  ShowTokens(port, data, NextAvatarToken, &ScreenFiles::ApplyAvatar);
}

void ScreenFiles::ApplyAvatar(const AvatarToken& t) {
  // The edge tests use the absolute position, but the moves start from WhereX and WhereY, the pair
  // that GotoXY is given.
  int x = screen_.CursorCol() + 1, y = screen_.CursorRow() + 1;  // absolute, 1-based
  int wx = screen_.WhereX(), wy = screen_.WhereY();
  switch (t.kind) {
    case AvatarToken::Clear:
      screen_.Clear();
      break;
    case AvatarToken::Colour:
      // Bit 7 is masked off, so this token never turns blinking on: 9Eh sets foreground 0Eh on
      // background 1. Blinking takes BlinkColour or BlinkOn.
      screen_.SetColours(t.a & 0x0F, (t.a & 0x7F) >> 4);
      blink_ = false;
      break;
    case AvatarToken::BlinkColour:
      screen_.SetColours((t.a & 0x0F) + 0x80, (t.a & 0x7F) >> 4);
      blink_ = true;
      break;
    case AvatarToken::Run:
      // The count is one byte, so a run writes 0 to 255 characters; 0 writes nothing.
      for (int k = 0; k < t.b; ++k) screen_.WriteChar(t.a);
      break;
    case AvatarToken::Goto:
      // The data holds the row first and the column second, while GotoXY takes the column first.
      screen_.GotoXY(t.b, t.a);
      break;
    case AvatarToken::Right:
      if (x < CellScreen::kCols) screen_.GotoXY(wx + 1, wy);
      break;
    case AvatarToken::Left:
      if (x > 1) screen_.GotoXY(wx - 1, wy);
      break;
    case AvatarToken::Down:
      if (y < CellScreen::kRows) screen_.GotoXY(wx, wy + 1);
      break;
    case AvatarToken::Up:
      if (y > 1) screen_.GotoXY(wx, wy - 1);
      break;
    case AvatarToken::BlinkOn:
      screen_.SetTextAttr(static_cast<uint8_t>(screen_.TextAttr() | 0x80));
      blink_ = true;
      break;
    case AvatarToken::ClearToEol:
      screen_.ClearToEol();
      break;
    case AvatarToken::Plain:
      break;
  }
}

void ScreenFiles::ShowAnsi(int port, std::string_view data) {
  ShowTokens(port, data, NextAnsiToken, &ScreenFiles::ApplyAnsi);
}

void ScreenFiles::ApplyAnsiColour(std::string_view param) {
  // An empty parameter is 0, as for every terminal.
  std::optional<int> v = param.empty() ? 0 : ConvertNumber(param);
  // A parameter that is no number is skipped alone; the others of the same sequence still take
  // effect.
  if (!v) return;
  int n = *v;
  if (n == 0) {
    bold_ = blink_ = false;
    screen_.SetColours(7, 0);
    localFg_ = 7;
  } else if (n == 1) {
    bold_ = true;
    // localFg_ itself stays without the bold 8, so a repeated 1 cannot add it twice. ESC [0;1m
    // sets localFg_ to 7 and shows foreground 15.
    screen_.SetColours(static_cast<uint8_t>(localFg_ + 8), Background());
  } else if (n == 5) {
    // Only remembered here; the next colour from 30 to 37 adds 80h to localFg_.
    blink_ = true;
  } else if (n >= 30 && n <= 37) {
    localFg_ =
        static_cast<uint8_t>(PcOfAnsiColour(static_cast<uint8_t>(n - 30)) + (blink_ ? 0x80 : 0));
    // A colour change keeps an earlier bold, since the 8 is added again from bold_ each time.
    screen_.SetColours(static_cast<uint8_t>(localFg_ + (bold_ ? 8 : 0)), Background());
  } else if (n >= 40 && n <= 47) {
    screen_.SetColours(Foreground(), PcOfAnsiColour(static_cast<uint8_t>(n - 40)));
  }
}

void ScreenFiles::ApplyAnsi(const AnsiToken& t) {
  switch (t.kind) {
    case AnsiToken::Clear:
      screen_.Clear();
      break;
    case AnsiToken::Colour:
      // Order matters, because each parameter acts on the state the one before it left: "0;1" ends
      // bold, "1;0" ends in plain 7 on 0.
      for (std::string_view p : SplitParams(t.params)) ApplyAnsiColour(p);
      break;
    case AnsiToken::Move: {
      // A missing count means 1. The count is then limited to the distance to the screen's edge:
      // ESC [10A on row 4 moves up min(10, 3) = 3 rows.
      int count = ConvertNumber(t.params).value_or(1);
      int x = screen_.CursorCol() + 1, y = screen_.CursorRow() + 1;  // absolute, 1-based
      int dx = 0, dy = 0;
      switch (t.final) {
        case 'A':
          dy = -std::min(count, y - 1);
          break;
        case 'B':
          dy = std::min(count, CellScreen::kRows - y);
          break;
        case 'C':
          dx = std::min(count, CellScreen::kCols - x);
          break;
        default:
          dx = -std::min(count, x - 1);
          break;
      }
      if (dx || dy) screen_.GotoXY(screen_.WhereX() + dx, screen_.WhereY() + dy);
      break;
    }
    case AnsiToken::Position: {
      // Row and column; an omitted or empty number, and 0, are 1 (ESC [H is the top left
      // corner, ESC [;7H column 7 of row 1).
      std::vector<std::string_view> p = SplitParams(t.params);
      auto number = [&](size_t i) -> std::optional<int> {
        if (i >= p.size() || p[i].empty()) return 1;
        std::optional<int> n = ConvertNumber(p[i]);
        if (n && *n == 0) return 1;
        return n;
      };
      std::optional<int> row = number(0), col = number(1);
      // A part that is no number gives an empty optional, and the cursor then stays where it is
      // rather than going to a half-known place.
      if (row && col) screen_.GotoXY(*col, *row);
      break;
    }
    case AnsiToken::EraseLine: {
      // 0 (or none): from the cursor to the end of the line; 1: from the line's start to the
      // cursor; 2: the whole line. Blanks in the current colours; the cursor stays.
      std::optional<int> how = t.params.empty() ? 0 : ConvertNumber(t.params);
      const int y = screen_.CursorRow(), x = screen_.CursorCol();
      if (how == 0) {
        screen_.ClearToEol();
      } else if (how == 1 || how == 2) {
        // Columns count from 0 and the cursor's own cell is included: with the cursor in column 4,
        // parameter 1 blanks the five cells 0 to 4.
        const int last = how == 1 ? x : CellScreen::kCols - 1;
        for (int col = 0; col <= last; ++col) screen_.Put(col, y, ' ', screen_.TextAttr());
      }
      break;
    }
    case AnsiToken::Plain:
    case AnsiToken::Other:
      break;
  }
}

bool ScreenFiles::Exists(std::string_view name, std::string_view dir) {
  Dos& dos = shared_.dos();
  std::string cwd = dos.CurrentDirectory();
  // The separator is added only if missing. dir gets none, so it must be empty or already end in
  // one, as the directory part cut by ShowScreenFile does.
  if (!cwd.empty() && cwd.back() != '\\' && cwd.back() != '/') cwd += '\\';
  if (dos.IsFile(cwd + std::string(name))) return true;
  return dos.IsFile(std::string(dir) + std::string(name));
}

bool ScreenFiles::Load(std::string_view name, std::string& data) {
  Dos& dos = shared_.dos();
  std::vector<char> buf;
  bool ok = false;
  auto readAll = [&](int32_t size, auto&& readFn) {
    if (size < 0 || static_cast<size_t>(size) > kMaxScreenFileSize) return false;
    // The extra byte keeps the buffer from being empty for a file of size 0, which counts as
    // loaded without a read. It is left out again when data is assigned.
    buf.assign(static_cast<size_t>(size) + 1, 0);
    return size == 0 || readFn(static_cast<uint32_t>(size));
  };
  if (shared_.SharingAvailable()) {
    SharedFile f;
    shared_.SharedOpen(f, name, kModeReadDenyWrite, 1);
    if (shared_.LastFileError() != 0) return false;
    ok = readAll(shared_.SharedSize(f), [&](uint32_t size) {
      // A short read counts as failure, so a partly read file is never displayed.
      return shared_.SharedReadFully(f, buf.data(), size) == static_cast<int32_t>(size);
    });
    shared_.SharedClose(f);  // read only: an error of the close changes nothing read
  } else {
    DosResult r = OpenForReading(dos, name);
    if (!r.ok()) return false;
    int h = r.value;
    DosResult end = dos.Seek(h, 0, SeekFrom::End);
    DosResult start = dos.Seek(h, 0, SeekFrom::Start);
    // Seeking to the end yields the size, and seeking back is needed so that the read begins at
    // the first byte. If either fails, -1 makes readAll refuse the file.
    int32_t size = end.ok() && start.ok() ? end.value : -1;
    ok = readAll(size, [&](uint32_t n) {
      DosResult rd = ReadFully(dos, h, buf.data(), n);
      return rd.ok() && static_cast<uint32_t>(rd.value) == n;
    });
    (void)dos.Close(h);  // read only: what was read is complete whatever the close says
  }
  // On failure data is left untouched.
  if (ok) data.assign(buf.data(), buf.size() - 1);
  return ok;
}

FailureFlag ScreenFiles::DisplayFile(int port, std::string_view fullName) {
  std::string data;
  failed_ = !Load(fullName, data);
  if (!failed_) {
    std::string_view base = fullName.substr(DirectoryLength(fullName));
    size_t dot = base.rfind('.');
    // The extension includes its dot and begins at the last one in the name, so "A.B.ANS" plays as
    // ANSI. Any other extension, or none, plays as plain text.
    std::string_view ext = dot == std::string_view::npos ? "" : base.substr(dot);
    if (SameText(ext, ".AVT"))
      ShowAvatar(port, data);
    else if (SameText(ext, ".ANS"))
      ShowAnsi(port, data);
    else
      ShowAscii(port, data);
  }
  (void)shared_.DetectSharing();  // asked again for the next display: kept in SharingAvailable()
  return failed_;
}

FailureFlag ScreenFiles::ShowScreenFile(int port, std::string_view path) {
  // dir and name below are views into this copy, so it has to live until the function returns.
  const std::string cut = Cut79(path);
  path = cut;
  size_t dirLen = DirectoryLength(path);
  std::string_view dir = path.substr(0, dirLen);
  std::string_view name = path.substr(dirLen);
  // An extension in the path is dropped and replaced by the one for the terminal's mode. Without a
  // dot rfind gives npos and the whole name is kept.
  std::string base(name.substr(0, name.rfind('.')));
  const char* ext = terminal_.IsAvatarMode() ? ".AVT" : terminal_.IsAnsiMode() ? ".ANS" : ".ASC";
  if (!Exists(base + ext, dir)) {
    // An AVATAR or ANSI terminal falls back to the plain text file; AVATAR does not try .ANS
    // first.
    if (std::string_view(ext) != ".ASC" && Exists(base + ".ASC", dir)) {
      ext = ".ASC";
    } else {
      failed_ = true;
      return failed_;
    }
  }
  return DisplayFile(port, std::string(dir) + base + ext);
}

}  // namespace qb
