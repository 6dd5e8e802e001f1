// qbote-mkbbs: writes the files of a RemoteAccess BBS that the door reads, from readable
// values given on the command line. See Usage() for the commands.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "tools/mkbbs/fixture.h"

namespace {

using namespace qb::fixture;

// The help text around the commands and their options (which come from the table below).
const char kUsageHead[] =
    R"USAGE(Usage: qbote-mkbbs [--dir DIR] COMMAND [--dir DIR] [OPTIONS] [COMMAND ...]

Writes the files a RemoteAccess BBS hands to the QUIRLBOTE door into DIR (default: the
current directory; created when missing). Several commands may follow one another; a
command may give its own --dir DIR, which then holds for it and the commands after it.
Texts are given in UTF-8 and stored in code page 437. Every byte of a record that the door
does not read is written as 0. Numbers are decimal or 0x hexadecimal.

Where the door looks: CONFIG.RA, LANGUAGE.RA and USERON.BBS in the RA directory (the RA
variable; CONFIG.RA also in the line's start directory), DOOR.SYS and EXITINFO.BBS in the
line's start directory, NODE<n>.RA in the directory CONFIG.RA names (config --nodes).
In standalone operation (no RA variable, the drop file named by /D:) only the drop file
(door32sys, or doorsys with --name) and the door directory's files are read: QBOTE.CFG,
the text tables, the screen files and QBOTE.KEY.

Commands:
)USAGE";

// The raw string begins with a newline, so a blank line separates the last option in the table
// from the examples.
const char kUsageTail[] =
    R"USAGE(
Example: a BBS in /srv/bbs with line 1 started in /srv/bbs/line1, the door in /srv/qbote
  qbote-mkbbs --dir /srv/qbote qbotecfg --language 1:QBOTE.GER:Deutsch \
      config --dir /srv/bbs --sysop "Hans Müller" --nodes /srv/bbs/ \
      language --new --name Deutsch --text-path /srv/bbs/txt/ \
      useron --new --name "Erika Muster" --line 1 useron --name "Otto Normal" --line 2 \
      exitinfo --dir /srv/bbs/line1 --name "Erika Muster" --ansi --minutes-left 30 \
      doorsys --port COM1: --line 1
Example: a standalone door in /srv/qbote, line 2's caller on descriptor 3
  qbote-mkbbs --dir /srv/qbote qbotecfg key screens \
      door32sys --dir /srv/qbote/line2 --handle 3 --name "Erika Muster" --node 2
)USAGE";

// Tells main how to treat an option. Flag consumes no further argument; Text takes the next
// argument and converts it with qb::FromUtf8; Number takes it through ParseNumber and checks it
// against the option's lo and hi.
enum class Kind { Flag, Text, Number };

// The value of one option as given (texts already in CP437; numbers range-checked).
struct Given {
  // Set for Kind::Text and left empty for the other kinds.
  std::string text;
  // Set for Kind::Number, already inside the option's range when apply sees it. It stays 0 for the
  // other kinds.
  long number = 0;
};

// What one command writes, filled in by its options. Every field starts at the default the
// help text names.
struct Job {
  // Every command on the command line gets its own Job, so options given to one command do not
  // carry over to the next, even when both have the same name.
  ConfigRaSpec config;
  LanguageSlot language;
  OnlineUser user;
  ExitInfoSpec exitInfo;
  DoorSysSpec doorSys;
  // Used when `full` is set. Its head is then overwritten with doorSys, so --port, --speed and
  // --line go into doorSys alone.
  FullDoorSysSpec fullDoorSys;
  bool full = false;  // doorsys: one of the lines beyond the fourth was given
  Door32SysSpec door32Sys;
  std::string keyFile = "QBOTE.KEY";
  bool english = false;  // screens --english
  QboteCfgSpec qboteCfg;
  TextTableSpec textTable;
  std::string textTableFile = "QBOTE.GER";
  // Read by language, useron and node, the commands that otherwise append. The rest replace their
  // file anyway.
  bool fresh = false;        // --new: start the file anew
  bool noRecord = false;     // useron --none
  bool endByte = true;       // node: without --no-end
  // Optional, so that --size 0 (an empty file) differs from no --size at all (the image at its
  // natural length).
  std::optional<long> size;  // exitinfo --size
  // Optional because 0 is a valid line number. The node command has no default for it and fails
  // when it is missing.
  std::optional<int> line;   // node --line
  // One element per --text of the node command, in the order given.
  std::vector<std::string> messageLines;
};

