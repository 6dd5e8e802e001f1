/*
 * Builds the text shown for a help request by joining a fixed part with a short list of places
 * that depends on this start. The fixed part is one constant covering usage, command line and
 * environment settings; HelpText copies it and appends the directories and the RA setting handed
 * in through HelpPlaces. Nothing is looked up or printed here, so the result depends on the
 * argument alone and the caller decides where it goes.
 */
#include "door/core/help.h"

namespace qb {

namespace {

// A raw string: line breaks, quotes and backslashes stand in the output exactly as typed, and only
// the closing parenthesis followed by HELP and a quote ends it. The text starts right behind the
// opening parenthesis, so no blank line precedes the usage. The options described here are parsed
// separately in ParseCommandLine, so a change to either has to be carried over by hand.
constexpr char kHead[] =
    R"HELP(Usage: qbote [/L | /NODE:L | /NODE:n] [/D:PATH | -D PATH]
       qbote --help | -h | /?

QUIRLBOTE, a multi-line chat door: the BBS starts it for the caller on one line, the caller
pages users on other lines and chats with them. The doors of the lines find each other over
UDP. The door always ends with exit code 0.

Command line (upper or lower case, any order):
  /L, /NODE:L         local operation: no caller, no drop file, no EXITINFO.BBS
  /NODE:n             this is line n (0-255): no drop file is read and there is no caller's
                      line (EXITINFO.BBS is still read for n > 0)
  /D:PATH, -D PATH    the drop file, DOOR32.SYS or DOOR.SYS, or the directory holding one
                      (DOOR32.SYS first, names in any case); a file named DOOR32.SYS is
                      read as DOOR32.SYS, any other as DOOR.SYS
  --help, -h, /?      this text; the door does not start
Without /L, /NODE:n or a drop file named, the door reads DOOR.SYS in the start directory,
or DOOR32.SYS there when there is no DOOR.SYS. DOOR.SYS names the port (line 1, COM1: to
COM8:) and the line (line 4); DOOR32.SYS the caller's connection (line 1: 0 local, 1 a
serial tty, 2 a telnet socket; line 2: its descriptor, inherited from the BBS) and the line
(line 11, 1 to 255).

Settings (environment variables):
  RA                  the BBS's system directory (CONFIG.RA, LANGUAGE.RA, USERON.BBS);
                      required, unless a drop file is named: without RA the door then runs
                      standalone, with no RemoteAccess files (the caller from the drop
                      file, screen files from the door directory, nothing written back)
  QBOTE_LANGUAGE      standalone: the QBOTE.CFG language record (its name) whose text
                      table the callers get; unset: the first record
  QBOTE_SYSOP         standalone: the SysOp's name; unset: SysOp
  QBOTE_COM1..8       what port COM1: .. COM8: of DOOR.SYS is connected to: a device path
                      (a serial tty or a pty), fd:N (a descriptor inherited from the BBS) or
                      stdio; unset: /dev/ttyS0 .. /dev/ttyS7. Not used for DOOR32.SYS
  QBOTE_TELNET        off, auto, on: telnet on the caller's line (auto: the client's
                      commands removed; on: the door negotiates too); unset: auto on a
                      socket, off on a tty, pty or pipe
  QBOTE_CHARSET       cp437, utf8, auto: the caller's character set (auto asks the
                      terminal); unset: auto for ANSI callers, cp437 otherwise
  QBOTE_DRIVE_A..Z    the host directory of a DOS drive letter in the BBS's paths
  QBOTE_NET           the network interface for LAN mode (needs QBOTE_NET_KEY), or a room
                      on an MQTT broker: mqtt://host[:port]/room, mqtts://... with TLS
                      (needs QBOTE_NET_KEY); unset: loopback, all lines on this machine
  QBOTE_NET_KEY       the network key file; unset: QBOTE.KEY in the door directory
  QBOTE_NET_USER      the broker account; QBOTE_NET_PASSWORD_FILE the file holding its
                      password (the key file's rules); unset: no account
  QBOTE_NET_CA        the CA file for mqtts://; unset: the system's certificates
  QBOTE_NET_LINE_OFFSET  0 to 254, added to this BBS's lines in the chat, so that the
                      lines of several BBSes in one room stay apart; unset: 0
  QBOTE_CONSOLE       none: no local screen and keyboard; unset or auto: the local screen
                      on the terminal, when there is one that is not the caller's line
  ESCDELAY            milliseconds the local keyboard waits after ESC (default 250)
  TERM                the local terminal's type
)HELP";

}  // namespace

std::string HelpText(const HelpPlaces& places) {
  std::string s = kHead;
  // The constant already ends with a line break, so the leading one here yields exactly one blank
  // line before the heading.
  s += "\nFiles:\n";
  // Labels are padded to 22 columns, the indent of the lines below them. The path goes in
  // unwrapped and its explanation starts on a new line, so a long path cannot upset the alignment.
  // The adjacent literals merge into one before the + applies; a + between two of them would not
  // compile.
  s += "  door directory      " + places.programDirectory +
       "\n"
       "                      (the directory of the path the door was started by): QBOTE.CFG,\n"
       "                      QBOTE.PAL, the text tables, QBOTE.KEY, QBOTE.SEM\n";
  s += "  start directory     " + places.startDirectory +
       "\n"
       "                      (the current directory): DOOR.SYS or DOOR32.SYS, EXITINFO.BBS,\n"
       "                      QBOTE.LOG, and CONFIG.RA when it has one\n";
  // Only nullopt prints "(not set)"; a setting that is present but empty leaves the rest of the
  // line blank.
  s += "  RA                  " + (places.ra ? *places.ra : std::string("(not set)")) +
       "\n"
       "                      CONFIG.RA, LANGUAGE.RA, USERON.BBS\n";
  s += "\nSee qbote(1) and the README.\n";
  return s;
}

}  // namespace qb
