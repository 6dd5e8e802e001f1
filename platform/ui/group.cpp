// Groups: insertion order, focus, event routing, modal execution and drawing of children.
#include <algorithm>

#include "platform/ui/ui.h"

namespace qb::ui {

Group::Group(const Rect& bounds) : View(bounds) {
  eventMask = evAll;
}

Group::~Group() {
  std::vector<View*> kids;
  kids.swap(children_);
  current_ = nullptr;
  for (View* v : kids) {
    v->owner_ = nullptr;
    if (v->ownedByOwner_) delete v;
  }
}

bool Group::Selectable(const View* v) const {
  return (v->options & ofSelectable) && v->Visible() && !v->GetState(sfDisabled);
}

void Group::InsertView(View* v, bool owned) {
  if (!v || v->owner_) return;
  v->owner_ = this;
  v->ownedByOwner_ = owned;
  if (v->options & ofCenterX) v->origin_.x = (size_.x - v->size_.x) / 2;
  if (v->options & ofCenterY) v->origin_.y = (size_.y - v->size_.y) / 2;
  children_.push_back(v);
  if (!current_ && Selectable(v)) {
    current_ = v;
    v->SelectedChanged(true);
  }
  DrawView();
}

void Group::Remove(View* v) {
  auto it = std::find(children_.begin(), children_.end(), v);
  if (it == children_.end()) return;
  if (current_ == v) {
    current_ = nullptr;
    v->SelectedChanged(false);
  }
  children_.erase(it);
  if (!current_)
    for (View* c : children_)
      if (Selectable(c)) {
        current_ = c;
        c->SelectedChanged(true);
        break;
      }
  DrawView();
  v->owner_ = nullptr;
  if (v->ownedByOwner_) {
    v->ownedByOwner_ = false;
    delete v;
  }
}

void Group::SetCurrent(View* v) {
  if (v == current_) return;
  if (v && v->owner_ != this) return;
  View* old = current_;
  current_ = v;
  if (old) old->SelectedChanged(false);
  if (v) v->SelectedChanged(true);
  DrawView();
}

void Group::SelectNext(bool backwards) {
  int n = static_cast<int>(children_.size());
  if (n == 0) return;
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (children_[i] == current_) start = i;
  if (start < 0) start = backwards ? 0 : n - 1;
  for (int k = 1; k <= n; ++k) {
    int i = ((start + (backwards ? -k : k)) % n + n) % n;
    if (Selectable(children_[i])) {
      SetCurrent(children_[i]);
      return;
    }
  }
}

void Group::SelectFirst() {
  for (View* c : children_)
    if (Selectable(c)) {
      SetCurrent(c);
      return;
    }
}

uint16_t Group::ExecView(View& v) {
  bool inserted = false;
  if (!v.owner_) {
    Insert(v);
    inserted = true;
  }
  if (v.owner_ != this) return cm::Cancel;
  View* saved = current_;
  Application* a = App();
  v.SetState(sfModal, true);
  SetCurrent(&v);
  if (a) a->modal_.push_back(&v);
  uint16_t result = v.Execute();
  if (a) a->modal_.pop_back();
  v.SetState(sfModal, false);
  if (inserted) Remove(&v);
  if (saved && saved != &v) SetCurrent(saved);
  return result;
}

uint16_t Group::Execute() {
  Application* a = App();
  if (!a) return cm::Cancel;
  endState_ = 0;
  do {
    Event e;
    GetEvent(e);
    HandleEvent(e);
    if (endState_ == 0 && a->InputClosed()) endState_ = cm::Cancel;
  } while (endState_ == 0);
  return endState_;
}

namespace {
void Deliver(View* v, Event& e) {
  if ((e.what & v->eventMask) && !(v->GetState(sfDisabled) && (e.what & ~evBroadcast)))
    v->HandleEvent(e);
}
}  // namespace

void Group::HandleEvent(Event& e) {
  View::HandleEvent(e);
  if (e.what == evNothing) return;
  if (e.what & (evKeyDown | evCommand)) {
    std::vector<View*> kids = children_;
    phase_ = phPreProcess;
    for (View* c : kids) {
      if (c->owner_ != this || !(c->options & ofPreProcess)) continue;
      Deliver(c, e);
      if (e.what == evNothing) break;
    }
    if (e.what != evNothing && current_) {
      phase_ = phFocused;
      Deliver(current_, e);
    }
    if (e.what != evNothing) {
      phase_ = phPostProcess;
      for (View* c : kids) {
        if (c->owner_ != this || !(c->options & ofPostProcess)) continue;
        Deliver(c, e);
        if (e.what == evNothing) break;
      }
    }
    phase_ = phFocused;
  } else if (e.what & evMouse) {
    Point p = MakeLocal(e.where);  // the children's bounds are in these coordinates
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      View* c = *it;
      if (c->Visible() && c->Bounds().Contains(p)) {
        Deliver(c, e);
        break;
      }
    }
  } else if (e.what & evBroadcast) {
    std::vector<View*> kids = children_;
    for (View* c : kids) {
      if (c->owner_ != this) continue;
      Deliver(c, e);
      if (e.what == evNothing) break;
    }
  }
}

void Group::Draw() {
  DrawChildren();
}

void Group::DrawChildren() {
  if (!screen_) return;
  for (View* c : children_) {
    if (!c->Visible()) continue;
    c->screen_ = screen_;
    c->absOrigin_ = absOrigin_ + c->origin_;
    c->clip_ = clip_.Intersect(Rect(c->absOrigin_, c->absOrigin_ + c->size_));
    if (c->options & ofFramed) DrawFrameAround(c);
    c->Draw();
    if (c->GetState(sfShadow)) DrawShadow(c);
  }
}

void Group::DrawFrameAround(View* v) {
  Rect r = v->Bounds().Grown(1, 1);
  uint8_t attr = GetColour(v->Focused() ? dlg::FrameActive : dlg::FramePassive);
  int w = r.Width(), h = r.Height();
  WriteChars(r.a.x, r.a.y, 0xDA, attr);
  WriteChars(r.a.x + 1, r.a.y, 0xC4, attr, w - 2);
  WriteChars(r.b.x - 1, r.a.y, 0xBF, attr);
  for (int y = r.a.y + 1; y < r.b.y - 1; ++y) {
    WriteChars(r.a.x, y, 0xB3, attr);
    WriteChars(r.b.x - 1, y, 0xB3, attr);
  }
  WriteChars(r.a.x, r.a.y + h - 1, 0xC0, attr);
  WriteChars(r.a.x + 1, r.a.y + h - 1, 0xC4, attr, w - 2);
  WriteChars(r.b.x - 1, r.a.y + h - 1, 0xD9, attr);
}

void Group::DrawShadow(View* v) {
  Application* a = App();
  uint8_t attr = a ? a->ShadowAttr() : 0x08;
  Rect b = v->Bounds();
  for (int y = b.a.y + 1; y <= b.b.y; ++y)
    for (int x = b.b.x; x < b.b.x + 2; ++x) WriteAttr(x, y, attr);
  for (int x = b.a.x + 2; x < b.b.x; ++x) WriteAttr(x, b.b.y, attr);
}

}  // namespace qb::ui
