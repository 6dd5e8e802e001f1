// SETUP's text-mode application framework: views on the 80x25 cell screen, driven by keys,
// mouse and time from a Host.
//
// API guide
// ---------
// Geometry. Point{x, y}; Rect{a, b} with a the top left cell and b the bottom right corner,
//   right and bottom exclusive: Rect(2, 3, 50, 4) is 48 cells of row 3. A view's Bounds() are in
//   its owner's coordinates; everything a view draws or reads from a mouse event through
//   MakeLocal() is local to the view (0,0 = its top left cell).
// Views. View is a rectangle that draws itself (Draw) and handles events (HandleEvent). Group
//   is a view that owns child views in insertion order: the order of drawing (later views hide
//   earlier ones), of Tab / Shift-Tab (SelectNext) and of the search for the first selectable
//   view. Insert(std::make_unique<T>(...)) gives the group the view and returns the raw
//   pointer; the group destroys it. Insert(View&) borrows a view the caller keeps alive until
//   Remove(). The first view inserted that is selectable at that moment becomes the group's
//   current (focused) view (set options before inserting, or call SelectFirst());
//   SetCurrent()/Select() move the focus; Focused() is true along the chain of current views
//   from the application down.
// Options (View::options): ofSelectable (can take the focus), ofFirstClick (the click that
//   focuses it also acts), ofFramed (its owner draws a single-line frame one cell around it,
//   bright when it is focused), ofPreProcess / ofPostProcess (sees focused events before /
//   after the focused view: hot keys), ofBuffered (accepted, no effect: every frame is
//   repainted from the view tree), ofPlainHotKeys (a group whose buttons are pressed by
//   their marked letter without Alt: message boxes), ofCentered (centred in the owner on
//   insertion).
//   View::eventMask selects the event classes a view receives (default: mouse press, keys,
//   commands; groups: all).
// Events. Event::what is evNothing (a null event: the queue ran empty), evMouseDown, evMouseUp,
//   evMouseMove, evMouseAuto (a button is held: repeated at the auto-repeat rate), evKeyDown
//   (key: a PcKey), evCommand or evBroadcast (command, info). Mouse events carry the screen
//   cell (where) and the buttons held (bit 0 left, bit 1 right). Keys, commands and null
//   events go to the focused chain (with the pre- and post-process phases in each group);
//   mouse events to the topmost view under the mouse; broadcasts to every child in insertion
//   order until one clears the event. Message(receiver, evBroadcast, command, info) delivers
//   an event at once and returns the view that cleared it (ClearEvent sets info = that view).
//   The information field holds a pointer (InfoPtr<T>()) or a small number (InfoByte()).
// Modal execution. Group::ExecView(view) inserts the view (if it has no owner yet), makes it
//   modal and current, runs its Execute() loop - GetEvent, HandleEvent - until EndModal(cmd)
//   and returns cmd; then it removes the view again (if it inserted it). A Dialog ends itself
//   on the commands OK 10, Cancel 11, Yes 12, No 13; Esc gives Cancel; Enter presses the
//   focused button, otherwise the default button (bfDefault); Tab / Shift-Tab move the focus.
//   A view that wants Enter to move the focus turns the event into Tab first: EnterToTab(e).
//   When a scripted input runs out, every modal loop ends with Cancel.
// Application. Application(host) fills the screen: the menu bar on row 0, the Desktop (with
//   the standard background pattern) on the rows between, the status line on the last row.
//   A derived application replaces MakeMenuBar / MakeStatusLine / MakeDesktop and calls
//   InitViews() in its constructor (Run() calls it if the constructor did not); as with any
//   virtual call from a constructor, only the Make operations of the classes constructed so
//   far are used. Run() is the
//   main event loop; it ends on command Quit (1). PutEvent() posts an event (commands
//   usually) that GetEvent returns before any input. The application repaints the whole view
//   tree and presents it through the host before it waits for input; a view only calls
//   DrawView() to ask for that. While nothing happens GetEvent blocks in Host::Wait: it gives
//   one null event each time the input runs dry, and with SetIdleInterval(ms) one every ms.
// Colours. A view's GetPalette() is its colour map: entry i (1-based) of the view is the
//   entry map[i-1] of its owner, and so on up to the application, whose map holds the
//   attribute bytes (GetColour). A view with an empty map passes its indexes on unchanged,
//   so a plain view inside a dialog draws in the dialog's entry 1. Entries of a dialog's map
//   are named in namespace dlg; InputLine::kMap is the input line's map.
// Controls. StaticText (CR ends a line, an LF right after it is skipped, a line that begins
//   with 03h is centred, longer lines wrap at blanks, a word longer than the width is cut),
//   Label (linked to a control: Alt + marked letter or a click focuses the control; it draws
//   its text one column in), Button (12x2 style: face and shadow; bfDefault), InputLine (a
//   maximum length for typing; a longer text set by the program is kept whole and scrolls),
//   ScrollBar, ListBox (one column of items, using a vertical scroll bar), MenuBar with
//   drop-down boxes (F10, Alt + marked letter, mouse; item keys such as Alt-X work with the
//   menu open or closed), StatusLine. Texts are CP437; "~X~" marks the hot letter X.
// Hot letters in a group. Alt + a button's or label's marked letter acts in the pre-process
//   phase, whatever has the focus. The letter alone (either case) acts in the post-process
//   phase, so only when the focused view has not taken the key: an input line takes every
//   character (there Alt is needed), a list box, a button or a spin field takes none. A
//   button's letter alone acts only in a group with ofPlainHotKeys (a message box, whose
//   views take no characters); elsewhere typing never presses a button.
// Host. ConsoleHost(console, clock) is the real one: the console's screen and keyboard/mouse,
//   waits in Clock::WaitReadable on Console::InputFd. ScriptHost (platform/ui/script_host.h)
//   runs the framework on an in-memory screen from a queue of scripted keys, mouse events,
//   pauses and callbacks, on its own time or a given (fake) clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cellscreen.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace qb::ui {

