/*
 * Turns readable spec structs into the files a BBS door reads. The image and text functions build
 * a record or a whole file in memory, and the matching writers join directory and name and pass
 * the bytes on to Put. QBOTE.CFG, text tables and node messages go through RealDos instead, and
 * the network key through raw file descriptors. True means failure in every writer, so chains of
 * || stop at the first step that fails. No state is kept between calls; the two DOOR.SYS writers
 * share a file name, so the later call replaces the earlier one's file.
 */
#include "tools/mkbbs/fixture.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/config.h"
#include "common/cp437.h"
#include "common/language.h"
#include "common/texttable.h"
#include "platform/linux/real_dos.h"

namespace qb::fixture {

namespace {

// CONFIG.RA
constexpr size_t kConfigSize = 6331;
constexpr size_t kSysopName = 1374, kStatusFore = 1524, kStatusBack = 1525, kHighlightFore = 1528,
                 kHighlightBack = 1529, kMultiLine = 1538, kNodeFilesPath = 3027;

// LANGUAGE.RA
constexpr size_t kLanguageSize = 466;
// Byte offsets from 0. A text field takes one byte more than its character width: the name at 0
// holds 20 characters, so the flags follow at 21, and the path at 144 holds 60, so the table name
// follows at 205.
constexpr size_t kLangName = 0, kLangFlags = 21, kLangTextPath = 144, kLangTextTable = 205;

// USERON.BBS
constexpr size_t kOnlineSize = 214;

// EXITINFO.BBS
constexpr size_t kExitSize = 2363;

// Returns true on failure. The mode decides between replacing ("wb") and appending ("ab"); both
// are binary, so CR LF and control bytes reach the file unchanged.
[[nodiscard]] bool Put(const std::string& path, const char* mode, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) return true;
  // With no data the write is skipped, and the open alone has already created the file or, with
  // "wb", emptied it.
  bool failed = size > 0 && std::fwrite(data, 1, size, f) != size;
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
  // The close also runs after a failed write, to release the stream.
  if (std::fclose(f) != 0) failed = true;
  return failed;
}

}  // namespace

Record ConfigRaImage(const ConfigRaSpec& s) {
  // Starting from a zeroed record of full size keeps every byte without a field at 0.
  Record r(kConfigSize, 0);
  PutText(r, kSysopName, 35, s.sysopName);
  Put8(r, kStatusFore, s.statusFore);
  Put8(r, kStatusBack, s.statusBack);
  Put8(r, kHighlightFore, s.highlightFore);
  Put8(r, kHighlightBack, s.highlightBack);
  Put8(r, kMultiLine, s.multiLine);
  PutText(r, kNodeFilesPath, 79, s.nodeFilesPath);
  return r;
}

Record LanguageSlotImage(const LanguageSlot& s) {
  Record r(kLanguageSize, 0);
  PutText(r, kLangName, 20, s.name);
  Put8(r, kLangFlags, s.available ? 1 : 0);
  PutText(r, kLangTextPath, 60, s.textPath);
  PutText(r, kLangTextTable, 60, s.textTableFile);
  return r;
}

// The fields lie without gaps, so a changed width moves all that follow: 36 bytes of name, 36 of
// handle, line at 72, speed at 73-74, city at 75-100, status at 101, attribute at 102, note at
// 103-211 and extra at 212-213, which makes 214.
Record OnlineUserImage(const OnlineUser& u) {
  Record r(kOnlineSize, 0);
  PutText(r, 0, 35, u.name);
  PutText(r, 36, 35, u.handle);
  Put8(r, 72, u.line);
  PutU16(r, 73, u.speed);
  PutText(r, 75, 25, u.city);
  Put8(r, 101, u.status);
  Put8(r, 102, u.attribute);
  PutText(r, 103, 108, u.note);
  PutU16(r, 212, u.extra);
  return r;
}

