// The caller as a drop file describes them, for standalone operation (no RemoteAccess files):
// the name, the minutes left, the terminal emulation and the connection speed. The line and
// the caller's connection come from the drop-file readers (door_sys.h, door32_sys.h).
//
// DOOR32.SYS (ParseDoor32Sys): the alias of line 7 when it is not blank, else the real name
// of line 6; line 9 the minutes left; line 10 the emulation; line 3 the speed. DOOR.SYS:
// line 10 the user's name, line 19 the minutes left, line 20 the graphics mode ("GR" ANSI,
// anything else plain), line 2 the speed. Lines end in CR LF, LF or CR; the text ends at the
// first 1Ah byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "door/bbs/door32_sys.h"
#include "door/term/terminal.h"
#include "platform/dos.h"

namespace qb {

struct DropCaller {
  std::string name;  // blanks around it removed, cut to 35 characters
  uint16_t minutesLeft = 0;
  TerminalMode emulation = TerminalMode::Plain;
  uint16_t speed = 0;  // 0 when the line is no number; above 65535: 65535
};

// The lines of a drop file's text (at most 255 characters each); a last line without a line
// end counts as a line.
[[nodiscard]] std::vector<std::string> DropFileLines(std::span<const uint8_t> bytes);

// The caller from a drop file's bytes; nullopt when the file does not describe one: a line
// that is needed is missing, the name is blank, the minutes are no number from 0 to 65535,
// or (DOOR32.SYS) the emulation is none of 0 to 4.
[[nodiscard]] std::optional<DropCaller> ParseDropCaller(DropFileKind kind,
                                                        std::span<const uint8_t> bytes);

// Reads the first 64 KiB of the file at `path` (cut to 79 characters; opened for reading
// only) into `out`. True on failure: the file cannot be opened, read or closed.
[[nodiscard]] bool ReadDropFileBytes(Dos& dos, std::string_view path, std::vector<uint8_t>& out);

}  // namespace qb
