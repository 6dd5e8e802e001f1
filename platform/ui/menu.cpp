// The menu bar with its drop-down boxes, and the status line.
#include <algorithm>

#include "platform/ui/ui.h"

namespace qb::ui {

namespace {
constexpr char kMenuMap[] = {app::MenuNormal,   app::MenuDisabled,    app::MenuShortcut,
                             app::MenuSelected, app::MenuSelDisabled, app::MenuSelShortcut};
constexpr char kStatusMap[] = {app::StatusNormal, app::StatusShortcut, app::StatusSelected,
                               app::StatusSelShortcut};

char UpperAscii(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return static_cast<char>(c);
}
}  // namespace

// A drop-down box: a framed column of items below entry `entry` of the bar. MenuBar::RunMenu
// runs it as a modal view of the application (ExecView: inserted above everything, its
// Execute loop handing every event to HandleEvent) until it ends with an outcome: an item
// chosen, the menu closed, or a switch to another entry of the bar.
class MenuBox : public Group {
 public:
  enum class Outcome { Closed, Chosen, Switch };

  MenuBox(const Rect& bounds, const std::vector<MenuItem>& items, MenuBar& bar, int entry)
      : Group(bounds), items_(items), bar_(bar), entry_(entry) {
    SetState(sfShadow, true);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
      if (!items_[i].IsSeparator()) {
        sel_ = i;
        break;
      }
  }
  static Rect Place(const std::vector<MenuItem>& items, int x) {
    int textW = 0, keyW = 0;
    for (const MenuItem& m : items) {
      textW = std::max(textW, HotTextWidth(m.text));
      keyW = std::max(keyW, static_cast<int>(m.keyText.size()));
    }
    int w = textW + (keyW ? keyW + 2 : 0) + 4;
    int h = static_cast<int>(items.size()) + 2;
    x = std::max(0, std::min(x, CellScreen::kCols - w));
    return Rect(x, 1, x + w, 1 + h);
  }
  ColourMap GetPalette() const override { return {kMenuMap, sizeof kMenuMap}; }
  int ItemAt(Point local) const {
    int i = local.y - 1;
    if (local.x < 1 || local.x >= Size().x - 1 || i < 0 || i >= static_cast<int>(items_.size()))
      return -1;
    return items_[i].IsSeparator() ? -1 : i;
  }
  void Draw() override {
    int w = Size().x, h = Size().y;
    uint8_t normal = GetColour(1);
    FillRect(Extent(), ' ', normal);
    WriteChars(0, 0, 0xDA, normal);
    WriteChars(1, 0, 0xC4, normal, w - 2);
    WriteChars(w - 1, 0, 0xBF, normal);
    WriteChars(0, h - 1, 0xC0, normal);
    WriteChars(1, h - 1, 0xC4, normal, w - 2);
    WriteChars(w - 1, h - 1, 0xD9, normal);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      int y = i + 1;
      const MenuItem& m = items_[i];
      if (m.IsSeparator()) {
        WriteChars(0, y, 0xC3, normal);
        WriteChars(1, y, 0xC4, normal, w - 2);
        WriteChars(w - 1, y, 0xB4, normal);
        continue;
      }
      bool sel = i == sel_;
      uint8_t attr = GetColour(sel ? 4 : 1), hot = GetColour(sel ? 6 : 3);
      WriteChars(0, y, 0xB3, normal);
      WriteChars(w - 1, y, 0xB3, normal);
      WriteChars(1, y, ' ', attr, w - 2);
      WriteHotText(2, y, m.text, attr, hot);
      if (!m.keyText.empty())
        WriteText(w - 2 - static_cast<int>(m.keyText.size()), y, m.keyText, attr);
    }
  }
  void Move(int d) {
    int n = static_cast<int>(items_.size());
    if (n == 0) return;
    int i = sel_;
    for (int k = 0; k < n; ++k) {
      i = ((i + d) % n + n) % n;
      if (!items_[i].IsSeparator()) {
        sel_ = i;
        DrawView();
        return;
      }
    }
  }
  int Selection() const { return sel_; }
  void SetSelection(int i) {
    if (i != sel_) {
      sel_ = i;
      DrawView();
    }
  }
  const MenuItem* ItemWithHotKey(char c) const {
    for (const MenuItem& m : items_)
      if (!m.IsSeparator() && c && HotKey(m.text) == c) return &m;
    return nullptr;
  }
  const std::vector<MenuItem>& Items() const { return items_; }

