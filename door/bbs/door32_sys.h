// DOOR32.SYS, the drop file of today's BBSes: eleven lines of text that describe the call.
// The door takes the caller's connection (comm type and handle, lines 1 and 2) and its line
// (the node, line 11) from it; the other lines are given to whoever needs them.
//
// Which drop file a start reads: FindDropFile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "door/bbs/ra_files.h"
#include "door/term/terminal.h"
#include "platform/dos.h"

namespace qb {

// Line 1 of DOOR32.SYS.
enum class Door32Comm : uint8_t {
  Local = 0,   // no caller's line: local operation
  Serial = 1,  // the handle is a serial tty inherited from the BBS
  Telnet = 2,  // the handle is a socket inherited from the BBS
};

// The values of DOOR32.SYS. Texts are CP437, each cut to 255 characters.
struct Door32Sys {
  Door32Comm comm = Door32Comm::Local;  // line 1
  int32_t handle = -1;                  // line 2: the descriptor (Serial, Telnet), else -1
  std::string realName;                 // line 6
  std::string alias;                    // line 7
  std::optional<int32_t> minutesLeft;   // line 9; nullopt when it is no number
  // Line 10: 0 plain, 1 ANSI, 2 AVATAR, 3 and 4 (RIP, MaxGraphics) ANSI; nullopt for any
  // other value.
  std::optional<TerminalMode> emulation;
  int16_t node = -1;  // line 11: 1 to 255
};

// What the text of DOOR32.SYS gives, from its bytes alone.
struct [[nodiscard]] Door32SysParse {
  // Valid when line 1 is 0, 1 or 2, line 2 (for 1 and 2) a descriptor number (0 or more)
  // and line 11 a node from 1 to 255; `values` then holds every field. Otherwise `values`
  // holds what could be read and `problem` names the first line at fault.
  Door32Sys values;
  bool valid = false;
  int problem = 0;  // 0 when valid, else the number of the line at fault (1, 2 or 11)
};

// Parses DOOR32.SYS. Lines end in CR LF, LF or CR; the text ends at the first 1Ah byte or at
// the end of `bytes`, which ends the last line; missing lines read as empty. Numbers are
// decimal, with blanks around them allowed.
[[nodiscard]] Door32SysParse ParseDoor32Sys(std::span<const uint8_t> bytes);

// Reads DOOR32.SYS at `path` (cut to 79 characters) into `out` (a default Door32Sys first).
// Sets ra's status word to 0, or to 1024 and returns true on failure: the file cannot be
// opened or read, or its text is not valid (ParseDoor32Sys).
[[nodiscard]] FailureFlag ReadDoor32Sys(RaFiles& ra, std::string_view path, Door32Sys& out);
// The same through `dos` alone, without a status word.
[[nodiscard]] FailureFlag ReadDoor32Sys(Dos& dos, std::string_view path, Door32Sys& out);

// The two drop files the door reads.
enum class DropFileKind : uint8_t { DoorSys, Door32Sys };

struct DropFile {
  DropFileKind kind = DropFileKind::DoorSys;
  std::string path;  // DOS form, as formed (the readers cut it to 79 characters)
};

// The drop file a start reads. `named` is the path the command line gave ("" when none):
//  - none named: `startDirectory` (ending in a backslash) + "DOOR.SYS" when that file is
//    present; else its DOOR32.SYS when that one is; else its DOOR.SYS all the same;
//  - a directory: its DOOR32.SYS when present, else its DOOR.SYS when present, else its
//    DOOR32.SYS all the same;
//  - anything else names the file itself: DOOR32.SYS when its name is DOOR32.SYS, DOOR.SYS
//    otherwise.
// Names are found in any case (the Dos service's rule); "present" means a regular file, at
// the path cut to 79 characters as the readers cut it.
[[nodiscard]] DropFile FindDropFile(Dos& dos, std::string_view startDirectory,
                                    std::string_view named);

}  // namespace qb