// One option: named once here, with its argument, its help and what it sets. `apply`
// returns an error message for a value it refuses (empty when it takes it).
struct Option {
  // Compared with the whole argument, so it includes the leading dashes.
  const char* name;
  // Must not be null: UsageText reads its first character to decide whether to print it.
  const char* arg;  // the argument's name in the help; empty for a flag
  Kind kind;
  // Both ends are included, so 0 to 255 accepts 0 and 255. Flags and texts carry 0, 0 here, which
  // nobody checks.
  long lo, hi;  // the range of a number
  // May hold newlines; UsageText indents the lines after the first to the help column.
  const char* help;
  // A plain function pointer, so a lambda stored here cannot capture anything and has to work
  // through the Job and Given it receives. main calls it as soon as the option is parsed, in
  // command-line order.
  std::string (*apply)(Job&, const Given&);
};

// One row of the command table. main matches the name and feeds the options into a Job; `run` is
// called later, once the whole command line has been accepted.
struct Command {
  const char* name;
  const char* summary;  // help lines of the command, the first behind its name
  // Searched by main for this command alone, so the same option name can mean different things:
  // --line is a number for useron but a text for doorsys.
  std::vector<Option> options;
  // Writes the command's file into `dir`; sets `file` to its name. True on failure.
  qb::FailureFlag (*run)(const std::string& dir, const Job& job, std::string& file);
};

// Range limits for the table. The narrowing casts in the setters lose nothing only because main
// has checked the number against these first, so an option's limits must fit the type of the field
// it sets.
constexpr long kByte = 255, kWord = 65535, kS16Lo = -32768, kS16Hi = 32767;

// A --language value "N:FILE:NAME" (N decimal 0-255, FILE and NAME not empty, NAME at most 20
// characters); false when it is none. The name is required: SETUP finds a record by its name
// when it merges LANGUAGE.RA, so a nameless record would get a second, empty record of the
// same number beside it at the next save, and the door would take the empty one.
[[nodiscard]] bool ParseCfgLanguage(const std::string& value, QboteCfgLanguage& out) {
  // The first colon ends the number and the second ends the file name. Later colons belong to the
  // name: "1:A.GER:B:C" gives number 1, file "A.GER" and name "B:C".
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  long n = 0;
  for (size_t i = 0; i < colon; ++i) {
    // Testing n before it grows keeps it small however many digits follow: n is at most 255 here,
    // so the next value is at most 2559.
    if (value[i] < '0' || value[i] > '9' || n > 255) return false;
    n = n * 10 + (value[i] - '0');
  }
  // Catches what the last digit added. With "256", n is 25 when the loop checks it for the last
  // time and becomes 256 only afterwards.
  if (n > 255) return false;
  const size_t nameColon = value.find(':', colon + 1);
  // `out` is filled before the remaining checks, so after a false return it may hold part of a
  // refused value and must not be used.
  out.number = static_cast<uint8_t>(n);
  out.textTableFile = value.substr(
      colon + 1, nameColon == std::string::npos ? std::string::npos : nameColon - colon - 1);
  if (nameColon == std::string::npos) return false;
  out.name = value.substr(nameColon + 1);
  // The length is counted in bytes of the text as passed in. The table passes code page 437, where
  // an umlaut is one byte, so 20 bytes are 20 characters.
  return !out.textTableFile.empty() && !out.name.empty() && out.name.size() <= 20;
}

// A --entry value "N:TEXT" (N a signed 16-bit decimal number, TEXT may be empty); false when
// it is none.
[[nodiscard]] bool ParseTextEntry(const std::string& value, std::pair<int16_t, std::string>& out) {
  // Only the first colon separates; later ones stay in the text, so "3:Time: 10:30" is entry 3
  // with the text "Time: 10:30".
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  size_t i = value[0] == '-' ? 1 : 0;
  // Refuses "-:text", a minus sign without digits.
  if (i == colon) return false;
  long n = 0;
  for (; i < colon; ++i) {
    // The limit is 32768 rather than 32767 because the sign is applied later. It also keeps n far
    // from overflow: the next value is at most 327689.
    if (value[i] < '0' || value[i] > '9' || n > 32768) return false;
    n = n * 10 + (value[i] - '0');
  }
  if (value[0] == '-') n = -n;
  // The exact range check, after the sign: "-32768:x" passes, while "32768:x" is refused.
  if (n < -32768 || n > 32767) return false;
  // Reached only by a valid value, so `out` is unchanged after a false return. "5:" gives entry 5
  // with an empty text.
  out = {static_cast<int16_t>(n), value.substr(colon + 1)};
  return true;
}

