// The door task: the one object that holds all state of one running door. Every part of the
// door works on a Task (member functions of its components, or free functions taking the
// Task), so several tasks can live side by side in one test process.
//
// The platform (files, clock, local console, serial driver, termination signals) is passed
// in by reference; only door/main.cpp picks the real back ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/config.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "door/bbs/door32_sys.h"
#include "door/bbs/door_sys.h"
#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "door/core/log.h"
#include "door/net/net.h"
#include "door/screens/output.h"
#include "door/screens/screens_state.h"
#include "door/term/port.h"
#include "door/term/screen_file.h"
#include "door/term/terminal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/fossil.h"
#include "platform/ipx.h"
#include "platform/signals.h"

namespace qb {

// Run-state flags of DoorState. Every change assigns a whole value, so FlagEnd never stands
// together with another flag.
constexpr uint32_t FlagEnd = 1;              // the loop ends after the current pass
constexpr uint32_t FlagIdleTimeout = 2;      // idle seconds counted on a caller's line
constexpr uint32_t FlagNodeMessages = 4;     // inter-node message box
constexpr uint32_t FlagJoinChat = 8;         // enter the chat (once)
constexpr uint32_t FlagStatusRows = 16;      // redraw the status rows on a page change
constexpr uint32_t FlagSelectionStart = 32;  // build and draw the selection screen (once)
constexpr uint32_t FlagSelectionKeys = 64;   // key handling of the selection screen
constexpr uint32_t FlagSendPages = 128;      // write the page requests (once)
constexpr uint32_t FlagChatInput = 512;      // pass chat input on
constexpr uint32_t FlagNeedAnsi = 1024;      // NEEDANSI notice (once)
constexpr uint32_t FlagNoUser = 2048;        // NOUSER notice (once)
constexpr uint32_t FlagAnyKeyEnds = 4096;    // any waiting key ends the task

// Composite states.
constexpr uint32_t NoticeWaiting = FlagAnyKeyEnds | FlagIdleTimeout;                  // 4098
constexpr uint32_t Selecting = FlagSelectionKeys | FlagStatusRows | FlagIdleTimeout;  // 82
constexpr uint32_t Chatting =
    FlagChatInput | FlagStatusRows | FlagNodeMessages | FlagIdleTimeout;  // 534

// The platform a task runs on. `ipx` may be null (no network driver is installed), `signals`
// too (no termination signals are watched).
struct Platform {
  Dos& dos;
  Clock& clock;
  Console& console;
  Fossil& fossil;
  Ipx* ipx = nullptr;
  TerminationSignals* signals = nullptr;
};

// The state of the main loop: everything a pass may change that decides what the next pass
// does. The loop compares it whole before and after a pass, so a pass that changed any of it
// is never followed by a wait.
struct LoopState {
  uint32_t DoorState = 0;  // 0 until the first run state is chosen
  // -1 not yet known, 0 local operation, 1-255 a caller's line.
  int16_t LineNumber = -1;
  // Key buffers, at most 255 bytes each; filled by the loop, consumed from the front by the
  // key decoders (NextLocalKey, NextCallerKey).
  std::string LocalKeys;
  std::string CallerKeys;
  // Changes of the clock's hundredths value since the last byte from the caller (stops at
  // 65535); the caller-key decoder waits on it to tell a lone ESC from a cursor sequence.
  uint16_t CallerIdleTicks = 0;
  uint16_t IdleSeconds = 0;         // seconds without a key (stops at 65535)
  uint16_t IdleLimit = 0;           // idle time-out of the current state, seconds
  uint16_t MessagePollSeconds = 0;  // read and reset by the message box (stops at 65535)
  bool LocalAbort = false;          // ended from the SysOp's side
  bool MessageBoxShown = false;     // owned by the chat's message box
  // The SysOp status page (1-7, 9 help). Taken from the caller's exit-information record
  // at start-up and put back into it before the record is written at the end; the status
  // rows change 0 to 1 here.
  uint8_t StatusPage = 0;
  uint8_t ShownStatusPage = 0;  // the page the status rows last drew
  uint16_t LastMinute = 0, LastSecond = 0, LastHundredths = 0;
  uint64_t InputEvents = 0;  // keys, caller bytes and messages taken

  bool operator==(const LoopState&) const = default;
};

struct Task : LoopState {
  explicit Task(const Platform& p);
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  Platform platform;
  Dos& dos;
  Clock& clock;
  Console& console;
  Fossil& fossil;

  // The caller's MinutesLeft and MinutesUsed are fields of the exit-information record,
  // ra.Exit(); the loop counts them there once a minute on a caller's line.

  // ---- Start-up (door/core) ----
  std::string StartDirectory;       // current directory at start, ending in a backslash
  std::string RaDirectory;          // the RA variable, upper case, ending in a backslash
  std::string ProgramDirectory;     // directory of the door's own program file
  std::string ScreenFileDirectory;  // screen files of the caller's language, or empty
  bool LocalRequested = false;
  // Standalone operation: no RemoteAccess files (RA not set, a drop file named on the command
  // line). The caller's record and the BBS settings the door uses are then made from the drop
  // file and the door's settings, nothing is written back, and there are neither online-user
  // lists nor page and inter-node message files.
  bool Standalone = false;
  // The caller's name: from the exit-information record on a line, the SysOp's name in
  // local operation.
  std::string CallerName;
  // NODE<n>.RA directory from CONFIG.RA, ending in a backslash (empty when CONFIG.RA names
  // none).
  std::string NodeFilesPath;
  // Port name and port from DOOR.SYS (empty, -1 when it was not read). A DOOR32.SYS call
  // with a caller's line puts its handle's number into the port name and uses port 0.
  DoorSys doorSys;
  // The drop file the command line named (CP437; empty: none), the drop file read, and the
  // values of DOOR32.SYS when that was the one.
  std::string DropFilePath;
  std::optional<DropFile> dropFile;
  std::optional<Door32Sys> door32Sys;

  // ---- Log ----
  DoorLog log;

  // ---- BBS files (door/bbs) ----
  SharedFiles shared;
  RaFiles ra;

  // ---- Configuration (common) ----
  ConfigHeader config;
  Palette palette;
  TextTable texts;

  // ---- Remote terminal (door/term) ----
  Port port;
  Terminal terminal;
  ScreenFiles screenFiles;

  // ---- Screens (door/screens) ----
  Output output;
  ScreensState screens;

  // ---- Network (door/net) ----
  NetState net;

  // ---- Measurements of the main loop ----
  uint64_t Passes = 0;  // loop passes run
  uint64_t Waits = 0;   // times the loop blocked because a pass had nothing to do
  // The tick count last seen by the loop's wait and the monotonic time it was first seen.
  uint32_t WaitTick = 0;
  uint64_t WaitTickSeenMs = 0;
  bool Ended = false;          // EndProgram has run
  bool StartUpFailed = false;  // the start-up stopped at a step (its lines are on the screen)
};

}  // namespace qb
