// Static texts, labels, buttons and input lines.
#include <algorithm>

#include "platform/ui/ui.h"

namespace qb::ui {

namespace {
constexpr char kStaticTextMap[] = {dlg::StaticText};
constexpr char kLabelMap[] = {dlg::LabelNormal, dlg::LabelSelected, dlg::LabelShortcut,
                              dlg::LabelShortcut};
constexpr char kButtonMap[] = {dlg::ButtonNormal,   dlg::ButtonDefault,  dlg::ButtonSelected,
                               dlg::ButtonDisabled, dlg::ButtonShortcut, dlg::ButtonShadow};

// True when `e` asks for the control with the marked letter `hot`: Alt + the letter at any
// time, or, when `plain` allows it, the letter alone (either case) in the owner's
// post-process phase, which a key only reaches when the focused view did not take it (an
// input line takes every character).
[[nodiscard]] bool HotKeyPressed(const View& v, const Event& e, char hot, bool plain = true) {
  if (!hot || e.what != evKeyDown) return false;
  if (AltLetter(e.key) == hot) return true;
  if (!plain) return false;
  uint8_t ch = e.key.ch;
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  return ch == static_cast<uint8_t>(hot) && v.Owner() &&
         v.Owner()->CurrentPhase() == Group::phPostProcess;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// StaticText

StaticText::StaticText(const Rect& bounds, std::string text)
    : View(bounds), text_(std::move(text)) {}

ColourMap StaticText::GetPalette() const {
  return {kStaticTextMap, sizeof kStaticTextMap};
}

std::vector<StaticText::Line> StaticText::Layout(std::string_view text, int width) {
  std::vector<Line> out;
  if (width <= 0) return out;
  const size_t w = static_cast<size_t>(width);
  size_t i = 0, n = text.size();
  while (i < n) {
    bool centre = false;
    if (text[i] == 0x03) {
      centre = true;
      ++i;
    }
    size_t end = text.find('\r', i);
    if (end == std::string_view::npos) end = n;
    do {
      size_t len = end - i, take, next;
      if (len <= w) {
        take = len;
        next = end;
      } else if (text[i + w] == ' ') {
        take = w;
        next = i + w + 1;
      } else {
        size_t k = i + w - 1;
        while (k > i && text[k] != ' ') --k;
        if (k > i) {
          take = k - i;
          next = k + 1;
        } else {
          take = w;
          next = i + w;
        }
      }
      int x = centre ? (width - static_cast<int>(take)) / 2 : 0;
      out.push_back({x, std::string(text.substr(i, take))});
      i = next;
    } while (i < end);
    if (i < n && text[i] == '\r') {
      ++i;
      if (i < n && text[i] == '\n') ++i;
    }
  }
  return out;
}

void StaticText::Draw() {
  uint8_t attr = GetColour(1);
  FillRect(Extent(), ' ', attr);
  auto lines = Layout(text_, Size().x);
  for (int y = 0; y < Size().y && y < static_cast<int>(lines.size()); ++y)
    WriteText(lines[y].x, y, lines[y].text, attr);
}

// ---------------------------------------------------------------------------------------------
// Label

Label::Label(const Rect& bounds, std::string text, View* link)
    : StaticText(bounds, std::move(text)), link_(link) {
  options |= ofPreProcess | ofPostProcess;
}

ColourMap Label::GetPalette() const {
  return {kLabelMap, sizeof kLabelMap};
}

void Label::Draw() {
  bool lit = link_ && link_->Focused();
  uint8_t attr = GetColour(lit ? 2 : 1);
  FillRect(Extent(), ' ', attr);
  WriteHotText(1, 0, Text(), attr, GetColour(lit ? 4 : 3));
}

void Label::HandleEvent(Event& e) {
  StaticText::HandleEvent(e);
  if (!link_) return;
  if (e.what == evMouseDown) {
    link_->Select();
    ClearEvent(e);
  } else if (HotKeyPressed(*this, e, HotKey(Text()))) {
    link_->Select();
    ClearEvent(e);
  }
}

// ---------------------------------------------------------------------------------------------
// Button

Button::Button(const Rect& bounds, std::string title, uint16_t command, uint8_t flags)
    : View(bounds), title_(std::move(title)), command_(command), flags_(flags) {
  options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
  eventMask |= evBroadcast;
}

ColourMap Button::GetPalette() const {
  return {kButtonMap, sizeof kButtonMap};
}

bool Button::ShowsAsDefault() const {
  if (!(flags_ & bfDefault)) return false;
  const View* cur = Owner() ? Owner()->Current() : nullptr;
  return !(cur && cur != this && dynamic_cast<const Button*>(cur));
}

void Button::Draw() {
  int w = Size().x, h = Size().y;
  uint8_t face = GetState(sfDisabled) ? GetColour(4)
                 : Focused()          ? GetColour(3)
                 : ShowsAsDefault()   ? GetColour(2)
                                      : GetColour(1);
  uint8_t hot = GetColour(5), shadow = GetColour(6);
  int fw = w - 1;
  FillRect(Extent(), ' ', shadow);
  int off = down_ ? 1 : 0;
  WriteChars(off, 0, ' ', face, fw);
  if (!down_) {
    WriteChars(fw, 0, 0xDC, shadow);
    if (h > 1) WriteChars(1, 1, 0xDF, shadow, fw);
  }
  int tw = HotTextWidth(title_);
  int x = off + std::max(0, (fw - tw) / 2);
  WriteHotText(x, 0, title_, face, GetState(sfDisabled) ? face : hot);
}

void Button::Press() {
  if (flags_ & bfBroadcast)
    Message(Owner(), evBroadcast, command_, this);
  else
    PutEvent(Event::Command(command_, reinterpret_cast<std::uintptr_t>(this)));
}

void Button::HandleEvent(Event& e) {
  if (e.what == evMouseDown) {
    if (GetState(sfDisabled)) {
      ClearEvent(e);
      return;
    }
    View::HandleEvent(e);
    Rect face(0, 0, Size().x - 1, Size().y);
    down_ = true;
    DrawView();
    while (MouseEvent(e, evMouseMove | evMouseAuto)) {
      bool in = face.Contains(MakeLocal(e.where));
      if (in != down_) {
        down_ = in;
        DrawView();
      }
    }
    bool pressed = e.what == evMouseUp && face.Contains(MakeLocal(e.where));
    down_ = false;
    DrawView();
    if (pressed) Press();
    ClearEvent(e);
    return;
  }
  View::HandleEvent(e);
  if (GetState(sfDisabled)) return;
  if (e.what == evKeyDown) {
    bool focusedPhase = Owner() && Owner()->CurrentPhase() == Group::phFocused && Selected();
    // A letter typed without Alt presses a button only where the owner asks for it (a
    // message box); in other dialogs it is text for whatever takes it, never a press.
    const bool plain = Owner() && (Owner()->options & ofPlainHotKeys);
    if (HotKeyPressed(*this, e, HotKey(title_), plain) ||
        (focusedPhase && (e.IsChar(kb::Enter) || e.IsChar(kb::Space)))) {
      Press();
      ClearEvent(e);
    }
  } else if (e.IsBroadcast(cm::Default) && (flags_ & bfDefault)) {
    Press();
    ClearEvent(e);
  }
}

// ---------------------------------------------------------------------------------------------
// InputLine

InputLine::InputLine(const Rect& bounds, int maxLen) : View(bounds), maxLen_(maxLen) {
  options |= ofSelectable | ofFirstClick;
  SetState(sfCursorVis, true);
}

void InputLine::SetData(std::string text) {
  data_ = std::move(text);
  curPos_ = 0;
  firstPos_ = 0;
  edited_ = false;
  SelectAll(Selected());
}

void InputLine::SelectAll(bool on) {
  selStart_ = 0;
  selEnd_ = on ? static_cast<int>(data_.size()) : 0;
  curPos_ = 0;
  firstPos_ = 0;
  AdjustFirst();
  DrawView();
}

void InputLine::SelectedChanged(bool selected) {
  SelectAll(selected);
}

void InputLine::AdjustFirst() {
  int vw = std::max(1, Size().x - 2);
  if (curPos_ < firstPos_) firstPos_ = curPos_;
  if (curPos_ - firstPos_ > vw - 1) firstPos_ = curPos_ - vw + 1;
  if (firstPos_ < 0) firstPos_ = 0;
  SetCursor(curPos_ - firstPos_ + 1, 0);
}

void InputLine::DeleteSelection() {
  if (!HasSelection()) return;
  data_.erase(selStart_, selEnd_ - selStart_);
  curPos_ = selStart_;
  selStart_ = selEnd_ = 0;
  edited_ = true;
}

void InputLine::Draw() {
  int w = Size().x;
  bool focused = Focused();
  uint8_t attr = GetColour(focused ? 2 : 1);
  FillRect(Extent(), ' ', attr);
  int vw = w - 2;
  for (int k = 0; k < vw; ++k) {
    int idx = firstPos_ + k;
    if (idx >= static_cast<int>(data_.size())) break;
    bool sel = focused && idx >= selStart_ && idx < selEnd_;
    WriteChars(1 + k, 0, static_cast<uint8_t>(data_[idx]), sel ? GetColour(3) : attr);
  }
  if (firstPos_ > 0) WriteChars(0, 0, 0x11, GetColour(4));
  if (static_cast<int>(data_.size()) > firstPos_ + vw) WriteChars(w - 1, 0, 0x10, GetColour(4));
  SetCursor(curPos_ - firstPos_ + 1, 0);
}

void InputLine::HandleEvent(Event& e) {
  View::HandleEvent(e);
  if (e.what == evMouseDown) {
    int x = MakeLocal(e.where).x;
    curPos_ = std::clamp(firstPos_ + x - 1, 0, static_cast<int>(data_.size()));
    selStart_ = selEnd_ = 0;
    AdjustFirst();
    DrawView();
    ClearEvent(e);
    return;
  }
  if (e.what != evKeyDown) return;
  PcKey k = CtrlToArrow(e.key);
  int size = static_cast<int>(data_.size());
  if (k.ch == 0) {
    switch (k.scan) {
      case scan::Left:
        if (curPos_ > 0) --curPos_;
        selStart_ = selEnd_ = 0;
        break;
      case scan::Right:
        if (curPos_ < size) ++curPos_;
        selStart_ = selEnd_ = 0;
        break;
      case scan::Home:
        curPos_ = 0;
        selStart_ = selEnd_ = 0;
        break;
      case scan::End:
        curPos_ = size;
        selStart_ = selEnd_ = 0;
        break;
      case scan::Del:
        if (HasSelection()) {
          DeleteSelection();
        } else if (curPos_ < size) {
          data_.erase(curPos_, 1);
          edited_ = true;
        }
        break;
      case scan::Ins:
        overwrite_ = !overwrite_;
        break;
      default:
        return;
    }
  } else if (k.ch == kb::Backspace || k.ch == 0x7F) {
    if (HasSelection()) {
      DeleteSelection();
    } else if (curPos_ > 0) {
      data_.erase(--curPos_, 1);
      edited_ = true;
    }
  } else if (k.ch == kb::CtrlY) {
    data_.clear();
    curPos_ = 0;
    selStart_ = selEnd_ = 0;
    edited_ = true;
  } else if (k.ch >= 0x20) {
    DeleteSelection();
    size = static_cast<int>(data_.size());
    if (overwrite_ && curPos_ < size) {
      data_[curPos_++] = static_cast<char>(k.ch);
      edited_ = true;
    } else if (size < maxLen_) {
      data_.insert(data_.begin() + curPos_++, static_cast<char>(k.ch));
      edited_ = true;
    }
  } else {
    return;
  }
  AdjustFirst();
  DrawView();
  ClearEvent(e);
}

}  // namespace qb::ui
