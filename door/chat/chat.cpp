// The chat screen: joining, the window layout, frames, texts, the cursor and the redraw after
// the task table changed.
#include "door/chat/chat.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/cp437.h"
#include "door/chat/chat_internal.h"
#include "door/core/main_loop.h"
#include "door/screens/output.h"
#include "door/screens/screens.h"
#include "door/screens/text.h"
#include "door/task.h"

namespace qb {

namespace {

// The rectangle (left, top, right, bottom) of the i-th of n windows at [n - 1][i - 1];
// entries beyond n are 0.
struct Rect {
  uint8_t left, top, right, bottom;
};
constexpr std::array<std::array<Rect, kMaxTasks>, kMaxTasks> kLayout{{
    {{{1, 3, 79, 23}, {}, {}, {}, {}, {}}},
    {{{1, 3, 79, 13}, {1, 14, 79, 23}, {}, {}, {}, {}}},
    {{{1, 3, 79, 9}, {1, 10, 79, 16}, {1, 17, 79, 23}, {}, {}, {}}},
    {{{1, 3, 39, 13}, {1, 14, 39, 23}, {40, 3, 79, 13}, {40, 14, 79, 23}, {}, {}}},
    {{{1, 3, 39, 9}, {1, 10, 39, 16}, {1, 17, 39, 23}, {40, 3, 79, 13}, {40, 14, 79, 23}, {}}},
    {{{1, 3, 39, 9},
      {1, 10, 39, 16},
      {1, 17, 39, 23},
      {40, 3, 79, 9},
      {40, 10, 79, 16},
      {40, 17, 79, 23}}},
}};

const std::string kBoxH = "─"_cp;  // 0xC4

[[nodiscard]] std::string TopEdge(const TaskRecord& r) {
  const size_t inner = static_cast<size_t>(r.Right - r.Left);
  std::string s = "┌─"_cp + Printable(CutTo(r.Name, kTaskNameLength));
  while (s.size() < inner) s += kBoxH;
  return s + "┐"_cp;
}

[[nodiscard]] std::string BottomEdge(const Task& t, const TaskRecord& r) {
  const size_t inner = static_cast<size_t>(r.Right - r.Left);
  std::string label = (r.Line == 0 ? std::string("LOCAL") : "Line " + NumberText(r.Line)) + "─┘"_cp;
  if (r.Name == t.ra.Config().SysopName()) label = "(SysOp)──"_cp + label;
  while (label.size() < inner) label = kBoxH + label;
  return "└"_cp + label;
}

}  // namespace

bool ChatShown(const Task& t) {
  return t.DoorState != FlagEnd && (t.DoorState & FlagChatInput) != 0;
}

void SetAttr(Task& t, uint8_t attr) {
  t.output.SetColours(static_cast<uint8_t>(attr >> 4), static_cast<uint8_t>(attr & 0x0F));
}

bool LaidOut(const TaskRecord& r) {
  return TextWidth(r) >= 1 && InnerHeight(r) >= 2 && InnerHeight(r) <= kTaskTextLines;
}

bool CutToWindow(TaskRecord& r) {
  if (!LaidOut(r)) return false;
  bool changed = false;
  const auto w = static_cast<size_t>(TextWidth(r));
  for (std::string& line : r.TextLines) {
    if (line.size() > w) {
      line.resize(w);
      changed = true;
    }
  }
  if (r.CursorRow < 1) {
    r.CursorRow = 1;
    changed = true;
  }
  if (r.CursorRow <= kTaskTextLines) {
    const size_t end = r.Text(r.CursorRow).size() + 1;
    if (r.CursorColumn > end || r.CursorColumn < 1) {
      r.CursorColumn = static_cast<uint8_t>(end);
      changed = true;
    }
  }
  return changed;
}

bool FitCursorRow(TaskRecord& r) {
  const int h = InnerHeight(r);
  if (h < 1) return false;
  bool changed = false;
  if (r.CursorRow < 1) {
    r.CursorRow = 1;
    changed = true;
  }
  while (r.CursorRow > h) {
    for (int j = 1; j < kTaskTextLines; ++j) r.Text(j) = std::move(r.Text(j + 1));
    r.Text(kTaskTextLines).clear();
    --r.CursorRow;
    changed = true;
  }
  return changed;
}

void DrawFrame(Task& t, const TaskRecord& r) {
  if (!LaidOut(r)) return;
  const std::string side = "│"_cp;
  const std::string blanks(static_cast<size_t>(r.Right - r.Left - 1), ' ');
  for (int y = r.Top; y <= r.Bottom; ++y) {
    t.output.MoveCursor(r.Left, static_cast<uint8_t>(y));
    SetAttr(t, r.FrameColour);
    if (y == r.Top) {
      t.output.WriteText(TopEdge(r));
    } else if (y == r.Bottom) {
      t.output.WriteText(BottomEdge(t, r));
    } else {
      t.output.WriteText(side);
      t.output.WriteText(blanks);
      t.output.WriteText(side);
    }
  }
}

void DrawAllFrames(Task& t) {
  TaskRecord r;
  for (int i = 1; i <= t.net.Tasks.TaskCount(); ++i)
    if (!t.net.Tasks.GetTask(i, r)) DrawFrame(t, r);
}

void DrawTextRow(Task& t, const TaskRecord& r, int j, bool filled) {
  const auto w = static_cast<size_t>(TextWidth(r));
  const std::string text = CutTo(Printable(r.Text(j)), w);
  t.output.MoveCursor(static_cast<uint8_t>(r.Left + 1), static_cast<uint8_t>(r.Top + j));
  t.output.WriteText(filled ? FillTo(text, w) : text);
}

void MoveToCursor(Task& t, const TaskRecord& r) {
  t.output.MoveCursor(static_cast<uint8_t>(r.Left + r.CursorColumn),
                      static_cast<uint8_t>(r.Top + r.CursorRow));
}

void PlaceCursorNow(Task& t, const TaskRecord& r) {
  if (!LaidOut(r)) return;
  MoveToCursor(t, r);
  SetAttr(t, r.TextColour);
}

void PlaceOwnCursorNow(Task& t) {
  if (t.MessageBoxShown) return;
  TaskRecord own;
  const int pos = t.net.Tasks.Find(static_cast<uint8_t>(t.LineNumber));
  if (pos == 0 || t.net.Tasks.GetTask(pos, own)) return;
  PlaceCursorNow(t, own);
}

void OpenChatScreen(Task& t) {
  if (t.net.Tasks.Full()) {
    t.log.WriteLog("Kein freier Task vorhanden...", '>');
    ShowNotice(t, t.ScreenFileDirectory, "NOTASK.ASC");
    return;
  }
  SetPaletteColours(t, 3);
  t.output.ClearScreen();
  DrawHeading(t, HeadingForm::Full);
  DrawStatusRows(t);
  TaskRecord own(
      static_cast<uint8_t>(t.LineNumber),
      CutTo(t.LineNumber <= 0 ? t.ra.Config().SysopName() : t.CallerName, kTaskNameLength));
  (void)t.net.Tasks.InsertTask(own);  // cannot fail: InsertTask refuses no record
  DrawWindowFrames(t);
  PlaceOwnCursorNow(t);
  t.DoorState = Chatting;
  t.IdleLimit = static_cast<uint16_t>(t.config.ChatTimeout());
  ResetIdle(t);
}

void LayoutWindows(Task& t) {
  TaskTable& table = t.net.Tasks;
  const int n = table.TaskCount();
  for (int i = 1; i <= n; ++i) {
    TaskRecord r;
    if (table.GetTask(i, r)) continue;
    // A table beyond six records (which no caller lets arise) leaves the extra records
    // without a window; they are neither drawn nor typed into.
    const Rect rect =
        n <= kMaxTasks ? kLayout[static_cast<size_t>(n - 1)][static_cast<size_t>(i - 1)] : Rect{};
    r.Left = rect.left;
    r.Top = rect.top;
    r.Right = rect.right;
    r.Bottom = rect.bottom;
    r.FrameColour = PaletteAttr(t.palette, 2 * i + 11);
    r.TextColour = PaletteAttr(t.palette, 2 * i + 12);
    (void)CutToWindow(r);
    (void)table.PutTask(i, r);  // cannot fail: the Get at this position succeeded
  }
}

void DrawWindowFrames(Task& t) {
  LayoutWindows(t);
  DrawAllFrames(t);
}

void DrawWindowTexts(Task& t) {
  TaskRecord r;
  for (int i = 1; i <= t.net.Tasks.TaskCount(); ++i) {
    if (t.net.Tasks.GetTask(i, r) || !LaidOut(r)) continue;
    SetAttr(t, r.TextColour);
    for (int j = 1; j <= InnerHeight(r); ++j) DrawTextRow(t, r, j, false);
  }
}

void RedrawWindowText(Task& t, const TaskRecord& r) {
  if (!ChatShown(t) || t.MessageBoxShown || !LaidOut(r)) return;
  SetAttr(t, r.TextColour);
  for (int j = 1; j <= InnerHeight(r); ++j) DrawTextRow(t, r, j, true);
}

void FitCursorRows(Task& t) {
  TaskRecord r;
  for (int i = 1; i <= t.net.Tasks.TaskCount(); ++i) {
    if (t.net.Tasks.GetTask(i, r)) continue;
    (void)FitCursorRow(r);
    (void)t.net.Tasks.PutTask(i, r);  // cannot fail: the Get at this position succeeded
  }
}

void PlaceCursor(Task& t, const TaskRecord& r) {
  if (ChatShown(t) && !t.MessageBoxShown) PlaceCursorNow(t, r);
}

void PlaceOwnCursor(Task& t) {
  if (ChatShown(t)) PlaceOwnCursorNow(t);
}

void RedrawChatScreen(Task& t, ChatChange change) {
  const bool draw = ChatShown(t) && !t.MessageBoxShown;
  if (draw) {
    SetPaletteColours(t, 3);
    t.output.ClearScreen();
    DrawHeading(t, change == ChatChange::Joined ? HeadingForm::Full : HeadingForm::Plain);
    DrawStatusRows(t);
    DrawWindowFrames(t);
  } else {
    LayoutWindows(t);
  }
  // Both a join and a leave change the window heights: every cursor row is brought into its
  // window before the texts are drawn, on every task alike, so the stored text and the
  // screen agree and the cursor stays in its own window.
  FitCursorRows(t);
  if (draw) {
    DrawWindowTexts(t);
    PlaceOwnCursorNow(t);
  }
}

}  // namespace qb
