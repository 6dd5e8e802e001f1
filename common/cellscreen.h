// The PC's 80x25 colour text screen as an array of cells, with the console rules of DOS text
// output: a cursor, a current attribute, a text window, CR/LF/BS/BEL, wrap at the window's
// right edge and scrolling at its bottom. Both programs draw into one of these; a renderer
// (platform/linux/terminal_console) shows it on the local terminal.
//
// Memory() is the stand-in for screen memory: cell (col, row), both 0-based, is at byte
// offset (row * 80 + col) * 2 (character), + 1 (attribute). The attribute holds the
// foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

class CellScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr int kBytes = kCols * kRows * 2;

  CellScreen();

  // Raw screen memory (4000 bytes). Writing here changes cells directly.
  [[nodiscard]] uint8_t* Memory() { return mem_.data(); }
  [[nodiscard]] const uint8_t* Memory() const { return mem_.data(); }
  [[nodiscard]] uint8_t Char(int col, int row) const { return mem_[(row * kCols + col) * 2]; }
  [[nodiscard]] uint8_t Attr(int col, int row) const { return mem_[(row * kCols + col) * 2 + 1]; }
  void Put(int col, int row, uint8_t ch, uint8_t attr);  // 0-based; outside is ignored

  // Current attribute.
  [[nodiscard]] uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(uint8_t a) { attr_ = a; }
  // Foreground above 15 becomes its low four bits plus blink; background keeps bits 0-2.
  void SetColours(uint8_t foreground, uint8_t background);

  // Text window, 1-based and inclusive, in screen coordinates (like the PC's CRT window).
  // Invalid windows are ignored. The cursor goes to the window's top left.
  void SetWindow(int left, int top, int right, int bottom);
  void FullWindow() { SetWindow(1, 1, kCols, kRows); }

  // Cursor, 1-based relative to the window; a move outside the window is ignored.
  void GotoXY(int col, int row);
  [[nodiscard]] int WhereX() const { return curX_ - winL_ + 1; }
  [[nodiscard]] int WhereY() const { return curY_ - winT_ + 1; }
  // Absolute 0-based cursor position (for renderers).
  [[nodiscard]] int CursorCol() const { return curX_; }
  [[nodiscard]] int CursorRow() const { return curY_; }
  [[nodiscard]] bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool v) {
    cursorVisible_ = v;
    ++version_;
  }

  // Console text output at the cursor in the current attribute.
  void Write(std::string_view bytes);
  void WriteChar(uint8_t ch);
  // Fills the window with blanks in the current attribute; cursor to its top left.
  void Clear();
  // Blanks from the cursor to the window's right edge.
  void ClearToEol();

  // Number of BEL characters written so far (the renderer turns new ones into beeps).
  [[nodiscard]] unsigned Bells() const { return bells_; }
  // Increases with every change; renderers compare it to skip unchanged frames.
  [[nodiscard]] uint64_t Version() const { return version_; }
  void Touch() { ++version_; }

  // The characters of one row (0-based) as CP437 bytes, and the whole screen as rows.
  [[nodiscard]] std::string RowText(int row) const;

 private:
  void ScrollUp();
  void LineFeed();

  std::array<uint8_t, kBytes> mem_{};
  uint8_t attr_ = 0x07;
  int winL_ = 0, winT_ = 0, winR_ = kCols - 1, winB_ = kRows - 1;  // 0-based inclusive
  int curX_ = 0, curY_ = 0;                                        // 0-based absolute
  bool cursorVisible_ = true;
  unsigned bells_ = 0;
  uint64_t version_ = 0;
};

}  // namespace qb
