// The door's main loop and its end: the run states, the local keyboard, the caller's input,
// the clock counters, the idle and time limits, the exit sequence and EndProgram.
//
// One pass does, in this order: the work of the run state (notices, selection screen, page
// requests, joining the chat, chat input, message box, status rows, idle check), then one
// local key, every waiting caller byte, the waiting network messages (up to a bound), the
// network's clock work (presence, silent peers), the clock, the carrier
// and the port error. A pass that changed nothing is followed by a wait (poll) for input or
// for the next clock change the following pass depends on, so an idle door does not spin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qb {

struct Task;

// SetColours with the background and foreground of palette element `element`.
void SetPaletteColours(Task& t, int element);

// Starts the idle count of a state with FlagIdleTimeout (the caller sets IdleLimit).
void ResetIdle(Task& t);
// Advances IdleSeconds and MessagePollSeconds once per change of the clock's seconds; true
// when IdleSeconds has reached IdleLimit (or 65535).
[[nodiscard]] bool IdleExpired(Task& t);

// Chooses the first run state; in standalone operation it is always the chat (FlagJoinChat)
// after the start-up query, for plain callers the NEEDANSI notice. Returns false when the task
// refused to run because a task of its own line answered ("Task ist schon aktiv..."); EndProgram
// has then run.
[[nodiscard]] bool ChooseFirstState(Task& t);

// Whether a task that answered the start-up query runs on this task's own line.
[[nodiscard]] bool OwnLineAnswered(const Task& t);
// The refusal of a task whose line is already in the chat: "Task ist schon aktiv..." in the
// log and on the local screen only, then EndProgram (no exit information, no leave message).
void RefuseToRun(Task& t);

// Initialises the clock counters and key buffers before the first pass.
void PrepareLoop(Task& t);

// One pass (steps 1 to 17).
void LoopPass(Task& t);

// One pass, followed by a wait when the pass changed nothing (and DoorState is not FlagEnd).
void LoopStep(Task& t);

// How long the loop may wait after a pass that changed nothing: until the next change of the
// clock value the next pass depends on, a pending lone ESC's decision, or the network's next
// deadline (NetWaitMs). 0: do not wait.
[[nodiscard]] uint32_t IdleWaitMs(Task& t);

// Passes until DoorState is FlagEnd.
void RunMainLoop(Task& t);

// After the loop: EXITINFO.BBS back (not in standalone operation), leave message, closing
// screen, EndProgram.
void ExitSequence(Task& t);

// The orderly end: cancels the network, logs "DOWN", closes the log. The program then ends
// with exit code 0 (the caller returns it).
void EndProgram(Task& t);

// The most bytes a key buffer (LocalKeys, CallerKeys) holds.
inline constexpr size_t kKeyBufferSize = 255;

// Appends to a key buffer; what would go beyond kKeyBufferSize bytes is lost.
void AppendKeys(std::string& buffer, std::string_view keys);

// Whether CallerKeys can take another byte. The caller's bytes are taken from the line only
// then, so none is lost when they come faster than the steps take keys.
[[nodiscard]] bool CallerKeysRoom(const Task& t);

}  // namespace qb
