// Pieces of the chat screen shared by its source files (door/chat only).
#pragma once

#include <cstdint>

#include "door/chat/chat.h"

namespace qb {

// SetColours with the background and foreground of an attribute byte.
void SetAttr(Task& t, uint8_t attr);

// Whether the record has a window to draw and type into (2 to 19 text rows, width 1 or more;
// every window of the layout is).
[[nodiscard]] bool LaidOut(const TaskRecord& r);
// Cuts every text line to the window's text width and puts a cursor column that stands
// beyond its row's end (or below 1) just behind that row's last character. True when it
// changed the record.
bool CutToWindow(TaskRecord& r);
// Scrolls the text up until the cursor row fits the window; a cursor row below 1 becomes 1.
// True when it changed the record.
bool FitCursorRow(TaskRecord& r);

// The frame of one window, in its frame colour, without laying it out.
void DrawFrame(Task& t, const TaskRecord& r);
// DrawFrame for every record.
void DrawAllFrames(Task& t);
// Text row j (1-based) at column Left + 1, cut to the text width, without control bytes;
// `filled` fills it with blanks to the text width. The colour is the caller's.
void DrawTextRow(Task& t, const TaskRecord& r, int j, bool filled);
// MoveCursor to the record's cursor position.
void MoveToCursor(Task& t, const TaskRecord& r);
// PlaceCursor and PlaceOwnCursor without the test whether the chat is shown.
void PlaceCursorNow(Task& t, const TaskRecord& r);
void PlaceOwnCursorNow(Task& t);

}  // namespace qb
