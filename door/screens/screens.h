// The door's screens as the main loop drives them: the notification selection screen, the
// SysOp status rows, the notices and the page requests. Each works on the task object.
#pragma once

#include <string_view>

namespace qb {

struct Task;

// Selection screen.
void DrawSelectionScreen(Task& t);
void BuildNotifyList(Task& t);
void DrawNotifyList(Task& t);
void HighlightEntry(Task& t);
void SelectionKeys(Task& t);

// SysOp status rows (rows 24 and 25 of the local screen only).
void DrawStatusRows(Task& t);

// Notices (NEEDANSI, NOUSER, NOTASK): `file` is the screen file's name, e.g. "NOUSER.ASC".
void ShowNotice(Task& t, std::string_view directory, std::string_view file);

// Page requests for every marked user; ends with DoorState := FlagJoinChat.
void SendPageRequests(Task& t);

}  // namespace qb
