#include "door/screens/output.h"

namespace qb {

void Output::SetColours(uint8_t background, uint8_t foreground) {
  background_ = background;
  foreground_ = foreground;
  if (Remote()) terminal_.TermColour(port_.PortNumber(), foreground, background);
  screen_.SetColours(foreground, background);
}

void Output::MoveCursor(uint8_t column, uint8_t row) {
  if (Remote()) terminal_.TermGoto(port_.PortNumber(), column, row);
  if (terminal_.IsAnsiMode() || terminal_.IsAvatarMode()) screen_.GotoXY(column, row);
}

void Output::WriteText(std::string_view text) {
  text = text.substr(0, 255);
  if (Remote()) terminal_.TermText(port_.PortNumber(), text);
  screen_.SetColours(foreground_, background_);
  screen_.Write(text);
}

void Output::ClearScreen() {
  if (Remote()) terminal_.TermClear(port_.PortNumber());
  screen_.FullWindow();
  screen_.Clear();
}

void Output::TypeText(std::string_view text) {
  for (char c : text) {
    if (Remote()) terminal_.TermText(port_.PortNumber(), std::string_view(&c, 1));
    screen_.WriteChar(static_cast<uint8_t>(c));
    if (console_) console_->Present();
    clock_.DelayMs(kTypeDelayMs);
  }
}

}  // namespace qb
