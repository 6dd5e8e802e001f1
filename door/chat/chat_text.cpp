// How a key changes a window: line break, backspace, word wrap and scrolling. Every task
// applies each participant's keys to its own copy of that participant's window with these
// rules, so all copies stay equal; what is drawn depends only on whether this task shows the
// chat (ChatShown) and the message box.
#include <string>

#include "door/chat/chat.h"
#include "door/chat/chat_internal.h"
#include "door/screens/output.h"
#include "door/screens/text.h"
#include "door/task.h"

namespace qb {

namespace {

constexpr char kEsc = 27;
constexpr char kCr = 13;
constexpr char kBs = 8;

// Text rows 2..last move up to 1..last - 1; row `last` is left as it was (moved from).
void ScrollUp(TaskRecord& r, int last) {
  for (int j = 1; j < last; ++j) r.Text(j) = std::move(r.Text(j + 1));
}

void RedrawRows(Task& t, const TaskRecord& r, int last) {
  for (int j = 1; j <= last; ++j) DrawTextRow(t, r, j, true);
}

void LineBreak(Task& t, TaskRecord& r, bool draw) {
  const int c = r.CursorRow;
  if (c + 1 > InnerHeight(r)) {
    ScrollUp(r, c);
    r.Text(c).clear();
    if (draw) RedrawRows(t, r, c);
  } else {
    r.CursorRow = static_cast<uint8_t>(c + 1);
    // The row the cursor moves to starts empty, on every task alike: it holds text only when
    // a backspace moved the cursor up out of it, and that text would otherwise stand in
    // front of what is typed next while the echo starts at the row's first column.
    if (!r.Text(c + 1).empty()) {
      r.Text(c + 1).clear();
      if (draw) DrawTextRow(t, r, c + 1, true);
    }
  }
  r.CursorColumn = 1;
  if (draw) PlaceCursorNow(t, r);
}

void Backspace(Task& t, TaskRecord& r, bool draw) {
  std::string& line = r.Text(r.CursorRow);
  if (r.CursorColumn > 1) {
    --r.CursorColumn;
    if (!line.empty()) line.pop_back();
    if (draw) t.output.WriteText("\b \b");
  } else if (r.CursorRow > 1) {
    --r.CursorRow;
    r.CursorColumn = static_cast<uint8_t>(r.Text(r.CursorRow).size() + 1);
    if (draw) MoveToCursor(t, r);
  }
}

void AppendChar(Task& t, TaskRecord& r, char ch, bool draw) {
  r.Text(r.CursorRow) += ch;
  if (!WrapLine(r)) {
    if (draw) t.output.WriteText(std::string_view(&ch, 1));
  } else if (draw) {
    const int row = r.CursorRow;
    DrawTextRow(t, r, row - 1, true);
    if (row == InnerHeight(r)) {
      RedrawRows(t, r, row);
    } else {
      DrawTextRow(t, r, row, false);
    }
    MoveToCursor(t, r);
  }
  r.CursorColumn = static_cast<uint8_t>(r.Text(r.CursorRow).size() + 1);
}

}  // namespace

void ApplyChatText(Task& t, TaskRecord& r, std::string_view key) {
  // A participant's task sends one decoded key: a byte or a cursor sequence. Anything
  // longer did not come from a key decoder and is not applied.
  if (key.empty() || key.size() > kLongestChatKey || !LaidOut(r)) return;
  const bool draw = ChatShown(t) && !t.MessageBoxShown;

  // A record whose cursor stands outside its window or beyond its row (a peer's window
  // data) is brought into range first, the same way on every task.
  const bool fitted = FitCursorRow(r);
  const bool cut = CutToWindow(r);
  if (draw && fitted) {  // the scroll moved every row
    SetAttr(t, r.TextColour);
    RedrawRows(t, r, InnerHeight(r));
  }
  if (draw && (fitted || cut)) PlaceCursorNow(t, r);

  if (key[0] == kEsc) {
    // A lone ESC ends this task when its own caller or SysOp typed it; another
    // participant's ESC is that participant leaving, which its leave shows. Longer keys
    // starting with ESC (the cursor keys, other escape sequences) are ignored.
    if (key.size() == 1 && r.Line == static_cast<uint8_t>(t.LineNumber)) t.DoorState = FlagEnd;
    return;
  }
  if (key.size() == 1 && key[0] == kCr) return LineBreak(t, r, draw);
  if (key.size() == 1 && key[0] == kBs) return Backspace(t, r, draw);
  // Control bytes and DEL never enter a text line; the characters of a longer key are
  // typed one at a time, so no line grows beyond the text width.
  for (char ch : Printable(key)) AppendChar(t, r, ch, draw);
}

bool WrapLine(TaskRecord& r) {
  if (!LaidOut(r) || r.CursorRow < 1 || r.CursorRow > InnerHeight(r)) return false;
  const auto w = static_cast<size_t>(TextWidth(r));
  std::string& line = r.Text(r.CursorRow);
  if (line.size() <= w) return false;
  const size_t blank = line.rfind(' ');
  const size_t cut = blank == std::string::npos ? line.size() - 1 : blank;
  std::string tail = line.substr(cut);
  line.resize(cut);
  const size_t first = tail.find_first_not_of(' ');
  tail.erase(0, first == std::string::npos ? tail.size() : first);
  if (r.CursorRow + 1 > InnerHeight(r)) {
    ScrollUp(r, r.CursorRow);
  } else {
    ++r.CursorRow;
  }
  r.Text(r.CursorRow) = std::move(tail);
  r.CursorColumn = static_cast<uint8_t>(r.Text(r.CursorRow).size() + 1);
  return true;
}

}  // namespace qb