Record ExitInfoImage(const ExitInfoSpec& s) {
  Record r(kExitSize, 0);
  PutU16(r, 0, s.connectSpeed);
  PutText(r, 241, 35, s.callerName);
  PutText(r, 277, 25, s.callerCity);
  PutText(r, 543, 80, s.commentText);
  PutText(r, 628, 15, s.dataPhone);
  PutText(r, 644, 15, s.voicePhone);
  PutText(r, 660, 5, s.lastCallTime);
  PutText(r, 666, 8, s.lastCallDate);
  Put8(r, 675, s.ansi ? 0x08 : 0);
  Put8(r, 676, s.avatar ? 0x02 : 0);
  // Sets A to D land at 677, 678, 679 and 680.
  for (size_t i = 0; i < 4; ++i) Put8(r, 677 + i, s.flagSets[i]);
  PutU16(r, 691, s.securityLevel);
  // This counter and the next three start four bytes apart, but two bytes of each are written; the
  // other two keep the 0 of the fresh record.
  PutU16(r, 697, s.timesCalled);
  PutU16(r, 701, s.uploadCount);
  PutU16(r, 705, s.downloadCount);
  PutU16(r, 709, s.uploadKB);
  PutU16(r, 713, s.downloadKB);
  PutU16(r, 721, s.minutesUsed);
  PutText(r, 1128, 8, s.firstCallDate);
  PutText(r, 1137, 8, s.birthDate);
  Put8(r, 1156, s.callerLanguage);
  PutU16(r, 1293, s.minutesLeft);
  Put8(r, 1317, s.wantsChat);
  Put8(r, 2263, s.statusPage);
  return r;
}

std::string DoorSysText(const DoorSysSpec& s) {
  // An empty value still yields its line end, so the following values keep their line numbers.
  return s.port + "\r\n" + s.speed + "\r\n" + s.dataBits + "\r\n" + s.line + "\r\n";
}

std::string FullDoorSysText(const FullDoorSysSpec& s) {
  std::string out = DoorSysText(s.head);
  for (int n = 5; n <= 52; ++n) {
    // The last branch is a temporary, so the whole expression yields a temporary string; binding
    // it to a const reference keeps it alive for the loop pass.
    const std::string& line = n == 10   ? s.userName
                              : n == 19 ? s.minutesLeft
                              : n == 20 ? s.graphics
                                        : std::string("0");
    out += line + "\r\n";
  }
  return out;
}

std::string Door32SysText(const Door32SysSpec& s) {
  std::string out;
  for (const std::string* line : {&s.commType, &s.handle, &s.speed, &s.bbs, &s.record, &s.realName,
                                  &s.alias, &s.security, &s.minutesLeft, &s.emulation, &s.node})
    out += *line + "\r\n";
  return out;
}

// {"Hi"} gives five bytes: H, i, CR, LF, 01h. With no lines and `end` set, the end byte stands
// alone.
std::string NodeMessageBytes(const std::vector<std::string>& lines, bool end) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  if (end) out += '\x01';
  return out;
}

