// The two small settings dialogs: the log size limit and the three time-outs, each number a
// NumberField stepped with the arrow keys or the mouse between a minimum and a maximum.
#pragma once

#include <array>
#include <cstdint>

#include "common/config.h"
#include "platform/ui/ui.h"

namespace qb {

// A one-line spin field: " ◄ " at columns 0-2, the number right-aligned in the columns
// between, " ► " at the last three columns. Left/Right keys and left-button presses (and
// auto-repeats) on the arrows step Value by one inside [Min, Max]; Enter moves the focus on
// as Tab does. A Value set outside the range is shown as it is and can only be stepped
// towards the range.
class NumberField : public ui::Group {
 public:
  NumberField(const ui::Rect& bounds, int16_t min, int16_t max, int16_t value);

  int16_t Min;
  int16_t Max;
  int16_t Value;

  // The input line's colours: 1 and 2 normal text, 3 selected text, 4 arrows. The number is
  // drawn in entry 1, the arrows in entry 3.
  [[nodiscard]] ui::ColourMap GetPalette() const override { return ui::InputLine::kMap; }
  void Draw() override;
  void HandleEvent(ui::Event& e) override;

  // The text Draw writes from column 3: the number and one blank, blanks in front up to
  // width - 6 characters (a longer text is kept whole).
  [[nodiscard]] static std::string NumberText(int16_t value, int width);

 private:
  void Change(int16_t value, ui::Event& e);
};

// "LOG-File", 52 x 9: the log size limit in kB (0 to 1000).
class LogFileDialog : public ui::Dialog {
 public:
  explicit LogFileDialog(const ConfigHeader& header);
  NumberField* field;
};

// "Timeout", 60 x 13: the error, notification and chat time-outs in seconds (10 to 1000).
class TimeoutDialog : public ui::Dialog {
 public:
  explicit TimeoutDialog(const ConfigHeader& header);
  std::array<NumberField*, 3> fields;
};

// Read-back after a dialog ended with anything but Cancel: stores each field's Value into
// the header field it edits and sets `modified` when one of them differs.
void ReadBack(const LogFileDialog& d, ConfigHeader& header, bool& modified);
void ReadBack(const TimeoutDialog& d, ConfigHeader& header, bool& modified);

}  // namespace qb
