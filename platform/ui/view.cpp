// Geometry, keys, the plain view and Message().
#include <algorithm>

#include "platform/ui/ui.h"

namespace qb::ui {

Rect Rect::Intersect(const Rect& o) const {
  Rect r(std::max(a.x, o.a.x), std::max(a.y, o.a.y), std::min(b.x, o.b.x), std::min(b.y, o.b.y));
  if (r.Empty()) return {};
  return r;
}

namespace {
// Scan codes of Alt + 'A' .. Alt + 'Z'.
constexpr uint8_t kAltScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
}  // namespace

PcKey AltKey(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return {};
  return {0, kAltScan[letter - 'A']};
}

char AltLetter(PcKey k) {
  if (k.ch != 0 || k.scan == 0) return 0;
  for (int i = 0; i < 26; ++i)
    if (kAltScan[i] == k.scan) return static_cast<char>('A' + i);
  return 0;
}

char HotKey(std::string_view text) {
  size_t p = text.find('~');
  if (p == std::string_view::npos || p + 1 >= text.size()) return 0;
  char c = text[p + 1];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c;
}

int HotTextWidth(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return c != '~'; }));
}

PcKey CtrlToArrow(PcKey k) {
  switch (k.ch) {
    case 0x13:
      return {0, scan::Left};
    case 0x04:
      return {0, scan::Right};
    case 0x05:
      return {0, scan::Up};
    case 0x18:
      return {0, scan::Down};
    case 0x01:
      return {0, scan::Home};
    case 0x06:
      return {0, scan::End};
    case 0x12:
      return {0, scan::PgUp};
    case 0x03:
      return {0, scan::PgDn};
    case 0x07:
      return {0, scan::Del};
    case 0x16:
      return {0, scan::Ins};
    default:
      return k;
  }
}

bool EnterToTab(Event& e) {
  if (!e.IsChar(kb::Enter)) return false;
  e.key = PcKey{kb::Tab, 15};
  return true;
}

// ---------------------------------------------------------------------------------------------

View::View(const Rect& bounds) : origin_(bounds.a), size_{bounds.Width(), bounds.Height()} {}

View::~View() = default;

void View::SetBounds(const Rect& r) {
  origin_ = r.a;
  size_ = {r.Width(), r.Height()};
  DrawView();
}

Point View::MakeGlobal(Point local) const {
  Point p = local + origin_;
  for (const Group* g = owner_; g; g = g->Owner()) p = p + g->Origin();
  return p;
}

Point View::MakeLocal(Point global) const {
  Point zero = MakeGlobal({0, 0});
  return global - zero;
}

Application* View::App() const {
  const View* v = this;
  while (v->owner_) v = v->owner_;
  return dynamic_cast<Application*>(const_cast<View*>(v));
}

void View::SetState(uint16_t flags, bool on) {
  if (on)
    state_ |= flags;
  else
    state_ &= static_cast<uint16_t>(~flags);
  DrawView();
}

bool View::Selected() const {
  return owner_ && owner_->Current() == this;
}

bool View::Focused() const {
  for (const View* v = this; v->owner_; v = v->owner_)
    if (v->owner_->Current() != v) return false;
  return true;
}

void View::Select() {
  if (owner_ && (options & ofSelectable)) owner_->SetCurrent(this);
}

uint8_t View::GetColour(uint8_t index) const {
  int i = index;
  for (const View* v = this; v; v = v->owner_) {
    ColourMap m = v->GetPalette();
    if (!m.empty()) {
      if (i < 1 || i > static_cast<int>(m.size())) return kErrorAttr;
      i = static_cast<uint8_t>(m[i - 1]);
    }
  }
  return static_cast<uint8_t>(i);
}

void View::Draw() {
  FillRect(Extent(), ' ', GetColour(1));
}

void View::DrawView() {
  if (Application* a = App()) a->Invalidate();
}

void View::WriteChars(int x, int y, uint8_t ch, uint8_t attr, int count) {
  if (!screen_) return;
  for (int k = 0; k < count; ++k) {
    Point p = absOrigin_ + Point{x + k, y};
    if (clip_.Contains(p)) screen_->Put(p.x, p.y, ch, attr);
  }
}

void View::WriteText(int x, int y, std::string_view text, uint8_t attr) {
  for (size_t k = 0; k < text.size(); ++k)
    WriteChars(x + static_cast<int>(k), y, static_cast<uint8_t>(text[k]), attr);
}

int View::WriteHotText(int x, int y, std::string_view text, uint8_t attr, uint8_t hotAttr) {
  bool hot = false;
  int n = 0;
  for (char c : text) {
    if (c == '~') {
      hot = !hot;
      continue;
    }
    WriteChars(x + n, y, static_cast<uint8_t>(c), hot ? hotAttr : attr);
    ++n;
  }
  return n;
}

void View::FillRect(const Rect& r, uint8_t ch, uint8_t attr) {
  for (int y = r.a.y; y < r.b.y; ++y) WriteChars(r.a.x, y, ch, attr, r.Width());
}

void View::WriteAttr(int x, int y, uint8_t attr) {
  if (!screen_) return;
  Point p = absOrigin_ + Point{x, y};
  if (clip_.Contains(p) && p.x < CellScreen::kCols && p.y < CellScreen::kRows && p.x >= 0 &&
      p.y >= 0)
    screen_->Put(p.x, p.y, screen_->Char(p.x, p.y), attr);
}

void View::HandleEvent(Event& e) {
  if (e.what == evMouseDown && !Selected() && (options & ofSelectable) && !GetState(sfDisabled)) {
    Select();
    if (!(options & ofFirstClick)) ClearEvent(e);
  }
}

void View::ClearEvent(Event& e) const {
  e.what = evNothing;
  e.SetInfo(this);
}

void View::GetEvent(Event& e) {
  if (Application* a = App()) {
    a->GetEvent(e);
  } else {
    e = Event{};
  }
}

void View::PutEvent(const Event& e) {
  if (Application* a = App()) a->PutEvent(e);
}

bool View::MouseEvent(Event& e, uint16_t mask) {
  Application* a = App();
  if (!a) return false;
  do {
    a->GetEvent(e);
    if (a->InputClosed()) return false;
  } while (!(e.what & (mask | evMouseUp)));
  return e.what != evMouseUp;
}

void View::EndModal(uint16_t command) {
  if (Application* a = App(); a && a->TopModal()) {
    a->TopModal()->endState_ = command;
    return;
  }
  for (View* v = this; v; v = v->owner_)
    if (v->GetState(sfModal)) {
      v->endState_ = command;
      return;
    }
}

View* Message(View* receiver, uint16_t what, uint16_t command, std::uintptr_t info) {
  if (!receiver) return nullptr;
  Event e;
  e.what = what;
  e.command = command;
  e.info = info;
  receiver->HandleEvent(e);
  if (e.what == evNothing) return e.InfoPtr<View>();
  return nullptr;
}

}  // namespace qb::ui