// The choice behind --new for language and useron: start the file with these bytes or add them at
// its end. The failure flag of the write is passed on unchanged.
[[nodiscard]] qb::FailureFlag WriteOrAppend(const std::string& path, bool fresh,
                                            const qb::Record& bytes) {
  return fresh ? WriteFile(path, bytes) : AppendFile(path, bytes);
}

// The cast drops no bits as long as the option's range in the table is within 0 to kByte.
[[nodiscard]] uint8_t U8(const Given& g) {
  return static_cast<uint8_t>(g.number);
}
// As U8, for options whose range is within 0 to kWord.
[[nodiscard]] uint16_t U16(const Given& g) {
  return static_cast<uint16_t>(g.number);
}

// Setters for the table (a lambda without captures per option).
#define SET(expr)                             \
  [](Job& j, const Given& g) -> std::string { \
    expr;                                     \
    (void)j;                                  \
    (void)g;                                  \
    return {};                                \
  }

// The table that both the parser and the help text read, so a new option or command is entered
// here once. It is built on the first call and lives until the program ends; Invocation::command
// points into it, so it must not be changed afterwards.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"config",
       "CONFIG.RA (replaced)",
       {
           {"--sysop", "NAME", Kind::Text, 0, 0, "system operator's name  [Sysop]",
            SET(j.config.sysopName = g.text)},
           {"--multiline", "N", Kind::Number, 0, kByte, "1 = multi-line system  [1]",
            SET(j.config.multiLine = U8(g))},
           {"--nodes", "PATH", Kind::Text, 0, 0, "directory of the NODE<n>.RA files  []",
            SET(j.config.nodeFilesPath = g.text)},
           {"--status-fore", "N", Kind::Number, 0, kByte, "status line foreground  [0]",
            SET(j.config.statusFore = U8(g))},
           {"--status-back", "N", Kind::Number, 0, kByte, "status line background  [3]",
            SET(j.config.statusBack = U8(g))},
           {"--highlight-fore", "N", Kind::Number, 0, kByte, "\"(Wants Chat)\" foreground  [15]",
            SET(j.config.highlightFore = U8(g))},
           {"--highlight-back", "N", Kind::Number, 0, kByte, "\"(Wants Chat)\" background  [3]",
            SET(j.config.highlightBack = U8(g))},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         // The name is set before the write because Run needs it for its message when the write
         // fails.
         file = "CONFIG.RA";
         return WriteConfigRa(dir, j.config);
       }},
      {"language",
       "appends one slot to LANGUAGE.RA",
       {
           {"--name", "NAME", Kind::Text, 0, 0, "language name (empty: a free slot)",
            SET(j.language.name = g.text)},
           {"--available", "", Kind::Flag, 0, 0, "the language can be chosen  [available]", SET()},
           {"--unavailable", "", Kind::Flag, 0, 0, "it cannot (wins over --available)",
            SET(j.language.available = false)},
           {"--text-path", "PATH", Kind::Text, 0, 0, "directory of the language's screen files",
            SET(j.language.textPath = g.text)},
           {"--table-file", "NAME", Kind::Text, 0, 0, "text-table file name",
            SET(j.language.textTableFile = g.text)},
           {"--new", "", Kind::Flag, 0, 0, "start LANGUAGE.RA anew", SET(j.fresh = true)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         // One slot per command, so several language commands in a row write their slots in
         // command-line order. Usually only the first of them carries --new, as a later one would
         // start the file again.
         file = "LANGUAGE.RA";
         return WriteOrAppend(JoinPath(dir, file), j.fresh, LanguageSlotImage(j.language));
       }},
      {"useron",
       "appends one record to USERON.BBS",
       {
           {"--name", "NAME", Kind::Text, 0, 0, "user's name (empty: a free record)",
            SET(j.user.name = g.text)},
           {"--line", "N", Kind::Number, 0, kByte, "line the user is on (0-255)",
            SET(j.user.line = U8(g))},
           {"--attr", "N", Kind::Number, 0, kByte, "attribute byte (8: hidden from the door)  [0]",
            SET(j.user.attribute = U8(g))},
           {"--handle", "T", Kind::Text, 0, 0,
            "handle; it and the five below are only compared by the door",
            SET(j.user.handle = g.text)},
           {"--speed", "N", Kind::Number, 0, kWord, "  connection speed",
            SET(j.user.speed = U16(g))},
           {"--city", "T", Kind::Text, 0, 0, "  city", SET(j.user.city = g.text)},
           {"--status", "N", Kind::Number, 0, kByte, "  status byte", SET(j.user.status = U8(g))},
           {"--note", "T", Kind::Text, 0, 0, "  note", SET(j.user.note = g.text)},
           {"--extra", "N", Kind::Number, 0, kWord, "  the word at offset 212",
            SET(j.user.extra = U16(g))},
           {"--new", "", Kind::Flag, 0, 0, "start USERON.BBS anew", SET(j.fresh = true)},
           {"--none", "", Kind::Flag, 0, 0, "write no record (with --new: an empty file)",
            SET(j.noRecord = true)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         file = "USERON.BBS";
         // With --none the record stays empty and the other useron options have no effect.
         // Together with --new this leaves a USERON.BBS without records.
         qb::Record image;
         if (!j.noRecord) image = OnlineUserImage(j.user);
         return WriteOrAppend(JoinPath(dir, file), j.fresh, image);
       }},
      {"exitinfo",
       "EXITINFO.BBS (replaced)",
       {
           {"--name", "NAME", Kind::Text, 0, 0, "the caller's name  [Test User]",
            SET(j.exitInfo.callerName = g.text)},
           {"--city", "T", Kind::Text, 0, 0, "city", SET(j.exitInfo.callerCity = g.text)},
           {"--speed", "N", Kind::Number, 0, kWord, "connection speed  [38400]",
            SET(j.exitInfo.connectSpeed = U16(g))},
           {"--comment", "T", Kind::Text, 0, 0, "comment", SET(j.exitInfo.commentText = g.text)},
           {"--data-phone", "T", Kind::Text, 0, 0, "data phone",
            SET(j.exitInfo.dataPhone = g.text)},
           {"--voice-phone", "T", Kind::Text, 0, 0, "voice phone",
            SET(j.exitInfo.voicePhone = g.text)},
           {"--last-time", "HH:MM", Kind::Text, 0, 0, "time of the last call",
            SET(j.exitInfo.lastCallTime = g.text)},
           {"--last-date", "T", Kind::Text, 0, 0, "date of the last call",
            SET(j.exitInfo.lastCallDate = g.text)},
           {"--ansi", "", Kind::Flag, 0, 0, "terminal capability ANSI",
            SET(j.exitInfo.ansi = true)},
           {"--avatar", "", Kind::Flag, 0, 0, "terminal capability AVATAR",
            SET(j.exitInfo.avatar = true)},
           {"--flags-a", "N", Kind::Number, 0, kByte, "access flag byte A",
            SET(j.exitInfo.flagSets[0] = U8(g))},
           {"--flags-b", "N", Kind::Number, 0, kByte, "access flag byte B",
            SET(j.exitInfo.flagSets[1] = U8(g))},
           {"--flags-c", "N", Kind::Number, 0, kByte, "access flag byte C",
            SET(j.exitInfo.flagSets[2] = U8(g))},
           {"--flags-d", "N", Kind::Number, 0, kByte, "access flag byte D",
            SET(j.exitInfo.flagSets[3] = U8(g))},
           {"--security", "N", Kind::Number, 0, kWord, "security level",
            SET(j.exitInfo.securityLevel = U16(g))},
           {"--calls", "N", Kind::Number, 0, kWord, "times called",
            SET(j.exitInfo.timesCalled = U16(g))},
           {"--uploads", "N", Kind::Number, 0, kWord, "uploads",
            SET(j.exitInfo.uploadCount = U16(g))},
           {"--downloads", "N", Kind::Number, 0, kWord, "downloads",
            SET(j.exitInfo.downloadCount = U16(g))},
           {"--upload-kb", "N", Kind::Number, 0, kWord, "kB uploaded",
            SET(j.exitInfo.uploadKB = U16(g))},
           {"--download-kb", "N", Kind::Number, 0, kWord, "kB downloaded",
            SET(j.exitInfo.downloadKB = U16(g))},
           {"--minutes-used", "N", Kind::Number, 0, kWord, "minutes used  [0]",
            SET(j.exitInfo.minutesUsed = U16(g))},
           {"--first-call", "T", Kind::Text, 0, 0, "date of the first call",
            SET(j.exitInfo.firstCallDate = g.text)},
           {"--birthdate", "T", Kind::Text, 0, 0, "birth date", SET(j.exitInfo.birthDate = g.text)},
           {"--language", "N", Kind::Number, 0, kByte, "the caller's language number  [0]",
            SET(j.exitInfo.callerLanguage = U8(g))},
           {"--minutes-left", "N", Kind::Number, 0, kWord, "minutes left  [60]",
            SET(j.exitInfo.minutesLeft = U16(g))},
           {"--wants-chat", "", Kind::Flag, 0, 0, "shows \"(Wants Chat)\" on the status line",
            SET(j.exitInfo.wantsChat = 1)},
           {"--status-page", "N", Kind::Number, 0, kByte, "SysOp status page 1-9  [1]",
            SET(j.exitInfo.statusPage = U8(g))},
           {"--size", "N", Kind::Number, 0, 1 << 20, "cut or pad the file to N bytes (zero bytes)",
            SET(j.size = g.number)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         qb::Record image = ExitInfoImage(j.exitInfo);
         // Cutting keeps the start of the image, padding adds zero bytes at its end: --size 100
         // writes the first 100 bytes. Without --size the image is written as built.
         if (j.size) image.resize(static_cast<size_t>(*j.size), 0);
         file = "EXITINFO.BBS";
         return WriteFile(JoinPath(dir, file), image);
       }},
      {"doorsys",
       "DOOR.SYS (replaced)",
       {
           {"--port", "T", Kind::Text, 0, 0, "line 1, e.g. COM1:  [COM1:]",
            SET(j.doorSys.port = g.text)},
           {"--speed", "T", Kind::Text, 0, 0, "line 2  [38400]", SET(j.doorSys.speed = g.text)},
           {"--line", "T", Kind::Text, 0, 0, "line 4, the line number  [1]",
            SET(j.doorSys.line = g.text)},
           {"--name", "NAME", Kind::Text, 0, 0,
            "line 10, the user's name; this and the two\n"
            "below write all 52 lines  [Test User]",
            SET(j.full = true; j.fullDoorSys.userName = g.text)},
           {"--minutes-left", "T", Kind::Text, 0, 0, "line 19, the minutes left  [60]",
            SET(j.full = true; j.fullDoorSys.minutesLeft = g.text)},
           {"--graphics", "T", Kind::Text, 0, 0, "line 20, GR (ANSI) or NG (plain)  [GR]",
            SET(j.full = true; j.fullDoorSys.graphics = g.text)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         file = "DOOR.SYS";
         // The short form, unless --name, --minutes-left or --graphics was given; each of those
         // sets `full`.
         if (!j.full) return WriteDoorSys(dir, j.doorSys);
         // Copied because the job is const here and the head has to be filled in.
         FullDoorSysSpec full = j.fullDoorSys;
         // Brings in --port, --speed and --line, so they count in both forms and regardless of the
         // order of the options.
         full.head = j.doorSys;
         return WriteFullDoorSys(dir, full);
       }},
      {"door32sys",
       "DOOR32.SYS (replaced), the drop file of today's BBSes",
       {
           {"--comm", "T", Kind::Text, 0, 0, "line 1: 0 local, 1 serial, 2 socket  [2]",
            SET(j.door32Sys.commType = g.text)},
           {"--handle", "T", Kind::Text, 0, 0, "line 2, the inherited descriptor  [0]",
            SET(j.door32Sys.handle = g.text)},
           {"--speed", "T", Kind::Text, 0, 0, "line 3  [38400]", SET(j.door32Sys.speed = g.text)},
           {"--bbs", "T", Kind::Text, 0, 0, "line 4, the BBS software  [qbote-mkbbs]",
            SET(j.door32Sys.bbs = g.text)},
           {"--record", "T", Kind::Text, 0, 0, "line 5, the user's record  [1]",
            SET(j.door32Sys.record = g.text)},
           {"--name", "NAME", Kind::Text, 0, 0, "line 6, the real name  [Test User]",
            SET(j.door32Sys.realName = g.text)},
           {"--alias", "NAME", Kind::Text, 0, 0, "line 7, the alias (shown when given)  []",
            SET(j.door32Sys.alias = g.text)},
           {"--security", "T", Kind::Text, 0, 0, "line 8  [10]",
            SET(j.door32Sys.security = g.text)},
           {"--minutes-left", "T", Kind::Text, 0, 0, "line 9, the minutes left  [60]",
            SET(j.door32Sys.minutesLeft = g.text)},
           {"--emulation", "T", Kind::Text, 0, 0, "line 10: 0 plain, 1 ANSI, 2 AVATAR  [1]",
            SET(j.door32Sys.emulation = g.text)},
           {"--node", "T", Kind::Text, 0, 0, "line 11, the line number  [1]",
            SET(j.door32Sys.node = g.text)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         file = "DOOR32.SYS";
         return WriteDoor32Sys(dir, j.door32Sys);
       }},
      {"key",
       "a new network key (replaced): 32 random bytes as 64 hexadecimal digits,\n"
       "mode 0600; the doors of one BBS share one",
       {
           {"--file", "NAME", Kind::Text, 0, 0, "the file's name  [QBOTE.KEY]",
            [](Job& j, const Given& g) -> std::string {
              // A non-empty return value makes main print it and exit with code 2 before any
              // command has run.
              if (g.text.empty()) return "key --file: the name is empty";
              j.keyFile = g.text;
              return {};
            }},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         file = j.keyFile;
         return WriteNetworkKey(dir, j.keyFile);
       }},
      {"screens",
       "the prepared screen files NEEDANSI, NOUSER and NOTASK as .ASC, .ANS and\n"
       ".AVT (replaced), German",
       {
           {"--english", "", Kind::Flag, 0, 0, "in English", SET(j.english = true)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         // The command writes several files but can report one name, so this one stands for the
         // set in Run's message.
         file = "NOTASK.ASC";
         return WriteScreenFiles(dir, j.english ? EnglishScreenTexts() : GermanScreenTexts());
       }},
      {"qbotecfg",
       "QBOTE.CFG, the door's own configuration (replaced), as SETUP writes a new\n"
       "one: its DEFAULT language record (number 0, text table QBOTE.GER) first",
       {
           {"--log-limit", "KB", Kind::Number, kS16Lo, kS16Hi, "log size limit in kB  [5]",
            SET(j.qboteCfg.logLimitKb = static_cast<int16_t>(g.number))},
           {"--error-timeout", "S", Kind::Number, kS16Lo, kS16Hi,
            "idle time-out of the notices, s  [30]",
            SET(j.qboteCfg.errorTimeout = static_cast<int16_t>(g.number))},
           {"--notify-timeout", "S", Kind::Number, kS16Lo, kS16Hi,
            "idle time-out of the selection, s  [120]",
            SET(j.qboteCfg.notifyTimeout = static_cast<int16_t>(g.number))},
           {"--chat-timeout", "S", Kind::Number, kS16Lo, kS16Hi,
            "idle time-out of the chat, s  [120]",
            SET(j.qboteCfg.chatTimeout = static_cast<int16_t>(g.number))},
           {"--language", "N:FILE:NAME", Kind::Text, 0, 0,
            "a language record: RemoteAccess language\n"
            "N (0-255) uses the text-table FILE of the\n"
            "door's directory; NAME (1-20 characters) as\n"
            "in LANGUAGE.RA, which SETUP matches records\n"
            "by (repeat for more)",
            [](Job& j, const Given& g) -> std::string {
              // Parsed into a local first, so a refused value never reaches the list. The error
              // message turns the text back into UTF-8, because it was converted to code page 437
              // on the way in.
              QboteCfgLanguage l;
              if (!ParseCfgLanguage(g.text, l))
                return "qbotecfg --language: '" + qb::ToUtf8(g.text) + "' is not N:FILE:NAME";
              // Records are collected in command-line order, and a repeated number is not rejected
              // here.
              j.qboteCfg.languages.push_back(l);
              return {};
            }},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         file = "QBOTE.CFG";
         return WriteQboteCfg(dir, j.qboteCfg);
       }},
      {"texttable",
       "a text-table file of the door (replaced), as SETUP writes one; put it in\n"
       "the door's directory and name it in a qbotecfg --language record",
       {
           {"--file", "NAME", Kind::Text, 0, 0, "the file's name  [QBOTE.GER]",
            [](Job& j, const Given& g) -> std::string {
              if (g.text.empty()) return "texttable --file: the name is empty";
              j.textTableFile = g.text;
              return {};
            }},
           {"--builtin", "", Kind::Flag, 0, 0, "start from the built-in entries 1-14 (German)",
            SET(j.textTable.builtin = true)},
           {"--entry", "N:TEXT", Kind::Text, 0, 0,
            "entry N's text: replaces the text of entry N,\n"
            "or adds entry N (repeat for more)",
            [](Job& j, const Given& g) -> std::string {
              // Handled like qbotecfg --language: a local pair takes the parsed value, and only a
              // valid one joins the list.
              std::pair<int16_t, std::string> e;
              if (!ParseTextEntry(g.text, e))
                return "texttable --entry: '" + qb::ToUtf8(g.text) + "' is not N:TEXT";
              // Entries keep the order in which they were given; whether one replaces or adds is
              // left to WriteTextTable.
              j.textTable.entries.push_back(e);
              return {};
            }},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         file = j.textTableFile;
         return WriteTextTable(dir, file, j.textTable);
       }},
      {"node",
       "appends one message to NODE<n>.RA",
       {
           {"--line", "N", Kind::Number, 0, kByte, "the line the message is for",
            SET(j.line = static_cast<int>(g.number))},
           {"--text", "T", Kind::Text, 0, 0, "one line of the message (repeat for more lines)",
            SET(j.messageLines.push_back(g.text))},
           {"--no-end", "", Kind::Flag, 0, 0, "leave out the end byte 01h", SET(j.endByte = false)},
           {"--new", "", Kind::Flag, 0, 0, "start the file anew", SET(j.fresh = true)},
       },
       [](const std::string& dir, const Job& j, std::string& file) {
         // Checked here rather than in a setter, since a setter sees just its own option and
         // cannot know that another one is missing.
         if (!j.line) {
           std::fprintf(stderr, "qbote-mkbbs: node needs --line\n");
           // An empty name tells Run that the message has already been printed; otherwise a second
           // one, "cannot write", would follow.
           file.clear();
           return true;
         }
         // The line number chooses the file, so messages for different lines go to different
         // files.
         file = NodeFileName(*j.line);
         // Appended as a BBS appends, through DOS sharing: a door taking a message out of
         // the file is waited for, not written under.
         if (!j.fresh) return AppendNodeMessage(dir, *j.line, j.messageLines, j.endByte);
         // With --new the old content is dropped, so the message bytes are written as a whole file
         // instead of going through AppendNodeMessage.
         return WriteFile(JoinPath(dir, file), NodeMessageBytes(j.messageLines, j.endByte));
       }},
  };
  return commands;
}

#undef SET

// The help: the commands and their options from the table, between the fixed texts.
[[nodiscard]] std::string UsageText() {
  std::string u = kUsageHead;
  // Puts `column` spaces after each newline, so the continuation lines of a help text start under
  // its first line. The first line itself is not indented.
  auto indented = [](std::string_view text, size_t column) {
    std::string r;
    for (char c : text) {
      r += c;
      if (c == '\n') r += std::string(column, ' ');
    }
    return r;
  };
  for (const Command& c : Commands()) {
    std::string head = std::string("  ") + c.name;
    // Pads the name to the summary column. resize also cuts, so a command name must stay below 12
    // characters to keep a blank before its summary; the longest now has 9.
    head.resize(14, ' ');
    u += head + indented(c.summary, 14) + "\n";
    for (const Option& o : c.options) {
      std::string left = std::string(16, ' ') + o.name;
      if (*o.arg) left += std::string(" ") + o.arg;
      // Help starts at column 38, or two blanks after a longer left part. "--name NAME" ends at 27
      // and is padded to 38; "--language N:FILE:NAME" ends at 38, so its first help line starts at
      // 40 while its continuation lines stay at 38.
      left.resize(std::max<size_t>(left.size() + 2, 38), ' ');
      u += left + indented(o.help, 38) + "\n";
    }
  }
  return u + kUsageTail;
}

// One command as given.
struct Invocation {
  // Points into the table of Commands(); not owned.
  const Command* command = nullptr;
  // The directory in force once this command's options were read. Keeping it per command lets a
  // later --dir leave earlier commands alone.
  std::string dir;  // host directory the command writes into
  Job job;
};

// Decimal, or hexadecimal after 0x: a leading zero is no octal prefix ("08" is 8).
[[nodiscard]] bool ParseNumber(const std::string& s, long& out) {
  // strtol would turn an empty string into 0 with `end` at the terminator, which the check below
  // would accept.
  if (s.empty()) return false;
  const size_t digits = s[0] == '-' || s[0] == '+' ? 1 : 0;
  // Requires a character after the 0, so a plain "0" stays decimal. OR with 0x20 turns 'X' into
  // 'x', so both spellings work, also behind a sign: "-0X10" is -16.
  const bool hex = s.size() > digits + 1 && s[digits] == '0' && (s[digits + 1] | 0x20) == 'x';
  // strtol sets errno on overflow but does not clear it on success, so an older error would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, hex ? 16 : 10);
  // Refuses overflow and anything left over, such as "12k". "0x" alone fails too: strtol takes the
  // 0 and stops at the x. `out` is then left untouched.
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// For mistakes on the command line. Returns the exit code 2 so that main can return it directly; a
// command that fails while running gives 1 instead.
[[nodiscard]] int Usage(const char* problem) {
  std::fprintf(stderr, "qbote-mkbbs: %s\nTry 'qbote-mkbbs --help'.\n", problem);
  return 2;
}

// Runs one command; true on failure (the message is printed).
[[nodiscard]] qb::FailureFlag Run(const Invocation& inv) {
  std::string file;
  const bool failed = inv.command->run(inv.dir, inv.job, file);
  // An empty name means that the command has printed its own message.
  if (failed && !file.empty())
    std::fprintf(stderr, "qbote-mkbbs: cannot write %s\n", JoinPath(inv.dir, file).c_str());
  return failed;
}

}  // namespace

// Works in two passes: first the whole command line is parsed into `invocations`, then the
// commands run. A typo in the last command therefore stops the program before any directory or
// file is touched.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir = ".";
  std::vector<Invocation> invocations;
  size_t i = 0;
  // Options before the first command. The loop leaves i at the first argument that does not start
  // with two dashes.
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (args[i] == "--dir" && i + 1 < args.size()) {
      dir = args[++i];
      continue;
    }
    return Usage(("unknown option " + args[i]).c_str());
  }
  // "-h" has a single dash and so ends the loop above; it is recognised here, along with the word
  // help, but only in the place of the first command.
  if (i < args.size() && (args[i] == "help" || args[i] == "-h")) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  while (i < args.size()) {
    const Command* cmd = nullptr;
    // The comparison is by characters, as args holds std::string. The address of the row stays
    // valid because the table is static.
    for (const Command& c : Commands())
      if (c.name == args[i]) cmd = &c;
    if (cmd == nullptr) return Usage(("unknown command " + args[i]).c_str());
    const std::string name = cmd->name;
    // A new Invocation carries a Job with all defaults.
    Invocation inv;
    inv.command = cmd;
    // Skips the command's name, then reads options until an argument without two leading dashes,
    // which is taken as the next command.
    for (++i; i < args.size() && args[i].starts_with("--"); ++i) {
      if (args[i] == "--help") {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
      }
      // Handled here and not in the table, because it applies to all commands.
      if (args[i] == "--dir") {
        if (i + 1 >= args.size()) return Usage((name + ": --dir needs a value").c_str());
        dir = args[++i];  // for this command and the ones after it
        continue;
      }
      const Option* opt = nullptr;
      for (const Option& o : cmd->options)
        if (args[i] == o.name) opt = &o;
      if (opt == nullptr) return Usage((name + ": unknown option " + args[i]).c_str());
      Given g;
      if (opt->kind != Kind::Flag) {
        if (i + 1 >= args.size()) return Usage((name + ": " + args[i] + " needs a value").c_str());
        // Whatever comes next is the value, even with leading dashes, so a negative number or a
        // text such as "--x" can be given.
        const std::string& value = args[++i];
        if (opt->kind == Kind::Text) {
          // From here on the text is in code page 437, so a setter that quotes it in a message has
          // to convert it back.
          g.text = qb::FromUtf8(value);
        } else {
          if (!ParseNumber(value, g.number))
            return Usage((name + ": " + opt->name + " needs a number").c_str());
          // Prints its message itself because it has numbers to format; the exit code is the same
          // 2 that Usage returns.
          if (g.number < opt->lo || g.number > opt->hi) {
            std::fprintf(stderr, "qbote-mkbbs: %s %s: %ld is outside %ld to %ld\n", name.c_str(),
                         opt->name, g.number, opt->lo, opt->hi);
            return 2;
          }
        }
      }
      // Options take effect in the order given: repeating one that assigns a field keeps the last
      // value, while --text, --entry and qbotecfg --language add to a list.
      if (const std::string problem = opt->apply(inv.job, g); !problem.empty())
        return Usage(problem.c_str());
    }
    // Taken after the option loop, so --dir counts for the whole command wherever it stands among
    // the options, and the last one wins.
    inv.dir = dir;
    invocations.push_back(std::move(inv));
  }
  // Reached, for example, when there are no arguments or just --dir DIR.
  if (invocations.empty()) return Usage("no command given");

  // Runs in command-line order, which matters when several commands append to one file. The first
  // failure ends the program with 1; files written by earlier commands stay.
  for (const Invocation& inv : invocations) {
    std::error_code ec;
    // A directory that already exists is no error. `ec` is passed so that a failure does not
    // throw; it is not examined, and the command is run in either case.
    std::filesystem::create_directories(inv.dir, ec);
    if (Run(inv)) return 1;
  }
  return 0;
}
