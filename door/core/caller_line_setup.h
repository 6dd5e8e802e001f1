// The caller's line once it is open: telnet by the setting QBOTE_TELNET and the character set
// by QBOTE_CHARSET, both read through the task's environment (Dos::GetEnv).
//
//   QBOTE_TELNET   off   no telnet: every byte as it is
//                  auto  telnet commands the client sends are removed; FFh the door sends
//                        is doubled once the client has sent one (a BBS's own telnet layer
//                        in between sends none, and is never fought)
//                  on    the same, FFh always doubled, and the door negotiates when it opens
//                        the line: WILL ECHO, WILL SGA, DO NAWS, binary both ways
//                  unset or another value: auto on a socket, off on a tty, pty or pipe
//   QBOTE_CHARSET  cp437 every byte as it is
//                  utf8  the door's CP437 is sent as UTF-8, the caller's UTF-8 decoded
//                  auto  an ANSI caller's terminal is asked (the probe of caller_line.h),
//                        waiting at most 500 ms for its answer; no answer means cp437
//                  unset or another value: auto for ANSI callers, cp437 for the others (AVATAR
//                  and plain callers are never asked)
//
// A caller whose client reported a window smaller than 80x24 (NAWS) gets one plain line
// saying so, which stays two seconds before the first screen is drawn over it.
#pragma once

#include <string>

#include "door/term/caller_line.h"

namespace qb {

struct Task;

// Sets up the line of t.port after a successful OpenRemote (nothing when RemoteActive is
// false). Every wait goes through the task's clock.
void PrepareCallersLine(Task& t);

// The notice for a small window, CP437, ending in CR LF.
[[nodiscard]] std::string SmallWindowNotice(WindowSize size);

// How long the notice stays before the first screen.
inline constexpr uint32_t kSmallWindowNoticeMs = 2000;

}  // namespace qb