std::string NodeFileName(int line) {
  return "NODE" + std::to_string(line) + ".RA";
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string p(dir);
  // An empty directory gets no separator, since "/" in front would turn a relative name into one
  // at the root.
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

FailureFlag WriteFile(const std::string& path, std::string_view bytes) {
  return Put(path, "wb", bytes.data(), bytes.size());
}
FailureFlag WriteFile(const std::string& path, const Record& bytes) {
  return Put(path, "wb", bytes.data(), bytes.size());
}
FailureFlag AppendFile(const std::string& path, std::string_view bytes) {
  return Put(path, "ab", bytes.data(), bytes.size());
}
FailureFlag AppendFile(const std::string& path, const Record& bytes) {
  return Put(path, "ab", bytes.data(), bytes.size());
}

FailureFlag WriteConfigRa(std::string_view dir, const ConfigRaSpec& s) {
  return WriteFile(JoinPath(dir, "CONFIG.RA"), ConfigRaImage(s));
}

// A slot's number is its position in the file, so free slots must be passed too, or later
// languages move up. Two slots give 932 bytes, none gives an empty file.
FailureFlag WriteLanguageRa(std::string_view dir, const std::vector<LanguageSlot>& slots) {
  Record all;
  for (const LanguageSlot& s : slots) {
    Record r = LanguageSlotImage(s);
    all.insert(all.end(), r.begin(), r.end());
  }
  return WriteFile(JoinPath(dir, "LANGUAGE.RA"), all);
}

FailureFlag WriteUseronBbs(std::string_view dir, const std::vector<OnlineUser>& users) {
  Record all;
  for (const OnlineUser& u : users) {
    Record r = OnlineUserImage(u);
    all.insert(all.end(), r.begin(), r.end());
  }
  return WriteFile(JoinPath(dir, "USERON.BBS"), all);
}

FailureFlag WriteExitInfoBbs(std::string_view dir, const ExitInfoSpec& s) {
  return WriteFile(JoinPath(dir, "EXITINFO.BBS"), ExitInfoImage(s));
}

FailureFlag WriteDoorSys(std::string_view dir, const DoorSysSpec& s) {
  return WriteFile(JoinPath(dir, "DOOR.SYS"), DoorSysText(s));
}

FailureFlag WriteFullDoorSys(std::string_view dir, const FullDoorSysSpec& s) {
  return WriteFile(JoinPath(dir, "DOOR.SYS"), FullDoorSysText(s));
}

FailureFlag WriteDoor32Sys(std::string_view dir, const Door32SysSpec& s) {
  return WriteFile(JoinPath(dir, "DOOR32.SYS"), Door32SysText(s));
}

FailureFlag WriteNetworkKey(std::string_view dir, std::string_view name) {
  uint8_t key[32];
  // The random bytes are drawn before the old file is removed, so a failure here leaves an
  // existing key in place. A short count is a failure too.
  if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) return true;
  std::string text;
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : key) {
    // High half first, so the byte 0x3A becomes "3a". The finished text has 65 bytes with its line
    // end.
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  text += '\n';
  const std::string path = JoinPath(dir, name);
  (void)unlink(path.c_str());
  // O_EXCL insists on a newly made file, which is why the old one is unlinked first; a file that
  // turns up in between makes the open fail instead of being reused.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  // The umask can take bits away from the mode given to open; fchmod sets exactly 0600 before any
  // key text is written.
  bool failed = fchmod(fd, 0600) != 0 ||
                write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size());
  if (close(fd) != 0) failed = true;
  return failed;
}

namespace {

// The notices' box: first row, first column and width (1-based), frame included.
constexpr int kBoxTop = 8, kBoxLeft = 12, kBoxWidth = 56;

// The box's rows (CP437): a double frame around the title, a blank row, the lines, a blank
// row and the key text, each centred.
[[nodiscard]] std::vector<std::string> BoxRows(const std::vector<std::string>& lines,
                                               const std::string& key) {
  // 54 columns between the side frames. CP437 has one byte per character, so size() is also the
  // width on screen.
  const size_t inner = kBoxWidth - 2;
  std::vector<std::string> body;
  // The title must become the first body row: the ANSI and AVATAR screens highlight rows[1], the
  // row under the top frame. Three lines give eight rows in all.
  if (!lines.empty()) body.push_back(lines[0]);
  body.emplace_back();
  for (size_t i = 1; i < lines.size(); ++i) body.push_back(lines[i]);
  body.emplace_back();
  body.push_back(key);
  std::vector<std::string> rows;
  rows.push_back("\xC9" + std::string(inner, '\xCD') + "\xBB");
  // A copy, as a text that is too long is cut to the inner width.
  for (std::string text : body) {
    if (text.size() > inner) text.resize(inner);
    // An odd remainder goes to the right: "Press a key !" has 13 characters, which leaves 41
    // columns, 20 before and 21 after.
    const size_t lead = (inner - text.size()) / 2;
    rows.push_back("\xBA" + std::string(lead, ' ') + text +
                   std::string(inner - lead - text.size(), ' ') + "\xBA");
  }
  rows.push_back("\xC8" + std::string(inner, '\xCD') + "\xBC");
  return rows;
}

[[nodiscard]] std::string AscScreen(const std::vector<std::string>& rows) {
  std::string out;
  // Seven line ends bring the cursor to row 8, and eleven spaces then bring each row to column 12.
  for (int r = 1; r < kBoxTop; ++r) out += "\r\n";
  for (const std::string& row : rows) out += std::string(kBoxLeft - 1, ' ') + row + "\r\n";
  return out;
}

[[nodiscard]] std::string AnsScreen(const std::vector<std::string>& rows) {
  // The colours are set before the clear, so that terminals which erase with the current
  // background fill the screen with blue.
  std::string out = "\x1b[0;1;37;44m\x1b[2J";
  for (size_t i = 0; i < rows.size(); ++i) {
    out += "\x1b[" + std::to_string(kBoxTop + static_cast<int>(i)) + ";" +
           std::to_string(kBoxLeft) + "H";
    out += i == 1 ? "\x1b[1;33;44m" : "\x1b[1;37;44m";
    out += rows[i];
  }
  // Resets the colours and leaves one row free under the box: eight rows fill 8 to 15, so the
  // cursor goes to row 17.
  return out + "\x1b[0m\x1b[" + std::to_string(kBoxTop + static_cast<int>(rows.size()) + 1) + ";1H";
}

[[nodiscard]] std::string AvtScreen(const std::vector<std::string>& rows) {
  std::string out = "\x16\x01\x1f\x0c";  // white on blue, clear the screen
  for (size_t i = 0; i < rows.size(); ++i) {
    out += "\x16\x08";
    // AVATAR takes row and column as raw bytes, not as digits: the first row sends the bytes 8 and
    // 12.
    out += static_cast<char>(kBoxTop + static_cast<int>(i));
    out += static_cast<char>(kBoxLeft);
    out += "\x16\x01";
    // Attribute bytes hold the background in the high half and the foreground in the low half: 1Eh
    // is yellow on blue for the title row, 1Fh white on blue.
    out += i == 1 ? '\x1e' : '\x1f';
    out += rows[i];
  }
  out += "\x16\x01\x07\x16\x08";
  out += static_cast<char>(kBoxTop + static_cast<int>(rows.size()) + 1);
  out += '\x01';
  return out;
}

}  // namespace

