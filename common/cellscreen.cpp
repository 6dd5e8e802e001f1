#include "common/cellscreen.h"

namespace qb {

CellScreen::CellScreen() {
  for (int i = 0; i < kCols * kRows; ++i) {
    mem_[i * 2] = ' ';
    mem_[i * 2 + 1] = 0x07;
  }
}

void CellScreen::Put(int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 0 || col >= kCols || row < 0 || row >= kRows) return;
  mem_[(row * kCols + col) * 2] = ch;
  mem_[(row * kCols + col) * 2 + 1] = attr;
  ++version_;
}

void CellScreen::SetColours(uint8_t foreground, uint8_t background) {
  uint8_t fg = foreground > 15 ? static_cast<uint8_t>((foreground & 0x0F) | 0x80) : foreground;
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | fg);
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((background & 0x07) << 4));
}

void CellScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom)
    return;
  winL_ = left - 1;
  winT_ = top - 1;
  winR_ = right - 1;
  winB_ = bottom - 1;
  curX_ = winL_;
  curY_ = winT_;
  ++version_;
}

void CellScreen::GotoXY(int col, int row) {
  int x = winL_ + col - 1, y = winT_ + row - 1;
  if (col < 1 || row < 1 || x > winR_ || y > winB_) return;
  curX_ = x;
  curY_ = y;
  ++version_;
}

void CellScreen::ScrollUp() {
  for (int y = winT_; y < winB_; ++y)
    for (int x = winL_; x <= winR_; ++x) {
      mem_[(y * kCols + x) * 2] = mem_[((y + 1) * kCols + x) * 2];
      mem_[(y * kCols + x) * 2 + 1] = mem_[((y + 1) * kCols + x) * 2 + 1];
    }
  for (int x = winL_; x <= winR_; ++x) {
    mem_[(winB_ * kCols + x) * 2] = ' ';
    mem_[(winB_ * kCols + x) * 2 + 1] = attr_;
  }
}

void CellScreen::LineFeed() {
  if (curY_ < winB_)
    ++curY_;
  else
    ScrollUp();
}

void CellScreen::WriteChar(uint8_t ch) {
  switch (ch) {
    case '\r':
      curX_ = winL_;
      break;
    case '\n':
      LineFeed();
      break;
    case 8:
      if (curX_ > winL_) --curX_;
      break;
    case 7:
      ++bells_;
      break;
    default:
      mem_[(curY_ * kCols + curX_) * 2] = ch;
      mem_[(curY_ * kCols + curX_) * 2 + 1] = attr_;
      if (curX_ < winR_) {
        ++curX_;
      } else {
        curX_ = winL_;
        LineFeed();
      }
  }
  ++version_;
}

void CellScreen::Write(std::string_view bytes) {
  for (char c : bytes) WriteChar(static_cast<uint8_t>(c));
}

void CellScreen::Clear() {
  for (int y = winT_; y <= winB_; ++y)
    for (int x = winL_; x <= winR_; ++x) {
      mem_[(y * kCols + x) * 2] = ' ';
      mem_[(y * kCols + x) * 2 + 1] = attr_;
    }
  curX_ = winL_;
  curY_ = winT_;
  ++version_;
}

void CellScreen::ClearToEol() {
  for (int x = curX_; x <= winR_; ++x) {
    mem_[(curY_ * kCols + x) * 2] = ' ';
    mem_[(curY_ * kCols + x) * 2 + 1] = attr_;
  }
  ++version_;
}

std::string CellScreen::RowText(int row) const {
  std::string s;
  if (row < 0 || row >= kRows) return s;
  for (int x = 0; x < kCols; ++x) s += static_cast<char>(Char(x, row));
  return s;
}

}  // namespace qb
