// PLACEHOLDER bodies of the chat screen (see chat.h).
#include "door/chat/chat.h"
#include "door/core/main_loop.h"
#include "door/screens/output.h"
#include "door/screens/screens.h"
#include "door/task.h"

namespace qb {

void OpenChatScreen(Task& t) {
  if (t.net.Tasks.Full()) {
    t.log.WriteLog("Kein freier Task vorhanden...", '>');
    ShowNotice(t, t.ScreenFileDirectory, "NOTASK.ASC");
    return;
  }
  SetPaletteColours(t, 3);
  t.output.ClearScreen();
  TaskRecord own;
  own.Line = static_cast<uint8_t>(t.LineNumber);
  own.Name = t.LineNumber <= 0 ? t.ra.Config().SysopName() : t.CallerName;
  if (own.Name.size() > 35) own.Name.resize(35);
  (void)t.net.Tasks.InsertTask(own);
  t.DoorState = Chatting;
  t.IdleLimit = static_cast<uint16_t>(t.config.ChatTimeout());
  ResetIdle(t);
}

// PLACEHOLDER: there is no window to put the cursor in.
void PlaceOwnCursor(Task&) {}

// PLACEHOLDER: there are no window texts to draw.
void DrawWindowTexts(Task&) {}

// PLACEHOLDER: inter-node messages are not shown.
void NodeMessages(Task&) {}

}  // namespace qb

namespace qb {
// Stand-ins until the chat windows land.
void PlaceCursor(Task&, const TaskRecord&) {}
void ApplyChatText(Task& t, TaskRecord&, std::string_view key) {
  if (key == "\x1b") t.DoorState = FlagEnd;
}
void RedrawChatScreen(Task&, ChatChange) {}
}  // namespace qb
