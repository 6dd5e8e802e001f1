// The page message that tells a user on another line that the caller wants to chat, and the
// writer that appends it to that line's inter-node message file NODE<n>.RA.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos.h"

namespace qb {

// The message in its three groups, byte for byte:
//   1. CR LF CR LF, 0Bh "]497 ", the caller's name, a blank, 0Bh "]496 ", the line, CR LF;
//   2. CR LF "User wünscht einen Chat..." CR LF "Bitte den Multiline-Chat starten !" CR LF CR LF;
//   3. 0Bh "]258", 01h (the end of the message).
[[nodiscard]] std::array<std::string, 3> PageMessageGroups(std::string_view callerName,
                                                           int16_t lineNumber);

// How long a page waits for a NODE<n>.RA that another program (usually the door on that line,
// reading its messages) holds open with a deny mode.
inline constexpr uint32_t kPageRetryMs = 1000;
inline constexpr uint32_t kPageRetryStepMs = 50;

// What became of one page message.
enum class PageWrite {
  Written,  // every group written and the file closed without error
  Lost,     // an open, write or close failed (or the file stayed held): the page is lost
};

// Appends the groups to the file `path` (DOS form), creating it when it does not exist. While
// the open is refused with a sharing violation it is retried every kPageRetryStepMs for up to
// kPageRetryMs on `clock`. A failed open or write ends the attempt; a group is written only
// when the one before it was.
[[nodiscard]] PageWrite AppendPageMessage(Dos& dos, Clock& clock, std::string_view path,
                                          const std::array<std::string, 3>& groups);

}  // namespace qb