// The notices' order must match kNames in WriteScreenFiles, which pairs them by index.
ScreenTexts GermanScreenTexts() {
  return {
      {{{"QUIRLBOTE braucht ANSI oder AVATAR"_cp, "Schalten Sie bitte in Ihrem Terminalprogramm"_cp,
         "die ANSI- oder AVATAR-Emulation ein."_cp},
        {"Niemand sonst ist online"_cp, "Im Moment sind Sie der einzige Benutzer."_cp,
         "Versuchen Sie es später noch einmal !"_cp},
        {"Alle Chat-Plätze sind belegt"_cp, "Sechs Benutzer chatten schon miteinander."_cp,
         "Versuchen Sie es bitte gleich noch einmal."_cp}}},
      "Drücken Sie eine Taste !"_cp};
}

// Same order as the German texts. All characters are ASCII, which has the same bytes in CP437, so
// no conversion is needed.
ScreenTexts EnglishScreenTexts() {
  return {{{{"QUIRLBOTE needs ANSI or AVATAR", "Please switch your terminal program",
             "to ANSI or AVATAR emulation."},
            {"Nobody else is online", "At the moment you are the only user.",
             "Please try again later !"},
            {"All chat places are taken", "Six users are chatting already.",
             "Please try again in a moment."}}},
          "Press a key !"};
}

FailureFlag WriteScreenFiles(std::string_view dir, const ScreenTexts& texts) {
  static const char* const kNames[] = {"NEEDANSI", "NOUSER", "NOTASK"};
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<std::string> rows = BoxRows(texts.notices[i], texts.key);
    const std::string base = JoinPath(dir, kNames[i]);
    // The first failure ends the run; files written before it stay on disk.
    if (WriteFile(base + ".ASC", AscScreen(rows)) || WriteFile(base + ".ANS", AnsScreen(rows)) ||
        WriteFile(base + ".AVT", AvtScreen(rows)))
      return true;
  }
  return false;
}

