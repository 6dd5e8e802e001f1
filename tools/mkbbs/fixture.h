// Writes the files a RemoteAccess BBS hands to the door (CONFIG.RA, LANGUAGE.RA, USERON.BBS,
// EXITINFO.BBS, DOOR.SYS, NODE<n>.RA) and the drop files of today's BBSes (DOOR32.SYS, the
// full DOOR.SYS) from readable values, for tests, the demo and sysops who run the door
// without a BBS. Every byte of a record that the door does not read is 0.
// It also writes the door's own QBOTE.CFG with SETUP's defaults, for a door set up without
// running SETUP, its text tables, its prepared screen files and a network key.
//
// Texts are CP437 byte strings (the command-line program converts its UTF-8 arguments); a
// text longer than its field is cut. File names are written in upper case as the BBS writes
// them. The writers take host paths (Linux directories) and return true on failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace qb::fixture {

// ---- CONFIG.RA (6331 bytes) ----
struct ConfigRaSpec {
  std::string sysopName = "Sysop";
  uint8_t statusFore = 0, statusBack = 3;  // status line colours
  uint8_t highlightFore = 15, highlightBack = 3;
  uint8_t multiLine = 1;
  std::string nodeFilesPath;  // directory of the NODE<n>.RA files (at most 79 characters)
};
[[nodiscard]] Record ConfigRaImage(const ConfigRaSpec& s);

// ---- LANGUAGE.RA (466 bytes per slot) ----
struct LanguageSlot {
  std::string name;  // empty: a free slot
  bool available = true;
  std::string textPath;       // directory of the language's screen files
  std::string textTableFile;  // the door's text-table file (carried, the door takes its own)
};
[[nodiscard]] Record LanguageSlotImage(const LanguageSlot& s);

// ---- USERON.BBS (214 bytes per record) ----
struct OnlineUser {
  std::string name{};  // empty: a free record
  uint8_t line = 0;
  uint8_t attribute = 0;  // bit 3 (8): hidden from the door's list
  // Further fields the door only compares when it drops duplicate records.
  std::string handle{};  // offset 36, 35 characters
  uint16_t speed = 0;    // offset 73
  std::string city{};    // offset 75, 25 characters
  uint8_t status = 0;    // offset 101
  std::string note{};    // offset 103, up to 108 characters
  uint16_t extra = 0;    // offset 212
};
[[nodiscard]] Record OnlineUserImage(const OnlineUser& u);

// ---- EXITINFO.BBS (2363 bytes) ----
// Text widths written: name 35, city 25, comment 80, phones 15, last call time 5, dates 8.
struct ExitInfoSpec {
  uint16_t connectSpeed = 38400;
  std::string callerName = "Test User";
  std::string callerCity;
  std::string commentText;
  std::string dataPhone, voicePhone;
  std::string lastCallTime, lastCallDate;  // "HH:MM", "MM-DD-YY"
  bool ansi = false;                       // bit 3 of the ANSI flags byte
  bool avatar = false;                     // bit 1 of the AVATAR flags byte
  std::array<uint8_t, 4> flagSets{};       // A to D
  uint16_t securityLevel = 0, timesCalled = 0, uploadCount = 0, downloadCount = 0;
  uint16_t uploadKB = 0, downloadKB = 0, minutesUsed = 0;
  std::string firstCallDate, birthDate;
  uint8_t callerLanguage = 0;
  uint16_t minutesLeft = 60;
  uint8_t wantsChat = 0;
  uint8_t statusPage = 1;
};
[[nodiscard]] Record ExitInfoImage(const ExitInfoSpec& s);

// ---- DOOR.SYS (text, CR LF) ----
struct DoorSysSpec {
  std::string port = "COM1:";   // line 1
  std::string speed = "38400";  // line 2
  std::string dataBits = "8";   // line 3
  std::string line = "1";       // line 4, as text (so that bad values can be written)
};
[[nodiscard]] std::string DoorSysText(const DoorSysSpec& s);

// DOOR.SYS of 52 lines, as BBSes without RemoteAccess files write it: lines 1 to 4 as above,
// line 10 the user's name, line 19 the minutes left, line 20 the graphics mode ("GR" ANSI,
// "NG" plain); every other line "0".
struct FullDoorSysSpec {
  DoorSysSpec head;
  std::string userName = "Test User";  // line 10
  std::string minutesLeft = "60";      // line 19
  std::string graphics = "GR";         // line 20
};
[[nodiscard]] std::string FullDoorSysText(const FullDoorSysSpec& s);

// ---- DOOR32.SYS (text, CR LF, eleven lines) ----
// Every line as text, so that bad values can be written.
struct Door32SysSpec {
  std::string commType = "2";          // line 1: 0 local, 1 serial, 2 telnet socket
  std::string handle = "0";            // line 2: the inherited descriptor
  std::string speed = "38400";         // line 3
  std::string bbs = "qbote-mkbbs";     // line 4: the BBS software
  std::string record = "1";            // line 5: the user's record number
  std::string realName = "Test User";  // line 6
  std::string alias;                   // line 7
  std::string security = "10";         // line 8
  std::string minutesLeft = "60";      // line 9
  std::string emulation = "1";         // line 10: 0 plain, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGfx
  std::string node = "1";              // line 11
};
[[nodiscard]] std::string Door32SysText(const Door32SysSpec& s);

