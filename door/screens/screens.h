// The door's screens as the main loop drives them: the notification selection screen, the
// SysOp status rows, the notices and the page requests. Each works on the task object and
// draws through its output layer (Task::output), except the status rows, which are written
// straight into the local screen's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

struct Task;

// Rows 1 and 2, the heading shared by the selection and chat screens; the cursor must stand
// at column 1 of row 1. Full: the banner, "ESC" in columns 1-3 and the remaining minutes
// ending in column 79. Plain: the banner only.
enum class HeadingForm { Full, Plain };
void DrawHeading(Task& t, HeadingForm form);

// The remaining minutes of heading row 1: NumberText of `minutesLeft` and " mins",
// right-aligned with blanks in a field of kMinutesFieldWidth columns (room for 65535), so
// that the field always covers columns 70 to 79 and a shorter number leaves no digit of a
// longer one behind ("10 mins" becoming "9 mins").
inline constexpr size_t kMinutesFieldWidth = 10;
[[nodiscard]] std::string MinutesField(uint16_t minutesLeft);
// The minute refresh of row 1: the field of the caller's MinutesLeft in element 2's
// colours, from column 80 - kMinutesFieldWidth so that it ends in column 79. The cursor is
// left after it.
void DrawMinutesField(Task& t);

// Selection screen, in the order the main loop calls them on FlagSelectionStart:
// DrawSelectionScreen (fixed parts and status rows), BuildNotifyList (from the online list and
// the text table; the cursor on START), DrawNotifyList (every entry, positions recorded),
// HighlightEntry. SelectionKeys is one pass of key handling while Selecting.
void DrawSelectionScreen(Task& t);
void BuildNotifyList(Task& t);
void DrawNotifyList(Task& t);
void HighlightEntry(Task& t);
void UnhighlightEntry(Task& t);
void SelectionKeys(Task& t);

// One decoded key off the front of LocalKeys / CallerKeys (door/screens/keys.h); the caller's
// decoder waits on CallerIdleTicks for the rest of a cursor sequence. Empty: no key.
[[nodiscard]] std::string NextLocalKey(Task& t);
[[nodiscard]] std::string NextCallerKey(Task& t);

// SysOp status rows (rows 24 and 25 of the local screen only) for StatusPage (0 becomes 1).
void DrawStatusRows(Task& t);

// Notices (NEEDANSI, NOUSER, NOTASK): `file` is the screen file's name, e.g. "NOUSER.ASC", in
// `directory`. Ends with DoorState := NoticeWaiting, IdleLimit := ErrorTimeout, ResetIdle.
void ShowNotice(Task& t, std::string_view directory, std::string_view file);

// Page requests for every marked user whose line is not in the task table (a caller in the
// running chat is not paged); ends with DoorState := FlagJoinChat.
void SendPageRequests(Task& t);

}  // namespace qb
