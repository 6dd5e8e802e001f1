#include "setup/settings_dialogs.h"

#include <memory>
#include <string>

#include "common/cp437.h"

namespace qb {

using ui::Event;
using ui::Rect;

NumberField::NumberField(const Rect& bounds, int16_t min, int16_t max, int16_t value)
    : Group(bounds), Min(min), Max(max), Value(value) {
  options |= ui::ofSelectable | ui::ofBuffered;
}

std::string NumberField::NumberText(int16_t value, int width) {
  std::string text = std::to_string(value) + " ";
  const int area = width - 6;
  if (static_cast<int>(text.size()) < area)
    text.insert(0, static_cast<size_t>(area) - text.size(), ' ');
  return text;
}

void NumberField::Draw() {
  const int w = Size().x;
  WriteText(3, 0, NumberText(Value, w), GetColour(1));
  const uint8_t arrows = GetColour(3);
  WriteText(0, 0, " \x11 ", arrows);
  WriteText(w - 3, 0, " \x10 ", arrows);
}

void NumberField::Change(int16_t value, Event& e) {
  Value = value;
  DrawView();
  ClearEvent(e);
}

void NumberField::HandleEvent(Event& e) {
  ui::EnterToTab(e);
  Group::HandleEvent(e);
  if ((e.what == ui::evMouseDown || e.what == ui::evMouseAuto) && e.buttons == 1) {
    ui::Point p = MakeLocal(e.where);
    const int w = Size().x;
    if (p.y == 0) {
      if (p.x >= 0 && p.x <= 2 && Min < Value) {
        Change(static_cast<int16_t>(Value - 1), e);
      } else if (p.x >= w - 3 && p.x <= w && Value < Max) {
        Change(static_cast<int16_t>(Value + 1), e);
      }
    }
  } else if (e.IsScan(scan::Left) && Min < Value) {
    Change(static_cast<int16_t>(Value - 1), e);
  } else if (e.IsScan(scan::Right) && Value < Max) {
    Change(static_cast<int16_t>(Value + 1), e);
  }
}

// ---------------------------------------------------------------------------------------------

namespace {
[[nodiscard]] std::unique_ptr<ui::Button> OkButton(const Rect& r) {
  return std::make_unique<ui::Button>(r, "O~k~", ui::cm::OK, ui::bfDefault);
}
[[nodiscard]] std::unique_ptr<ui::Button> CancelButton(const Rect& r) {
  return std::make_unique<ui::Button>(r, "Abbruch", ui::cm::Cancel);
}
}  // namespace

LogFileDialog::LogFileDialog(const ConfigHeader& header) : Dialog(Rect(0, 0, 52, 9), "LOG-File") {
  options |= ui::ofCentered;
  const int W = 52, H = 9;
  // The label comes first and the field covers its twelve X characters (columns 28-39).
  auto f = std::make_unique<NumberField>(Rect(28, 3, 40, 4), 0, 1000, header.LogLimitKB());
  field = f.get();
  Insert(std::make_unique<ui::Label>(Rect(2, 3, W - 2, 4),
                                     "LOG-File abschneiden bei XXXXXXXXXXXX kB Größe"_cp, field));
  Insert(std::move(f));
  Insert(OkButton(Rect(10, H - 3, 21, H - 1)));
  Insert(CancelButton(Rect(W - 21, H - 3, W - 10, H - 1)));
}

TimeoutDialog::TimeoutDialog(const ConfigHeader& header) : Dialog(Rect(0, 0, 60, 13), "Timeout") {
  options |= ui::ofCentered;
  const int W = 60, H = 13;
  static constexpr const char* kLabels[3] = {
      "Fehler-Timeout...................(Sek.).:",
      "Benachrichtigungs-Timeout........(Sek.).:",
      "Chat-Timeout.....................(Sek.).:",
  };
  const int16_t values[3] = {header.ErrorTimeout(), header.NotifyTimeout(), header.ChatTimeout()};
  for (int i = 0; i < 3; ++i) {
    const int r = 3 + 2 * i;
    fields[i] =
        Insert(std::make_unique<NumberField>(Rect(W - 16, r, W - 3, r + 1), 10, 1000, values[i]));
    Insert(std::make_unique<ui::Label>(Rect(1, r, W - 16, r + 1), kLabels[i], fields[i]));
  }
  Insert(OkButton(Rect(15, H - 3, 26, H - 1)));
  Insert(CancelButton(Rect(W - 26, H - 3, W - 15, H - 1)));
}

namespace {
void Store(int16_t value, int16_t (ConfigHeader::*get)() const, void (ConfigHeader::*set)(int16_t),
           ConfigHeader& header, bool& modified) {
  if ((header.*get)() != value) modified = true;
  (header.*set)(value);
}
}  // namespace

void ReadBack(const LogFileDialog& d, ConfigHeader& header, bool& modified) {
  Store(d.field->Value, &ConfigHeader::LogLimitKB, &ConfigHeader::SetLogLimitKB, header, modified);
}

void ReadBack(const TimeoutDialog& d, ConfigHeader& header, bool& modified) {
  Store(d.fields[0]->Value, &ConfigHeader::ErrorTimeout, &ConfigHeader::SetErrorTimeout, header,
        modified);
  Store(d.fields[1]->Value, &ConfigHeader::NotifyTimeout, &ConfigHeader::SetNotifyTimeout, header,
        modified);
  Store(d.fields[2]->Value, &ConfigHeader::ChatTimeout, &ConfigHeader::SetChatTimeout, header,
        modified);
}

}  // namespace qb
