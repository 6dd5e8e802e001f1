// Windows, dialogs and the desktop.
#include <algorithm>
#include <array>

#include "platform/ui/ui.h"

namespace qb::ui {

Window::Window(const Rect& bounds, std::string title, uint8_t f)
    : Group(bounds), flags(f), title_(std::move(title)) {
  options |= ofSelectable;
  SetState(sfShadow, true);
}

void Window::Draw() {
  bool active = Focused();
  uint8_t frame = GetColour(active ? dlg::FrameActive : dlg::FramePassive);
  uint8_t back = GetColour(dlg::FramePassive);
  int w = Size().x, h = Size().y;
  FillRect(Extent(), ' ', back);
  const uint8_t* c = active ? reinterpret_cast<const uint8_t*>("\xC9\xCD\xBB\xBA\xC8\xBC")
                            : reinterpret_cast<const uint8_t*>("\xDA\xC4\xBF\xB3\xC0\xD9");
  WriteChars(0, 0, c[0], frame);
  WriteChars(1, 0, c[1], frame, w - 2);
  WriteChars(w - 1, 0, c[2], frame);
  for (int y = 1; y < h - 1; ++y) {
    WriteChars(0, y, c[3], frame);
    WriteChars(w - 1, y, c[3], frame);
  }
  WriteChars(0, h - 1, c[4], frame);
  WriteChars(1, h - 1, c[1], frame, w - 2);
  WriteChars(w - 1, h - 1, c[5], frame);
  if (!title_.empty()) {
    std::string t = " " + title_ + " ";
    int room = std::max(0, w - 4);
    if (static_cast<int>(t.size()) > room) t.resize(room);
    WriteText((w - static_cast<int>(t.size())) / 2, 0, t, frame);
  }
  if ((flags & wfClose) && active) WriteText(2, 0, "[\xFE]", GetColour(dlg::FrameIcon));
  DrawChildren();
}

void Window::DragMove(Event& e) {
  Point start = e.where;
  Rect b0 = Bounds();
  SetState(sfDragging, true);
  while (MouseEvent(e, evMouseMove)) {
    Point d = e.where - start;
    Rect nb = b0.Moved(d.x, d.y);
    if (Group* o = Owner()) {
      int maxX = std::max(0, o->Size().x - nb.Width());
      int maxY = std::max(0, o->Size().y - nb.Height());
      int x = std::clamp(nb.a.x, 0, maxX), y = std::clamp(nb.a.y, 0, maxY);
      nb = nb.Moved(x - nb.a.x, y - nb.a.y);
    }
    SetBounds(nb);
  }
  SetState(sfDragging, false);
}

void Window::HandleEvent(Event& e) {
  if (e.what == evMouseDown) {
    Point p = MakeLocal(e.where);
    if (p.y == 0 && Extent().Contains(p)) {
      if (!Selected()) Select();
      if ((flags & wfClose) && p.x >= 2 && p.x <= 4) {
        // The close box acts when the button is released on it.
        while (MouseEvent(e, evMouseMove | evMouseAuto)) {
        }
        Point q = MakeLocal(e.where);
        if (e.what == evMouseUp && q.y == 0 && q.x >= 2 && q.x <= 4)
          PutEvent(Event::Command(cm::Close, reinterpret_cast<std::uintptr_t>(this)));
        ClearEvent(e);
        return;
      }
      if (flags & wfMove) {
        DragMove(e);
        ClearEvent(e);
        return;
      }
    }
  }
  Group::HandleEvent(e);
  if (e.what == evKeyDown) {
    if (e.IsChar(kb::Tab)) {
      SelectNext(false);
      ClearEvent(e);
    } else if (e.IsScan(scan::ShiftTab)) {
      SelectNext(true);
      ClearEvent(e);
    }
  } else if (e.IsCommand(cm::Close)) {
    if (GetState(sfModal)) PutEvent(Event::Command(cm::Cancel));
    ClearEvent(e);
  }
}

// ---------------------------------------------------------------------------------------------

namespace {
// Dialog entry i maps to application entry DialogFirst + i - 1.
constexpr auto kDialogMap = [] {
  std::array<char, dlg::kCount> m{};
  for (int i = 0; i < dlg::kCount; ++i) m[i] = static_cast<char>(app::DialogFirst + i);
  return m;
}();
}  // namespace

Dialog::Dialog(const Rect& bounds, std::string title, uint8_t f)
    : Window(bounds, std::move(title), f) {}

ColourMap Dialog::GetPalette() const {
  return {kDialogMap.data(), kDialogMap.size()};
}

void Dialog::HandleEvent(Event& e) {
  Window::HandleEvent(e);
  if (e.what == evKeyDown) {
    if (e.IsChar(kb::Esc)) {
      PutEvent(Event::Command(cm::Cancel));
      ClearEvent(e);
    } else if (e.IsChar(kb::Enter)) {
      ClearEvent(e);
      Message(this, evBroadcast, cm::Default);
    }
  } else if (e.what == evCommand) {
    switch (e.command) {
      case cm::OK:
      case cm::Cancel:
      case cm::Yes:
      case cm::No:
        if (GetState(sfModal)) {
          EndModal(e.command);
          ClearEvent(e);
        }
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------

Desktop::Desktop(const Rect& bounds) : Group(bounds) {
  options |= ofSelectable;
}

void Desktop::Draw() {
  FillRect(Extent(), kPattern, GetColour(app::Desktop));
  DrawChildren();
}

}  // namespace qb::ui
