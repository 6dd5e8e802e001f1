// The application: screen layout, the event queue with idle and auto-repeat events, repaint.
#include <algorithm>
#include <array>

#include "platform/ui/ui.h"

namespace qb::ui {

namespace {
// Longest single wait; the loop simply waits again (it still never spins).
constexpr uint32_t kMaxWaitMs = 60000;
constexpr uint32_t kDoubleClickMs = 400;
}  // namespace

bool ConsoleHost::Wait(uint32_t ms) {
  int fd = console_.InputFd();
  uint32_t pending = console_.PendingMs();
  // No descriptor and nothing pending: no key can ever arrive (a headless console, or a
  // terminal that has hung up).
  if (fd < 0 && !pending) return false;
  if (pending) ms = std::min(ms, pending);
  std::array<int, 1> fds{fd};
  clock_.WaitReadable(fds, ms);
  return true;
}

std::string Application::DefaultPalette() {
  return std::string(
      "\x71"                      // desktop
      "\x70\x78\x74\x20\x28\x24"  // menu: normal, disabled, shortcut, selected, sel. disabled,
                                  // sel. shortcut
      "\x70\x74\x20\x24"          // status line: normal, shortcut, selected, sel. shortcut
      // dialog: frame passive, frame active, frame icon, scroll bar page, scroll bar controls
      "\x70\x7F\x7A\x13\x13"
      // static text, label normal, label selected, label shortcut
      "\x70\x70\x7F\x7E"
      // button normal, default, selected, disabled, shortcut, shadow
      "\x20\x2B\x2F\x78\x2E\x70"
      // input normal, input selected, input arrows
      "\x1F\x2F\x1A"
      // list normal, focused, selected, divider
      "\x30\x2F\x3E\x31",
      11 + dlg::kCount);
}

Application::Application(Host& host)
    : Group(Rect(0, 0, CellScreen::kCols, CellScreen::kRows)),
      host_(host),
      palette_(DefaultPalette()) {
  host_.Screen().FullWindow();
}

Application::~Application() {
  CellScreen& s = host_.Screen();
  s.SetTextAttr(0x07);
  s.FullWindow();
  s.Clear();
  s.SetCursorVisible(true);
  host_.Present();
}

void Application::InitViews() {
  if (viewsBuilt_) return;
  viewsBuilt_ = true;
  int w = Size().x, h = Size().y;
  if (auto m = MakeMenuBar(Rect(0, 0, w, 1))) menuBar_ = Insert(std::move(m));
  if (auto d = MakeDesktop(Rect(0, 1, w, h - 1))) desktop_ = Insert(std::move(d));
  if (auto s = MakeStatusLine(Rect(0, h - 1, w, h))) statusLine_ = Insert(std::move(s));
  if (desktop_) SetCurrent(desktop_);
}

std::unique_ptr<MenuBar> Application::MakeMenuBar(const Rect& r) {
  return std::make_unique<MenuBar>(r, std::vector<MenuItem>{});
}

std::unique_ptr<StatusLine> Application::MakeStatusLine(const Rect& r) {
  return std::make_unique<StatusLine>(r);
}

std::unique_ptr<Desktop> Application::MakeDesktop(const Rect& r) {
  return std::make_unique<Desktop>(r);
}

void Application::Run() {
  InitViews();
  modal_.push_back(this);
  SetState(sfModal, true);
  (void)Execute();  // the command that ended the application: Run ends either way
  SetState(sfModal, false);
  modal_.pop_back();
}

void Application::HandleEvent(Event& e) {
  Group::HandleEvent(e);
  if (e.IsCommand(cm::Quit)) {
    EndModal(cm::Quit);
    ClearEvent(e);
  }
}

bool Application::Translate(const InputEvent& in, Event& e) {
  e = Event{};
  if (in.kind == InputEvent::Key) {
    e = Event::Key(in.key);
    return true;
  }
  const qb::MouseEvent& m = in.mouse;
  e.where = {m.col, m.row};
  mouseWhere_ = e.where;
  uint64_t now = host_.NowMs();
  switch (m.kind) {
    case qb::MouseEvent::Down:
      e.what = evMouseDown;
      e.buttons = m.buttons ? m.buttons : 1;
      e.doubleClick =
          lastDownMs_ && now - lastDownMs_ <= kDoubleClickMs && e.where == lastDownWhere_;
      lastDownMs_ = e.doubleClick ? 0 : now;
      lastDownWhere_ = e.where;
      mouseButtons_ = e.buttons;
      autoNext_ = now + repeatFirst_;
      break;
    case qb::MouseEvent::Up:
      // buttons: those still held after the release.
      e.what = evMouseUp;
      e.buttons = m.buttons;
      mouseButtons_ = m.buttons;
      break;
    case qb::MouseEvent::Move:
      e.what = evMouseMove;
      e.buttons = m.buttons;
      if (m.buttons && !mouseButtons_) autoNext_ = now + repeatFirst_;
      mouseButtons_ = m.buttons;
      break;
  }
  return true;
}

void Application::GetEvent(Event& e) {
  e = Event{};
  if (!pending_.empty()) {
    e = pending_.front();
    pending_.pop_front();
    activity_ = true;
    dirty_ = true;
    return;
  }
  for (;;) {
    if (dirty_) Redraw();
    if (std::optional<InputEvent> in = host_.Poll()) {
      if (!Translate(*in, e)) continue;
      activity_ = true;
      dirty_ = true;
      if (statusLine_ && statusLine_->Visible() &&
          (e.what == evKeyDown || (e.what == evMouseDown && statusLine_->MouseInView(e.where))))
        statusLine_->HandleEvent(e);
      if (e.what != evNothing) return;
      continue;
    }
    uint64_t now = host_.NowMs();
    if (mouseButtons_ && now >= autoNext_) {
      e.what = evMouseAuto;
      e.where = mouseWhere_;
      e.buttons = mouseButtons_;
      autoNext_ = now + repeatNext_;
      dirty_ = true;
      return;
    }
    if (activity_) {
      activity_ = false;
      if (idleInterval_) idleNext_ = now + idleInterval_;
      Idle();
      return;
    }
    if (idleInterval_ && now >= idleNext_) {
      idleNext_ = now + idleInterval_;
      Idle();
      return;
    }
    uint64_t deadline = UINT64_MAX;
    if (mouseButtons_) deadline = autoNext_;
    if (idleInterval_) deadline = std::min(deadline, idleNext_);
    uint32_t wait = kMaxWaitMs;
    if (deadline != UINT64_MAX)
      wait = static_cast<uint32_t>(std::min<uint64_t>(kMaxWaitMs, deadline - now));
    if (!host_.Wait(wait)) {
      inputClosed_ = true;
      mouseButtons_ = 0;
      return;
    }
  }
}

void Application::Redraw() {
  CellScreen& s = host_.Screen();
  screen_ = &s;
  absOrigin_ = Origin();
  clip_ = Bounds().Intersect(Rect(0, 0, CellScreen::kCols, CellScreen::kRows));
  Draw();
  PlaceCursor();
  dirty_ = false;
  host_.Present();
}

void Application::PlaceCursor() {
  CellScreen& s = host_.Screen();
  View* leaf = this;
  while (auto* g = dynamic_cast<Group*>(leaf)) {
    if (!g->Current()) break;
    leaf = g->Current();
  }
  bool show = false;
  if (leaf != this && leaf->GetState(sfCursorVis) && leaf->screen_ &&
      !(menuBar_ && menuBar_->IsOpen())) {
    Point p = leaf->absOrigin_ + leaf->Cursor();
    if (leaf->clip_.Contains(p)) {
      show = true;
      if (s.CursorCol() != p.x || s.CursorRow() != p.y) s.GotoXY(p.x + 1, p.y + 1);
    }
  }
  if (s.CursorVisible() != show) s.SetCursorVisible(show);
}

}  // namespace qb::ui