// ---- NODE<n>.RA ----
// One message: each line followed by CR LF, then the end byte 01h unless `end` is false.
[[nodiscard]] std::string NodeMessageBytes(const std::vector<std::string>& lines, bool end = true);
// "NODE" + line + ".RA"
[[nodiscard]] std::string NodeFileName(int line);

// ---- QBOTE.CFG (the door's own configuration) ----
// Written through the shared configuration code (common/config.h) as SETUP writes a new file:
// SETUP's defaults for every setting not given, then its DEFAULT language record (Number 0,
// text table QBOTE.GER), then one record per entry of `languages`.
struct QboteCfgLanguage {
  uint8_t number = 0;         // the RemoteAccess language number (LANGUAGE.RA slot, 1-based)
  std::string textTableFile;  // the text-table file, looked for in the door's directory
  std::string name;           // the language's name (SETUP matches RemoteAccess names on it)
};
struct QboteCfgSpec {
  std::optional<int16_t> logLimitKb, errorTimeout, notifyTimeout, chatTimeout;
  std::vector<QboteCfgLanguage> languages;
};

// ---- Text tables (the door's texts for the callers of a language) ----
// Written through the shared text-table code as SETUP writes one. `builtin` starts from the
// built-in entries 1-14 (German texts, SETUP's captions); each of `entries` then replaces the
// text of the entry with its number, or is appended (its text also as the caption).
struct TextTableSpec {
  bool builtin = false;
  std::vector<std::pair<int16_t, std::string>> entries;
};

// ---- Files ----
// dir + "/" + name (no separator added when dir is empty or ends in one).
[[nodiscard]] std::string JoinPath(std::string_view dir, std::string_view name);
[[nodiscard]] FailureFlag WriteFile(const std::string& path, std::string_view bytes);
[[nodiscard]] FailureFlag WriteFile(const std::string& path, const Record& bytes);
[[nodiscard]] FailureFlag AppendFile(const std::string& path, std::string_view bytes);
[[nodiscard]] FailureFlag AppendFile(const std::string& path, const Record& bytes);

// Whole files in `dir`.
[[nodiscard]] FailureFlag WriteConfigRa(std::string_view dir, const ConfigRaSpec& s);
[[nodiscard]] FailureFlag WriteLanguageRa(std::string_view dir,
                                          const std::vector<LanguageSlot>& slots);
[[nodiscard]] FailureFlag WriteUseronBbs(std::string_view dir,
                                         const std::vector<OnlineUser>& users);
[[nodiscard]] FailureFlag WriteExitInfoBbs(std::string_view dir, const ExitInfoSpec& s);
[[nodiscard]] FailureFlag WriteDoorSys(std::string_view dir, const DoorSysSpec& s);
[[nodiscard]] FailureFlag WriteFullDoorSys(std::string_view dir, const FullDoorSysSpec& s);
[[nodiscard]] FailureFlag WriteDoor32Sys(std::string_view dir, const Door32SysSpec& s);
// A new network key of 32 random bytes as 64 hexadecimal digits and a line end, at
// dir + "/" + name, mode 0600 (an existing file is replaced).
[[nodiscard]] FailureFlag WriteNetworkKey(std::string_view dir, std::string_view name);
// The prepared screen files NEEDANSI, NOUSER and NOTASK, each as .ASC (plain CP437 text), .ANS
// (ANSI codes) and .AVT (AVATAR/0 codes): a framed box with `lines[0]` as its title, the rest
// below it, then `key` ("Drücken Sie eine Taste !"), all CP437. `notices` holds the three
// notices' lines in that order.
struct ScreenTexts {
  std::array<std::vector<std::string>, 3> notices;
  std::string key;
};
[[nodiscard]] ScreenTexts GermanScreenTexts();  // CP437
[[nodiscard]] ScreenTexts EnglishScreenTexts();
[[nodiscard]] FailureFlag WriteScreenFiles(std::string_view dir, const ScreenTexts& texts);
// QBOTE.CFG through the shared configuration code (its safe replace, paths cut to 79
// characters as the door cuts them): fails for a path that would be cut.
[[nodiscard]] FailureFlag WriteQboteCfg(std::string_view dir, const QboteCfgSpec& s);
// The text-table file `name` in `dir` (replaced; fails for a path that would be cut).
[[nodiscard]] FailureFlag WriteTextTable(std::string_view dir, std::string_view name,
                                         const TextTableSpec& s);
// Appends one message to NODE<line>.RA (created when missing) through DOS sharing, as a BBS
// does: a door or another writer holding the file is waited for (up to 5 s).
[[nodiscard]] FailureFlag AppendNodeMessage(std::string_view dir, int line,
                                            const std::vector<std::string>& lines, bool end = true);

}  // namespace qb::fixture
