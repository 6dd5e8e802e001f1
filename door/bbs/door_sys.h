// DOOR.SYS, the drop file the BBS writes into the line's current directory before it starts
// a door: the door takes the caller's serial port from line 1 and its own line from line 4.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "door/bbs/ra_files.h"

namespace qb {

// The values DOOR.SYS gives. A default-constructed DoorSys is the state before anything has
// been read: no port name, no port, line not known.
struct DoorSys {
  std::string portName;     // line 1 as written (shown in start-up messages)
  int16_t portNumber = -1;  // 0 to 7 for "COM1:" to "COM8:", -1 for no caller port
  int16_t lineNumber = -1;  // 1 to 255 after a successful read
};

// What the text of DOOR.SYS gives, from its bytes alone.
struct [[nodiscard]] DoorSysParse {
  // portName: line 1 (cut to 255 characters); portNumber: PortNumberOf(line 1);
  // lineNumber: line 4 as a signed 16-bit decimal number, -1 when it does not convert.
  // Missing lines read as empty.
  DoorSys values;
  int linesEnded = 0;     // how many of the first four lines were ended by a line break
  bool complete = false;  // four lines ended, or the text ended at a 1Ah byte: more bytes of
                          // the file would change nothing
};

// Parses the start of DOOR.SYS. Lines end in CR LF, LF or CR; the text ends at the first 1Ah
// byte (the DOS end-of-file mark) or at the end of `bytes`, which ends the last line; lines
// after the fourth are not looked at.
[[nodiscard]] DoorSysParse ParseDoorSys(std::span<const uint8_t> bytes);

// The port 0 to 7 that `name` names ("COM1:" to "COM8:", exactly: upper case, with the
// colon), or -1.
[[nodiscard]] int16_t PortNumberOf(std::string_view name);

// Reads DOOR.SYS at `path` (cut to 79 characters) into `io`: portName := "" and
// lineNumber := -1 first; portNumber keeps its value unless line 1 names a port. The file is
// read until ParseDoorSys has what it needs or a read returns 0 bytes, then parsed.
//
// Sets ra's status word to 0 or 1024 and returns true on failure: the file cannot be opened
// or read, or line 4 is not a line number from 1 to 255 (this includes a file that ends
// before line 4, whose missing lines read as empty). After a read error `io` holds the lines
// ended before it.
[[nodiscard]] FailureFlag ReadDoorSys(RaFiles& ra, std::string_view path, DoorSys& io);

}  // namespace qb