  void HandleEvent(Event& e) override;

  Outcome outcome = Outcome::Closed;
  uint16_t chosen = 0;          // the command of the chosen item
  int next = -1;                // the entry to switch to
  std::vector<Event> deferred;  // commands and broadcasts to post again afterwards

 private:
  void Choose(uint16_t command) {
    outcome = Outcome::Chosen;
    chosen = command;
    EndModal(cm::OK);
  }
  void Close() {
    outcome = Outcome::Closed;
    EndModal(cm::Cancel);
  }
  void SwitchTo(int entry) {
    outcome = Outcome::Switch;
    next = entry;
    EndModal(cm::OK);
  }

  const std::vector<MenuItem>& items_;
  MenuBar& bar_;
  int entry_;  // the bar entry this box drops down from
  int sel_ = -1;
};

void MenuBox::HandleEvent(Event& e) {
  const int n = static_cast<int>(bar_.entries_.size());
  if (e.what == evKeyDown) {
    if (const MenuItem* m = bar_.FindKey(e.key)) return Choose(m->command);
    if (char c = AltLetter(e.key)) {
      int target = -1;
      for (int i = 0; i < n; ++i)
        if (HotKey(bar_.entries_[i].text) == c) target = i;
      if (target >= 0 && target != entry_) return SwitchTo(target);
      if (target < 0)
        if (const MenuItem* m = ItemWithHotKey(c)) return Choose(m->command);
      return;
    }
    PcKey k = e.key;
    if (k.ch == 0) {
      if (k.scan == scan::Up) Move(-1);
      if (k.scan == scan::Down) Move(1);
      if (k.scan == scan::Left && n > 1) return SwitchTo((entry_ + n - 1) % n);
      if (k.scan == scan::Right && n > 1) return SwitchTo((entry_ + 1) % n);
      if (k.scan == scan::F10) return Close();
      return;
    }
    if (k.ch == kb::Esc) return Close();
    if (k.ch == kb::Enter) {
      if (sel_ >= 0) Choose(items_[sel_].command);
      return;
    }
    if (const MenuItem* m = ItemWithHotKey(UpperAscii(k.ch))) Choose(m->command);
    return;
  }
  if (e.what & evMouse) {
    const bool inBox = MouseInView(e.where);
    const int onBar = bar_.MouseInView(e.where) ? bar_.EntryAt(bar_.MakeLocal(e.where)) : -1;
    if (inBox) {
      const int i = ItemAt(MakeLocal(e.where));
      if (i >= 0) SetSelection(i);
      if (e.what == evMouseUp && i >= 0) Choose(items_[i].command);
      return;
    }
    if (onBar >= 0) {
      if (onBar == entry_ && e.what == evMouseDown) return Close();
      if (onBar != entry_ && (e.what & (evMouseDown | evMouseMove))) SwitchTo(onBar);
      return;
    }
    if (e.what == evMouseDown) Close();
    return;
  }
  if (e.what & (evCommand | evBroadcast)) deferred.push_back(e);
}

// ---------------------------------------------------------------------------------------------

MenuBar::MenuBar(const Rect& bounds, std::vector<MenuItem> entries)
    : View(bounds), entries_(std::move(entries)) {
  options |= ofPreProcess;
}

MenuBar::~MenuBar() = default;

ColourMap MenuBar::GetPalette() const {
  return {kMenuMap, sizeof kMenuMap};
}

Rect MenuBar::EntryBounds(int entry) const {
  int x = 1;
  for (int j = 0; j < entry && j < static_cast<int>(entries_.size()); ++j)
    x += HotTextWidth(entries_[j].text) + 2;
  int w = entry < static_cast<int>(entries_.size()) ? HotTextWidth(entries_[entry].text) + 2 : 0;
  return Rect(x, 0, x + w, 1);
}

int MenuBar::EntryAt(Point local) const {
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
    if (EntryBounds(i).Contains(local)) return i;
  return -1;
}