namespace {

// The header and the language list of a QBOTE.CFG as SETUP would write them.
void QboteCfgParts(const QboteCfgSpec& s, ConfigHeader& header, LanguageList& list) {
  // Defaults come first, so that only the settings given in the spec override them.
  SetConfigDefaults(header);
  if (s.logLimitKb) header.SetLogLimitKB(*s.logLimitKb);
  if (s.errorTimeout) header.SetErrorTimeout(*s.errorTimeout);
  if (s.notifyTimeout) header.SetNotifyTimeout(*s.notifyTimeout);
  if (s.chatTimeout) header.SetChatTimeout(*s.chatTimeout);
  list.Create();
  (void)list.Append(DefaultLanguageEntry());  // cannot fail: the list exists
  for (const QboteCfgLanguage& l : s.languages) {
    LanguageEntry e;
    e.SetName(l.name);
    e.SetNumber(l.number);
    e.SetTextTableFile(l.textTableFile);
    (void)list.Append(e);  // cannot fail: the list exists
  }
  // Taken once the list is complete, because the count includes the DEFAULT record: two languages
  // in the spec give 3.
  header.SetLanguageCount(static_cast<int16_t>(list.Count()));
}

}  // namespace

FailureFlag WriteQboteCfg(std::string_view dir, const QboteCfgSpec& s) {
  const std::string path = JoinPath(dir, "QBOTE.CFG");
  // 79 characters pass, 80 fail. A path cut further down would name a different file from the one
  // asked for.
  if (path.size() > 79) return true;
  ConfigHeader header;
  LanguageList list;
  QboteCfgParts(s, header, list);
  RealDos dos("qbote-mkbbs");
  return SaveConfig(dos, path, header, list);
}

FailureFlag WriteTextTable(std::string_view dir, std::string_view name, const TextTableSpec& s) {
  const std::string path = JoinPath(dir, name);
  if (path.size() > 79) return true;
  TextTable table;
  if (s.builtin ? BuildSetupTextTable(table) : table.Assign({})) return true;
  // Entries apply in order, and each searches the table as it then stands. With the same number
  // twice, the first may be appended and the second then replaces its text, so the last one wins.
  for (const auto& [number, text] : s.entries) {
    bool found = false;
    // Positions count from 1 and are separate from entry numbers. The search runs on after a
    // match, so every entry with that number is changed.
    for (int pos = 1; pos <= table.Count(); ++pos) {
      TextEntry e;
      if (table.Get(pos, e) || e.EntryNumber() != number) continue;
      found = true;
      e.SetEntryText(text);
      // Get filled a local entry, so the change reaches the table only through this call.
      if (table.Put(pos, e)) return true;
    }
    if (!found && table.Append(TextEntry(number, text, text))) return true;
  }
  RealDos dos("qbote-mkbbs");
  return SaveTextTable(dos, path, table);
}

FailureFlag AppendNodeMessage(std::string_view dir, int line, const std::vector<std::string>& lines,
                              bool end) {
  // Written as the door writes a page: through DOS sharing, read/write deny-write, so that a
  // door taking a message out of the file (which it holds deny-all while it moves the rest to
  // the front and cuts the file) and other writers are waited for, never written under; a
  // plain append in between would be cut away. A missing file is created and closed first.
  constexpr int kTries = 500;  // 5 s in steps of 10 ms
  constexpr uint8_t kReadWriteDenyWrite = 0x22;
  const std::string path = JoinPath(dir, NodeFileName(line));
  const std::string bytes = NodeMessageBytes(lines, end);
  RealDos dos("qbote-mkbbs");
  // Starts as a sharing violation merely to let the loop begin.
  DosResult f{kDosSharingViolation, 0};
  // Only a held or absent file is worth another try; any other error ends the loop at once. An
  // absent file counts because it can be deleted between the check and the open.
  for (int i = 0; i < kTries && (f.error == kDosSharingViolation || f.error == kDosFileNotFound);
       ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!dos.IsFile(path)) {
      DosResult c = dos.Create(path);
      // Nothing written yet: the open below tells whether the file is usable.
      if (c.ok()) (void)dos.Close(c.value);
    }
    f = dos.Open(path, kReadWriteDenyWrite);
  }
  if (!f.ok()) return true;
  // The end is looked up after the open succeeds, when deny-write already keeps other writers from
  // moving it. A short write counts as a failure.
  const bool failed = !dos.Seek(f.value, 0, SeekFrom::End).ok() ||
                      dos.Write(f.value, bytes.data(), static_cast<uint32_t>(bytes.size())).value !=
                          static_cast<int32_t>(bytes.size());
  // Close stands first so that it runs even when the write failed; with the operands swapped, ||
  // would skip it and leave the file open.
  return dos.Close(f.value) != kDosOk || failed;
}

}  // namespace qb::fixture
