// The chat screen as the main loop drives it: entering the chat, the cursor in the own
// window, the stored window texts and the inter-node message box.
//
// PLACEHOLDER — the chat windows are built by a later piece of work. Until then entering the
// chat clears the screen, enters the own task in the task table and switches to the chat
// state, so the door idles there until ESC, the idle time-out, the time limit or a lost
// carrier ends it; no window is drawn and no message box is shown.
#pragma once

namespace qb {

struct Task;

// Joins the own task into the chat, or shows the NOTASK notice when the task table is full.
void OpenChatScreen(Task& t);
void PlaceOwnCursor(Task& t);
void DrawWindowTexts(Task& t);
// One pass of the inter-node message box.
void NodeMessages(Task& t);

}  // namespace qb