const MenuItem* MenuBar::FindKey(PcKey k) const {
  if (k.ch == 0 && k.scan == 0) return nullptr;
  for (const MenuItem& e : entries_) {
    if (e.command && e.key == k) return &e;
    for (const MenuItem& m : e.submenu)
      if (!m.IsSeparator() && m.command && m.key == k) return &m;
  }
  return nullptr;
}

void MenuBar::Draw() {
  uint8_t normal = GetColour(1);
  FillRect(Extent(), ' ', normal);
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    Rect r = EntryBounds(i);
    bool sel = i == open_;
    uint8_t attr = GetColour(sel ? 4 : 1), hot = GetColour(sel ? 6 : 3);
    WriteChars(r.a.x, 0, ' ', attr, r.Width());
    WriteHotText(r.a.x + 1, 0, entries_[i].text, attr, hot);
  }
}

uint16_t MenuBar::RunMenu(int entry) {
  Application* a = App();
  if (!a || entries_.empty()) return 0;
  const int n = static_cast<int>(entries_.size());
  uint16_t result = 0;
  std::vector<Event> deferred;
  int cur = std::clamp(entry, 0, n - 1);
  for (;;) {
    open_ = cur;
    DrawView();
    const MenuItem& entryItem = entries_[cur];
    if (entryItem.submenu.empty()) {
      // An entry without items is a command of its own.
      result = entryItem.command;
      break;
    }
    Rect eb = EntryBounds(cur);
    MenuBox box(MenuBox::Place(entryItem.submenu, MakeGlobal(eb.a).x), entryItem.submenu, *this,
                cur);
    a->ExecView(box);  // ends with Cancel when the input closes: the menu closes
    deferred.insert(deferred.end(), box.deferred.begin(), box.deferred.end());
    if (box.outcome == MenuBox::Outcome::Chosen) result = box.chosen;
    if (box.outcome != MenuBox::Outcome::Switch) break;
    cur = box.next;
  }
  open_ = -1;
  DrawView();
  for (const Event& e : deferred) a->PutEvent(e);
  return result;
}

void MenuBar::HandleEvent(Event& e) {
  View::HandleEvent(e);
  int entry = -1;
  if (e.what == evKeyDown) {
    if (e.IsScan(scan::F10)) {
      entry = 0;
    } else if (char c = AltLetter(e.key)) {
      for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
        if (HotKey(entries_[i].text) == c) entry = i;
    }
    if (entry < 0) {
      if (const MenuItem* m = FindKey(e.key)) {
        uint16_t c = m->command;
        ClearEvent(e);
        PutEvent(Event::Command(c));
      }
      return;
    }
  } else if (e.what == evMouseDown) {
    entry = EntryAt(MakeLocal(e.where));
    ClearEvent(e);
    if (entry < 0) return;
  } else {
    return;
  }
  ClearEvent(e);
  if (entries_.empty()) return;
  uint16_t c = RunMenu(entry);
  if (c) PutEvent(Event::Command(c));
}

// ---------------------------------------------------------------------------------------------

StatusLine::StatusLine(const Rect& bounds, std::vector<StatusItem> items)
    : View(bounds), items_(std::move(items)) {
  eventMask = evMouseDown | evKeyDown;
}

ColourMap StatusLine::GetPalette() const {
  return {kStatusMap, sizeof kStatusMap};
}

void StatusLine::Draw() {
  uint8_t normal = GetColour(1);
  FillRect(Extent(), ' ', normal);
  int x = 1;
  for (const StatusItem& it : items_) {
    x += WriteHotText(x, 0, it.text, normal, GetColour(2)) + 2;
  }
}

void StatusLine::HandleEvent(Event& e) {
  if (e.what == evKeyDown) {
    for (const StatusItem& it : items_)
      if (it.command && (it.key.ch || it.key.scan) && it.key == e.key) {
        e = Event::Command(it.command);
        return;
      }
  } else if (e.what == evMouseDown) {
    int px = MakeLocal(e.where).x, x = 1;
    for (const StatusItem& it : items_) {
      int w = HotTextWidth(it.text);
      if (px >= x && px < x + w && it.command) {
        e = Event::Command(it.command);
        return;
      }
      x += w + 2;
    }
  }
}

}  // namespace qb::ui
