// The caller as a drop file describes them, for standalone operation (no RemoteAccess files):
// the name, the minutes left, the terminal emulation and the connection speed. The line and
// the caller's connection come from the start-up's own drop-file reader.
//
// DOOR32.SYS: line 3 the speed, line 6 the real name, line 7 the alias (used when it is not
// empty), line 9 the minutes left, line 10 the emulation (0 plain, 1 ANSI, 2 AVATAR, 3 and 4
// ANSI). DOOR.SYS: line 2 the speed, line 10 the user's name, line 19 the minutes left,
// line 20 the graphics mode ("GR" ANSI, anything else plain). Lines end in CR LF, LF or CR;
// the text ends at the first 1Ah byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

enum class DropFileKind { Door32Sys, DoorSys };
enum class DropEmulation { Plain, Ansi, Avatar };

struct DropCaller {
  std::string name;  // blanks around it removed, cut to 35 characters
  uint16_t minutesLeft = 0;
  DropEmulation emulation = DropEmulation::Plain;
  uint16_t speed = 0;  // 0 when the line is no number; above 65535: 65535
};

// The lines of a drop file's text (at most 255 characters each); a last line without a line
// end counts as a line.
[[nodiscard]] std::vector<std::string> DropFileLines(std::span<const uint8_t> bytes);

// The caller from a drop file's bytes; nullopt when the file is damaged: a line that is
// needed is missing, the name is empty, the minutes are no decimal number from 0 to 65535, or
// (DOOR32.SYS) the emulation is no number from 0 to 4.
[[nodiscard]] std::optional<DropCaller> ParseDropCaller(DropFileKind kind,
                                                        std::span<const uint8_t> bytes);

}  // namespace qb