// ---------------------------------------------------------------------------------------------
// Geometry

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Rect {
  Point a, b;  // b is exclusive
  Rect() = default;
  Rect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
  Rect(Point pa, Point pb) : a(pa), b(pb) {}
  int Width() const { return b.x - a.x; }
  int Height() const { return b.y - a.y; }
  bool Empty() const { return a.x >= b.x || a.y >= b.y; }
  bool Contains(Point p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }
  Rect Moved(int dx, int dy) const { return {a.x + dx, a.y + dy, b.x + dx, b.y + dy}; }
  Rect Grown(int dx, int dy) const { return {a.x - dx, a.y - dy, b.x + dx, b.y + dy}; }
  Rect Intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Commands and events

namespace cm {
constexpr uint16_t Quit = 1, Close = 4, OK = 10, Cancel = 11, Yes = 12, No = 13;
// Broadcasts of the framework itself.
constexpr uint16_t Default = 14;           // a dialog asks its default button to press
constexpr uint16_t ScrollBarChanged = 20;  // info: the ScrollBar whose value changed
constexpr uint16_t ScrollBarClicked = 21;  // info: the ScrollBar clicked
constexpr uint16_t ListItemSelected = 23;  // info: the ListBox (Space or double click)
}  // namespace cm

enum EventWhat : uint16_t {
  evNothing = 0,
  evMouseDown = 0x0001,
  evMouseUp = 0x0002,
  evMouseMove = 0x0004,
  evMouseAuto = 0x0008,
  evKeyDown = 0x0010,
  evCommand = 0x0100,
  evBroadcast = 0x0200,
  evMouse = 0x000F,
  evKeyboard = 0x0010,
  evMessage = 0xFF00,
  evAll = 0xFFFF,
};

namespace kb {
constexpr uint8_t Backspace = 8, Tab = 9, Enter = 13, Esc = 27, Space = 32, CtrlY = 25;
}

struct Event {
  uint16_t what = evNothing;
  PcKey key;                 // evKeyDown
  Point where;               // mouse events: the screen cell
  uint8_t buttons = 0;       // mouse events: buttons held (bit 0 left, bit 1 right)
  bool doubleClick = false;  // evMouseDown: a second press at the same cell soon after the first
  uint16_t command = 0;      // evCommand, evBroadcast
  std::uintptr_t info = 0;   // evCommand, evBroadcast: the information field

  bool IsChar(uint8_t ch) const { return what == evKeyDown && key.ch == ch && ch != 0; }
  bool IsScan(uint8_t scan) const { return what == evKeyDown && key.ch == 0 && key.scan == scan; }
  bool IsCommand(uint16_t c) const { return what == evCommand && command == c; }
  bool IsBroadcast(uint16_t c) const { return what == evBroadcast && command == c; }
  template <class T>
  T* InfoPtr() const {
    return reinterpret_cast<T*>(info);
  }
  uint8_t InfoByte() const { return static_cast<uint8_t>(info & 0xFF); }
  void SetInfo(const void* p) { info = reinterpret_cast<std::uintptr_t>(p); }

  static Event Key(PcKey k) {
    Event e;
    e.what = evKeyDown;
    e.key = k;
    return e;
  }
  static Event Command(uint16_t c, std::uintptr_t info = 0) {
    Event e;
    e.what = evCommand;
    e.command = c;
    e.info = info;
    return e;
  }
};

// Keys: Alt + letter is ch 0 with the letter's scan code.
PcKey AltKey(char letter);                // 'A'..'Z' (either case); {0,0} for anything else
char AltLetter(PcKey k);                  // 'A'..'Z' for Alt + letter, else 0
char HotKey(std::string_view text);       // the upper-case letter after the first '~', or 0
int HotTextWidth(std::string_view text);  // cells the text takes without its '~' marks
// WordStar control keys as arrows: ^S Left, ^D Right, ^E Up, ^X Down, ^A Home, ^F End,
// ^R PgUp, ^C PgDn, ^G Del, ^V Ins; ^H stays Backspace. Other keys are returned unchanged.
PcKey CtrlToArrow(PcKey k);
// Turns a key press of Enter into a key press of Tab (so the dialog moves the focus on);
// returns true when it did.
bool EnterToTab(Event& e);

// ---------------------------------------------------------------------------------------------
// Colours

// A colour map: entry i (1-based) is map[i-1], an index into the owner's map; the
// application's map holds attribute bytes.
using ColourMap = std::string_view;

// Entries of a dialog's colour map (what controls inside a dialog map to).
namespace dlg {
constexpr uint8_t FramePassive = 1, FrameActive = 2, FrameIcon = 3, ScrollPage = 4,
                  ScrollControls = 5, StaticText = 6, LabelNormal = 7, LabelSelected = 8,
                  LabelShortcut = 9, ButtonNormal = 10, ButtonDefault = 11, ButtonSelected = 12,
                  ButtonDisabled = 13, ButtonShortcut = 14, ButtonShadow = 15, InputNormal = 16,
                  InputSelected = 17, InputArrows = 18, ListNormal = 19, ListFocused = 20,
                  ListSelected = 21, ListDivider = 22;
constexpr int kCount = 22;
}  // namespace dlg

// Entries of the application's map (attribute bytes).
namespace app {
constexpr uint8_t Desktop = 1, MenuNormal = 2, MenuDisabled = 3, MenuShortcut = 4, MenuSelected = 5,
                  MenuSelDisabled = 6, MenuSelShortcut = 7, StatusNormal = 8, StatusShortcut = 9,
                  StatusSelected = 10, StatusSelShortcut = 11,
                  DialogFirst = 12;  // dialog entry i is application entry DialogFirst + i - 1
}  // namespace app

// The attribute shown for an index outside a map.
constexpr uint8_t kErrorAttr = 0xCF;

// ---------------------------------------------------------------------------------------------
// Views

class Group;
class Application;

enum ViewOptions : uint16_t {
  ofSelectable = 0x0001,
  ofFirstClick = 0x0004,
  ofFramed = 0x0008,
  ofPreProcess = 0x0010,
  ofPostProcess = 0x0020,
  ofBuffered = 0x0040,
  ofPlainHotKeys = 0x0080,
  ofCenterX = 0x0100,
  ofCenterY = 0x0200,
  ofCentered = 0x0300,
};

enum ViewState : uint16_t {
  sfVisible = 0x0001,
  sfCursorVis = 0x0002,
  sfShadow = 0x0004,
  sfModal = 0x0008,
  sfDisabled = 0x0010,
  sfDragging = 0x0020,
};

class View {
 public:
  explicit View(const Rect& bounds);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  uint16_t options = 0;
  uint16_t eventMask = evMouseDown | evKeyDown | evCommand;

  // Geometry, in the owner's coordinates.
  Rect Bounds() const { return {origin_, origin_ + size_}; }
  Rect Extent() const { return {{0, 0}, size_}; }
  Point Origin() const { return origin_; }
  Point Size() const { return size_; }
  virtual void SetBounds(const Rect& r);
  void MoveTo(int x, int y) { SetBounds(Bounds().Moved(x - origin_.x, y - origin_.y)); }
  Point MakeGlobal(Point local) const;  // local -> screen
  Point MakeLocal(Point global) const;  // screen -> local
  bool MouseInView(Point global) const { return Extent().Contains(MakeLocal(global)); }

  Group* Owner() const { return owner_; }
  Application* App() const;  // the application this view is inserted in (maybe indirectly)

  // State.
  bool GetState(uint16_t flags) const { return (state_ & flags) == flags; }
  virtual void SetState(uint16_t flags, bool on);
  bool Visible() const { return GetState(sfVisible); }
  void Show() { SetState(sfVisible, true); }
  void Hide() { SetState(sfVisible, false); }
  bool Selected() const;  // the current view of its owner
  bool Focused() const;   // selected in every group up to the application (or a root group)
  void Select();          // makes it its owner's current view (when selectable)

  // Text cursor, local; shown while the view is the focused leaf and has sfCursorVis.
  void SetCursor(int x, int y) { cursor_ = {x, y}; }
  Point Cursor() const { return cursor_; }
  void ShowCursor() { SetState(sfCursorVis, true); }
  void HideCursor() { SetState(sfCursorVis, false); }

  // Colours.
  virtual ColourMap GetPalette() const { return {}; }
  uint8_t GetColour(uint8_t index) const;

  // Drawing. Draw() is called by the owner while the application repaints; the write
  // operations below are only meaningful inside it. They take local coordinates and are
  // clipped to the view and its owners. DrawView() asks for a repaint.
  virtual void Draw();
  void DrawView();
  void WriteChars(int x, int y, uint8_t ch, uint8_t attr, int count = 1);
  void WriteText(int x, int y, std::string_view text, uint8_t attr);
  // Text with "~X~" hot marks: marked characters in hotAttr; returns the cells written.
  int WriteHotText(int x, int y, std::string_view text, uint8_t attr, uint8_t hotAttr);
  void FillRect(const Rect& local, uint8_t ch, uint8_t attr);
  // Changes only the attribute of a cell (shadows).
  void WriteAttr(int x, int y, uint8_t attr);

  // Events.
  virtual void HandleEvent(Event& e);
  void ClearEvent(Event& e) const;
  void GetEvent(Event& e);
  void PutEvent(const Event& e);
  // Waits for the next mouse event of `mask` (or release) and returns it in e; false on a
  // release (or when input has closed). Events of other classes in between are dropped.
  bool MouseEvent(Event& e, uint16_t mask);
  // Ends the innermost modal loop with `command`.
  void EndModal(uint16_t command);
  // The modal loop of a view run by ExecView (a plain view has none: Cancel at once).
  virtual uint16_t Execute() { return cm::Cancel; }

 protected:
  // Called when the view becomes (or stops being) its owner's current view.
  virtual void SelectedChanged(bool /*selected*/) {}

 private:
  friend class Group;
  friend class Application;
  Group* owner_ = nullptr;
  bool ownedByOwner_ = false;
  Point origin_, size_;
  uint16_t state_ = sfVisible;
  Point cursor_;
  uint16_t endState_ = 0;  // the command that ends a modal loop of this view
  // Drawing context, set by the owner right before Draw().
  CellScreen* screen_ = nullptr;
  Point absOrigin_;
  Rect clip_;
};

// Delivers an event to `receiver` at once; returns the view that cleared it (nullptr when
// none did or receiver is null).
View* Message(View* receiver, uint16_t what, uint16_t command, std::uintptr_t info = 0);
inline View* Message(View* receiver, uint16_t what, uint16_t command, const void* info) {
  return Message(receiver, what, command, reinterpret_cast<std::uintptr_t>(info));
}

class Group : public View {
 public:
  enum Phase { phFocused, phPreProcess, phPostProcess };

  explicit Group(const Rect& bounds);
  ~Group() override;

  template <class T>
  T* Insert(std::unique_ptr<T> v) {
    T* raw = v.release();
    InsertView(raw, true);
    return raw;
  }
  void Insert(View& v) { InsertView(&v, false); }
  // Detaches v; destroys it when the group owned it.
  void Remove(View* v);
  const std::vector<View*>& Children() const { return children_; }

  View* Current() const { return current_; }
  void SetCurrent(View* v);
  // Moves the focus to the next (or previous) selectable view in insertion order, wrapping.
  void SelectNext(bool backwards);
  // Focuses the first selectable view in insertion order.
  void SelectFirst();
  Phase CurrentPhase() const { return phase_; }

  // Runs v modally inside this group and returns the command that ended it.
  uint16_t ExecView(View& v);
  uint16_t Execute() override;

  void Draw() override;  // draws the children
  void HandleEvent(Event& e) override;

 protected:
  void DrawChildren();

 private:
  void InsertView(View* v, bool owned);
  void DrawFrameAround(View* v);
  void DrawShadow(View* v);
  bool Selectable(const View* v) const;

  std::vector<View*> children_;
  View* current_ = nullptr;
  Phase phase_ = phFocused;
};

// ---------------------------------------------------------------------------------------------
// Windows and dialogs

enum WindowFlags : uint8_t { wfMove = 0x01, wfClose = 0x04 };

// A framed window: double frame while it is focused, single otherwise; the title centred in
// the top edge; a close box "[■]" at column 2 when wfClose; dragging the top edge moves it
// when wfMove. Its interior is filled with its colour 1. Drawn with a shadow.
class Window : public Group {
 public:
  Window(const Rect& bounds, std::string title, uint8_t flags = wfMove | wfClose);
  uint8_t flags;
  const std::string& Title() const { return title_; }
  void SetTitle(std::string t) { title_ = std::move(t); }
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  void DragMove(Event& e);
  std::string title_;
};

// A window in the dialog colours that ends its modal loop on OK, Cancel, Yes and No, turns Esc
// into Cancel and Enter into the default button's press.
class Dialog : public Window {
 public:
  Dialog(const Rect& bounds, std::string title, uint8_t flags = wfMove | wfClose);
  ColourMap GetPalette() const override;
  void HandleEvent(Event& e) override;
};

// ---------------------------------------------------------------------------------------------
// Controls

// Text in the dialog's static-text colour. See the guide for the line rules.
class StaticText : public View {
 public:
  StaticText(const Rect& bounds, std::string text);
  const std::string& Text() const { return text_; }
  void SetText(std::string t) {
    text_ = std::move(t);
    DrawView();
  }
  ColourMap GetPalette() const override;
  void Draw() override;
  // The lines the text shows in `width` columns: each with its start column.
  struct Line {
    int x;
    std::string text;
  };
  static std::vector<Line> Layout(std::string_view text, int width);

 private:
  std::string text_;
};

// A static text linked to a control: Alt + its marked letter (or the letter alone when the
// focused view does not take it), or a click on it, focuses the control; it shows highlighted
// while the control is focused.
class Label : public StaticText {
 public:
  Label(const Rect& bounds, std::string text, View* link);
  View* Link() const { return link_; }
  ColourMap GetPalette() const override;
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  View* link_;
};

enum ButtonFlags : uint8_t { bfNormal = 0, bfDefault = 0x01, bfBroadcast = 0x04 };

// A push button: the face on row 0 (width - 1 cells, title centred) with a shadow cell at its
// right end and a shadow row below. Pressing it posts evCommand `command` (info: the button)
// or, with bfBroadcast, broadcasts it to the owner. Pressed by a click (released inside),
// Enter or Space while focused, Alt + marked letter, the marked letter alone when the focused
// view does not take it, and as the default button by the dialog's Enter.
class Button : public View {
 public:
  Button(const Rect& bounds, std::string title, uint16_t command, uint8_t flags = bfNormal);
  const std::string& Title() const { return title_; }
  uint16_t Command() const { return command_; }
  bool IsDefault() const { return flags_ & bfDefault; }
  void Press();
  ColourMap GetPalette() const override;
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  bool ShowsAsDefault() const;
  std::string title_;
  uint16_t command_;
  uint8_t flags_;
  bool down_ = false;
};

// A one-line text editor. Typing inserts a character only while the text is shorter than
// MaxLen(); a text set by the program that is longer is kept whole (Data() returns it
// unchanged until the user edits it) and scrolls. Keys: characters, Backspace, Del, Left,
// Right, Home, End, Ins (insert / overwrite), Ctrl-Y (clear). Becoming the current view
// selects the whole text, so that typing replaces it. Arrows at both ends show hidden text.
class InputLine : public View {
 public:
  static constexpr ColourMap kMap{"\x10\x10\x11\x12", 4};  // dialog entries 16, 16, 17, 18

  InputLine(const Rect& bounds, int maxLen);
  const std::string& Data() const { return data_; }
  void SetData(std::string text);
  int MaxLen() const { return maxLen_; }
  bool Edited() const { return edited_; }  // true once the user changed the text
  void SelectAll(bool on);
  int CursorPos() const { return curPos_; }
  int FirstPos() const { return firstPos_; }

  ColourMap GetPalette() const override { return kMap; }
  void Draw() override;
  void HandleEvent(Event& e) override;

 protected:
  void SelectedChanged(bool selected) override;

 private:
  void DeleteSelection();
  void AdjustFirst();
  bool HasSelection() const { return selStart_ < selEnd_; }
  std::string data_;
  int maxLen_;
  int curPos_ = 0, firstPos_ = 0, selStart_ = 0, selEnd_ = 0;
  bool edited_ = false;
  bool overwrite_ = false;
};

// A vertical (width 1) or horizontal scroll bar: arrows at both ends, a track and a thumb.
// Clicking an arrow steps by ArrowStep, the track by PageStep (both repeat while the button
// is held), dragging the thumb sets the value. Each change broadcasts ScrollBarChanged to the
// owner.
class ScrollBar : public View {
 public:
  explicit ScrollBar(const Rect& bounds);
  int Value() const { return value_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetValue(int v) { SetParams(v, min_, max_, pageStep_, arrowStep_); }
  void SetRange(int mn, int mx) { SetParams(value_, mn, mx, pageStep_, arrowStep_); }
  void SetParams(int value, int mn, int mx, int pageStep, int arrowStep);
  bool Vertical() const { return Size().x == 1; }
  int ThumbPos() const;  // cell of the thumb along the bar (1 .. length - 2)

  ColourMap GetPalette() const override;
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  int Part(Point local) const;  // which part a local cell is
  int value_ = 0, min_ = 0, max_ = 0, pageStep_ = 1, arrowStep_ = 1;
};

// A one-column list of texts with a focused item, kept in step with a vertical scroll bar
// (its value is the focused item). Keys: Up, Down, PgUp, PgDn, Home, End (and their
// WordStar controls); Space broadcasts ListItemSelected. A click focuses the item under the
// mouse (dragging follows it), a double click selects it. Items are drawn one column in.
class ListBox : public View {
 public:
  ListBox(const Rect& bounds, ScrollBar* vScroll);
  void SetItems(std::vector<std::string> items);
  const std::vector<std::string>& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }
  int FocusedItem() const { return focused_; }
  int TopItem() const { return top_; }
  std::string FocusedText() const;  // empty when the list is empty
  void FocusItem(int item);         // clamped; scrolls it into view

  ColourMap GetPalette() const override;
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  void SyncScrollBar();
  std::vector<std::string> items_;
  ScrollBar* vScroll_;
  int focused_ = 0, top_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Menu bar and status line

struct MenuItem {
  std::string text;               // "~L~OG-File"; empty: a separator line
  uint16_t command = 0;           // 0 for a bar entry with a submenu
  PcKey key{};                    // shortcut that works with the menu open or closed ({0,0}: none)
  std::string keyText;            // shown right-aligned: "Alt-X"
  std::vector<MenuItem> submenu;  // the drop-down items of a bar entry

  static MenuItem Item(std::string text, uint16_t command, PcKey key = {},
                       std::string keyText = {}) {
    return {std::move(text), command, key, std::move(keyText), {}};
  }
  static MenuItem Separator() { return {}; }
  static MenuItem Sub(std::string text, std::vector<MenuItem> items) {
    return {std::move(text), 0, {}, {}, std::move(items)};
  }
  bool IsSeparator() const { return text.empty(); }
};

class MenuBox;

// The menu bar: entries " ~S~etup " from column 1. F10 opens the first entry's drop-down,
// Alt + an entry's marked letter or a click opens that one; inside it Up/Down (wrapping,
// skipping separators), Left/Right (the neighbouring entry), Enter or a marked letter
// (with or without Alt) or a click chooses, Esc or a click elsewhere closes. The chosen
// command is posted as evCommand. Item keys (Alt-X) post their command at any time. An open
// drop-down box is a modal view (run by ExecView like a dialog); commands and broadcasts
// that arrive while it is open are posted again after it closed.
class MenuBox;
class MenuBar : public View {
 public:
  MenuBar(const Rect& bounds, std::vector<MenuItem> entries);
  ~MenuBar() override;
  const std::vector<MenuItem>& Entries() const { return entries_; }
  bool IsOpen() const { return open_ >= 0; }
  int OpenEntry() const { return open_; }
  // Runs the menu with `entry` dropped down; returns the command chosen, 0 when closed.
  uint16_t RunMenu(int entry);
  Rect EntryBounds(int entry) const;  // the cells of an entry on the bar (local)

  ColourMap GetPalette() const override;
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  friend class MenuBox;
  int EntryAt(Point local) const;
  const MenuItem* FindKey(PcKey k) const;
  std::vector<MenuItem> entries_;
  int open_ = -1;
};

struct StatusItem {
  std::string text;  // "~Alt-X~ Ende"
  PcKey key{};
  uint16_t command = 0;
};

// The status line: its background colour and the items' texts; an item's key or a click on
// it posts its command. Keys reach it before the modal view.
class StatusLine : public View {
 public:
  StatusLine(const Rect& bounds, std::vector<StatusItem> items = {});
  const std::vector<StatusItem>& Items() const { return items_; }
  ColourMap GetPalette() const override;
  void Draw() override;
  void HandleEvent(Event& e) override;

 private:
  std::vector<StatusItem> items_;
};

// The desktop: the standard background pattern (CP437 B0h in application entry 1); dialogs
// are executed on it.
class Desktop : public Group {
 public:
  explicit Desktop(const Rect& bounds);
  static constexpr uint8_t kPattern = 0xB0;
  void Draw() override;
};

// ---------------------------------------------------------------------------------------------
// Host and application

// What the framework runs on: a screen, input events and time.
class Host {
 public:
  virtual ~Host() = default;
  virtual CellScreen& Screen() = 0;
  virtual void Present() = 0;
  // The next waiting input event, if any.
  virtual std::optional<InputEvent> Poll() = 0;
  // Blocks until input may be waiting or `ms` have passed; false when no input will ever
  // come again (a script that ran out).
  virtual bool Wait(uint32_t ms) = 0;
  virtual uint64_t NowMs() = 0;
};

// The real host: the console's screen, keyboard and mouse; waits through the clock on the
// console's input descriptor (at most until a pending lone ESC is decided). A console without
// an input descriptor (headless, or a terminal that has hung up) closes the input.
class ConsoleHost : public Host {
 public:
  ConsoleHost(Console& console, Clock& clock) : console_(console), clock_(clock) {}
  CellScreen& Screen() override { return console_.Screen(); }
  void Present() override { console_.Present(); }
  std::optional<InputEvent> Poll() override { return console_.ReadEvent(); }
  bool Wait(uint32_t ms) override;
  uint64_t NowMs() override { return clock_.MonotonicMs(); }

 private:
  Console& console_;
  Clock& clock_;
};

class Application : public Group {
 public:
  // The host must outlive the application.
  explicit Application(Host& host);
  ~Application() override;

  Host& GetHost() { return host_; }
  CellScreen& Screen() { return host_.Screen(); }
  Desktop* GetDesktop() const { return desktop_; }
  MenuBar* GetMenuBar() const { return menuBar_; }
  StatusLine* GetStatusLine() const { return statusLine_; }

  // Runs the main event loop until Quit (1) ends it, or the input closes.
  void Run();
  void HandleEvent(Event& e) override;

  void GetEvent(Event& e);
  void PutEvent(const Event& e) { pending_.push_back(e); }
  virtual void Idle() {}
  // 0 (default): one null event each time the input runs dry; n: also one every n ms.
  void SetIdleInterval(uint32_t ms) { idleInterval_ = ms; }
  // Auto-repeat while a mouse button is held: the first after `firstMs`, then every `nextMs`.
  void SetRepeatTiming(uint32_t firstMs, uint32_t nextMs) {
    repeatFirst_ = firstMs;
    repeatNext_ = nextMs;
  }
  bool InputClosed() const { return inputClosed_; }

  uint8_t ShadowAttr() const { return shadowAttr_; }
  void SetShadowAttr(uint8_t a) {
    shadowAttr_ = a;
    Invalidate();
  }
  ColourMap GetPalette() const override { return palette_; }
  void SetPalette(std::string attrs) { palette_ = std::move(attrs); }
  static std::string DefaultPalette();

  // Repaints the whole view tree now and presents it.
  void Redraw();
  void Invalidate() { dirty_ = true; }

  // The innermost modal view (the application itself while Run() runs).
  View* TopModal() const { return modal_.empty() ? nullptr : modal_.back(); }

  // Builds desktop, menu bar and status line through the three Make operations; call it
  // from the derived constructor (later calls do nothing).
  void InitViews();

 protected:
  virtual std::unique_ptr<MenuBar> MakeMenuBar(const Rect& r);
  virtual std::unique_ptr<StatusLine> MakeStatusLine(const Rect& r);
  virtual std::unique_ptr<Desktop> MakeDesktop(const Rect& r);

 private:
  friend class Group;
  bool Translate(const InputEvent& in, Event& e);
  void PlaceCursor();

  Host& host_;
  Desktop* desktop_ = nullptr;
  MenuBar* menuBar_ = nullptr;
  StatusLine* statusLine_ = nullptr;
  bool viewsBuilt_ = false;
  std::deque<Event> pending_;
  std::vector<View*> modal_;
  std::string palette_;
  uint8_t shadowAttr_ = 0x08;
  bool dirty_ = true;
  bool activity_ = true;  // something happened since the last null event
  bool inputClosed_ = false;
  uint32_t idleInterval_ = 0;
  uint64_t idleNext_ = 0;
  uint32_t repeatFirst_ = 400, repeatNext_ = 100;
  uint8_t mouseButtons_ = 0;
  Point mouseWhere_;
  uint64_t autoNext_ = 0;
  uint64_t lastDownMs_ = 0;
  Point lastDownWhere_{-1, -1};
};

}  // namespace qb::ui
