// The chat screen: one framed window per participant below the two heading rows, the keys
// applied to the windows (line break, backspace, word wrap, scrolling), the cursor, and the
// box in which the BBS's inter-node messages are shown over the windows.
//
// The windows are the records of the task table (Task::net.Tasks); every task keeps its own
// copy of every window and applies each participant's keys to it exactly as that
// participant's own task does, so all lines show the same windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/net/task_table.h"

namespace qb {

struct Task;

// Whether the chat screen is what this task shows: DoorState has FlagChatInput (and is not
// FlagEnd). A task on its selection or notice screen keeps its task table current but draws
// nothing of the chat: ApplyChatText, RedrawChatScreen, PlaceCursor and PlaceOwnCursor then
// only change records.
[[nodiscard]] bool ChatShown(const Task& t);

// Joins the own task into the chat: clears the screen, draws the heading, the status rows
// and the frames, adds the own record and sets DoorState := Chatting. With six records
// already in the table it logs "Kein freier Task vorhanden..." and shows the NOTASK notice
// instead.
void OpenChatScreen(Task& t);

// Rectangle and colours of every record from its position and the number of records. Every
// stored text line is cut to its window's new text width (a cursor column beyond the end of
// its row moves just behind it), so a narrowed window holds what a joiner's fetched copy
// holds and no text reaches past the window's edge.
void LayoutWindows(Task& t);
// LayoutWindows, then the frame of every window.
void DrawWindowFrames(Task& t);
// The stored text of every window.
void DrawWindowTexts(Task& t);
// Scrolls every window's text up until its cursor row fits the window.
void FitCursorRows(Task& t);
// Draws the text rows of one window, each filled with blanks to the text width, in its text
// colour (its copy has been replaced); nothing while the chat is not shown or the message
// box covers it.
void RedrawWindowText(Task& t, const TaskRecord& r);
// Moves the cursor to the record's cursor position in its text colour.
void PlaceCursor(Task& t, const TaskRecord& r);
// PlaceCursor for the own record, unless the message box is shown.
void PlaceOwnCursor(Task& t);

// The longest key the chat applies and sends to the other tasks (a cursor sequence).
inline constexpr size_t kLongestChatKey = 3;

// Applies one decoded key (NextLocalKey/NextCallerKey) to window `r` and draws the change
// (nothing is drawn while the message box is shown or the chat is not shown; the record
// changes all the same). The caller has placed the cursor in r's window. A lone ESC in the
// own window ends the running task; in another window it is ignored. Keys longer than
// kLongestChatKey and longer keys starting with ESC (cursor keys) are ignored; CR breaks
// the line (the row moved to starts empty), BS deletes; every other byte below 20h and DEL
// is dropped.
void ApplyChatText(Task& t, TaskRecord& r, std::string_view key);
// Breaks the cursor row of `r` after its last blank when it is longer than the text width;
// true when it wrapped.
[[nodiscard]] bool WrapLine(TaskRecord& r);

// Clears and redraws the chat screen after the task table changed: the layout of the new
// table, every window's cursor row scrolled into the window (after a join and a leave alike),
// then the texts and the own cursor.
enum class ChatChange { Joined, Left };
void RedrawChatScreen(Task& t, ChatChange change);

// One pass of the inter-node message box (nothing in local or standalone operation).
void NodeMessages(Task& t);
// Replaces the BBS's prompt codes (Ctrl-K "]" and three digits) in one message line.
[[nodiscard]] std::string ReplacePromptCodes(const Task& t, std::string_view line);

// Text width W and inner height H of a window.
[[nodiscard]] inline int TextWidth(const TaskRecord& r) {
  return static_cast<int>(r.Right) - static_cast<int>(r.Left) - 2;
}
[[nodiscard]] inline int InnerHeight(const TaskRecord& r) {
  return static_cast<int>(r.Bottom) - static_cast<int>(r.Top) - 1;
}

}  // namespace qb
