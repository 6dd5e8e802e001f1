// Scroll bars and list boxes.
#include <algorithm>

#include "platform/ui/ui.h"

namespace qb::ui {

namespace {
constexpr char kScrollBarMap[] = {dlg::ScrollPage, dlg::ScrollControls, dlg::ScrollControls};
constexpr char kListBoxMap[] = {dlg::ListNormal, dlg::ListNormal, dlg::ListFocused,
                                dlg::ListSelected, dlg::ListDivider};
enum Part { kArrowBack, kArrowFwd, kPageBack, kPageFwd, kThumb };
}  // namespace

// ---------------------------------------------------------------------------------------------
// ScrollBar

ScrollBar::ScrollBar(const Rect& bounds) : View(bounds) {}

ColourMap ScrollBar::GetPalette() const {
  return {kScrollBarMap, sizeof kScrollBarMap};
}

void ScrollBar::SetParams(int value, int mn, int mx, int pageStep, int arrowStep) {
  if (mx < mn) mx = mn;
  value = std::clamp(value, mn, mx);
  bool changed = value != value_;
  value_ = value;
  min_ = mn;
  max_ = mx;
  pageStep_ = std::max(1, pageStep);
  arrowStep_ = std::max(1, arrowStep);
  DrawView();
  if (changed) Message(Owner(), evBroadcast, cm::ScrollBarChanged, this);
}

int ScrollBar::ThumbPos() const {
  int len = Vertical() ? Size().y : Size().x;
  if (max_ <= min_ || len <= 3) return 1;
  return 1 + ((value_ - min_) * (len - 3) + (max_ - min_) / 2) / (max_ - min_);
}

int ScrollBar::Part(Point local) const {
  int s = Vertical() ? local.y : local.x;
  int len = Vertical() ? Size().y : Size().x;
  if (s <= 0) return kArrowBack;
  if (s >= len - 1) return kArrowFwd;
  int t = ThumbPos();
  if (s < t) return kPageBack;
  if (s > t) return kPageFwd;
  return kThumb;
}

void ScrollBar::Draw() {
  int len = Vertical() ? Size().y : Size().x;
  uint8_t page = GetColour(1), arrows = GetColour(2), thumb = GetColour(3);
  auto put = [&](int s, uint8_t ch, uint8_t attr) {
    if (Vertical())
      WriteChars(0, s, ch, attr);
    else
      WriteChars(s, 0, ch, attr);
  };
  for (int s = 1; s < len - 1; ++s) put(s, 0xB1, page);
  put(0, Vertical() ? 0x1E : 0x11, arrows);
  put(len - 1, Vertical() ? 0x1F : 0x10, arrows);
  if (len > 2) put(ThumbPos(), 0xFE, thumb);
}

void ScrollBar::HandleEvent(Event& e) {
  View::HandleEvent(e);
  if (e.what != evMouseDown) return;
  Message(Owner(), evBroadcast, cm::ScrollBarClicked, this);
  int part = Part(MakeLocal(e.where));
  auto step = [&](int p) {
    switch (p) {
      case kArrowBack:
        SetValue(value_ - arrowStep_);
        break;
      case kArrowFwd:
        SetValue(value_ + arrowStep_);
        break;
      case kPageBack:
        SetValue(value_ - pageStep_);
        break;
      case kPageFwd:
        SetValue(value_ + pageStep_);
        break;
      default:
        break;
    }
  };
  if (part == kThumb) {
    int len = Vertical() ? Size().y : Size().x;
    do {
      Point p = MakeLocal(e.where);
      int s = std::clamp(Vertical() ? p.y : p.x, 1, std::max(1, len - 2));
      if (len > 3) SetValue(min_ + ((s - 1) * (max_ - min_) + (len - 3) / 2) / (len - 3));
    } while (MouseEvent(e, evMouseMove));
  } else {
    step(part);
    while (MouseEvent(e, evMouseAuto | evMouseMove))
      if (e.what == evMouseAuto && Part(MakeLocal(e.where)) == part && MouseInView(e.where))
        step(part);
  }
  ClearEvent(e);
}

// ---------------------------------------------------------------------------------------------
// ListBox

ListBox::ListBox(const Rect& bounds, ScrollBar* vScroll) : View(bounds), vScroll_(vScroll) {
  options |= ofSelectable | ofFirstClick;
  eventMask |= evBroadcast;
  SyncScrollBar();
}

ColourMap ListBox::GetPalette() const {
  return {kListBoxMap, sizeof kListBoxMap};
}

void ListBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  focused_ = 0;
  top_ = 0;
  SyncScrollBar();
  DrawView();
}

std::string ListBox::FocusedText() const {
  if (focused_ < 0 || focused_ >= Count()) return {};
  return items_[focused_];
}

void ListBox::SyncScrollBar() {
  if (vScroll_)
    vScroll_->SetParams(focused_, 0, std::max(0, Count() - 1), std::max(1, Size().y - 1), 1);
}

void ListBox::FocusItem(int item) {
  int h = std::max(1, Size().y);
  focused_ = std::clamp(item, 0, std::max(0, Count() - 1));
  if (focused_ < top_) top_ = focused_;
  if (focused_ >= top_ + h) top_ = focused_ - h + 1;
  SyncScrollBar();
  DrawView();
}

void ListBox::Draw() {
  int w = Size().x, h = Size().y;
  bool focused = Focused();
  for (int y = 0; y < h; ++y) {
    int item = top_ + y;
    uint8_t attr = GetColour(focused ? 1 : 2);
    if (item == focused_ && item < Count()) attr = GetColour(focused ? 3 : 4);
    WriteChars(0, y, ' ', attr, w);
    if (item < Count())
      WriteText(1, y, std::string_view(items_[item]).substr(0, std::max(0, w - 1)), attr);
  }
}

void ListBox::HandleEvent(Event& e) {
  View::HandleEvent(e);
  if (e.what == evMouseDown) {
    bool dbl = e.doubleClick;
    do {
      Point p = MakeLocal(e.where);
      if (Extent().Contains(p)) {
        if (top_ + p.y < Count()) FocusItem(top_ + p.y);
      } else if (e.what == evMouseAuto || e.what == evMouseMove) {
        if (p.y < 0) FocusItem(focused_ - 1);
        if (p.y >= Size().y) FocusItem(focused_ + 1);
      }
    } while (MouseEvent(e, evMouseMove | evMouseAuto));
    ClearEvent(e);
    if (dbl) Message(Owner(), evBroadcast, cm::ListItemSelected, this);
    return;
  }
  if (e.what == evKeyDown) {
    PcKey k = CtrlToArrow(e.key);
    int h = std::max(1, Size().y);
    if (k.ch == kb::Space) {
      ClearEvent(e);
      Message(Owner(), evBroadcast, cm::ListItemSelected, this);
      return;
    }
    if (k.ch != 0) return;
    switch (k.scan) {
      case scan::Up:
        FocusItem(focused_ - 1);
        break;
      case scan::Down:
        FocusItem(focused_ + 1);
        break;
      case scan::PgUp:
        FocusItem(focused_ - h);
        break;
      case scan::PgDn:
        FocusItem(focused_ + h);
        break;
      case scan::Home:
        FocusItem(0);
        break;
      case scan::End:
        FocusItem(Count() - 1);
        break;
      default:
        return;
    }
    ClearEvent(e);
    return;
  }
  if (e.IsBroadcast(cm::ScrollBarChanged) && vScroll_ && e.InfoPtr<ScrollBar>() == vScroll_ &&
      vScroll_->Value() != focused_)
    FocusItem(vScroll_->Value());
}

}  // namespace qb::ui
