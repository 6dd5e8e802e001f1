/*
 * Turns readable values into the exact bytes of the BBS files and writes them. An image function
 * fills a Record of full size at fixed offsets; the whole-file writers join such images, or take
 * text, and hand them to Put under a path from JoinPath. The configuration and text tables go
 * another way: they are built as objects and stored by the shared save functions through a
 * RealDos. Node messages are appended through a DOS handle with a sharing mode. A true result
 * means failure on every path.
 */
#include "tools/mkbbs/fixture.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/config.h"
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
// A text field takes one byte more than its width: the name at 0 with 20 characters ends before
// 21, and the path at 144 with 60 characters before 205.
constexpr size_t kLangName = 0, kLangFlags = 21, kLangTextPath = 144, kLangTextTable = 205;

// USERON.BBS
constexpr size_t kOnlineSize = 214;

// EXITINFO.BBS
constexpr size_t kExitSize = 2363;

// With size 0 nothing is written, but the open still creates the file, or empties it in mode "wb".
// The result of fclose counts too, because buffered bytes may reach the disk only then.
bool Put(const std::string& path, const char* mode, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) return true;
  bool failed = size > 0 && std::fwrite(data, 1, size, f) != size;
  if (std::fclose(f) != 0) failed = true;
  return failed;
}

}  // namespace

Record ConfigRaImage(const ConfigRaSpec& s) {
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

// The fields fill the record without a gap: 35 characters and one byte more lead from the name at
// 0 to the handle at 36 and the line at 72, and the last field at 212 takes two bytes, up to 214.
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
  // Set A lands at 677 and set D at 680.
  for (size_t i = 0; i < 4; ++i) Put8(r, 677 + i, s.flagSets[i]);
  PutU16(r, 691, s.securityLevel);
  // The counters from here to 713 lie four bytes apart but get only two, so the two bytes behind
  // each stay 0.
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
  return s.port + "\r\n" + s.speed + "\r\n" + s.dataBits + "\r\n" + s.line + "\r\n";
}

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
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  return Put(path, "wb", bytes.data(), bytes.size());
}
bool WriteFile(const std::string& path, const Record& bytes) {
  return Put(path, "wb", bytes.data(), bytes.size());
}
bool AppendFile(const std::string& path, std::string_view bytes) {
  return Put(path, "ab", bytes.data(), bytes.size());
}
bool AppendFile(const std::string& path, const Record& bytes) {
  return Put(path, "ab", bytes.data(), bytes.size());
}

bool WriteConfigRa(std::string_view dir, const ConfigRaSpec& s) {
  return WriteFile(JoinPath(dir, "CONFIG.RA"), ConfigRaImage(s));
}

// A slot's place in the list is its language number, counted from 1, so a free slot must stay in
// the list as a zeroed record, or the languages behind it would move up.
bool WriteLanguageRa(std::string_view dir, const std::vector<LanguageSlot>& slots) {
  Record all;
  for (const LanguageSlot& s : slots) {
    Record r = LanguageSlotImage(s);
    all.insert(all.end(), r.begin(), r.end());
  }
  return WriteFile(JoinPath(dir, "LANGUAGE.RA"), all);
}

// Records keep the order of the list, duplicates and free ones included; an empty list gives an
// empty file.
bool WriteUseronBbs(std::string_view dir, const std::vector<OnlineUser>& users) {
  Record all;
  for (const OnlineUser& u : users) {
    Record r = OnlineUserImage(u);
    all.insert(all.end(), r.begin(), r.end());
  }
  return WriteFile(JoinPath(dir, "USERON.BBS"), all);
}

bool WriteExitInfoBbs(std::string_view dir, const ExitInfoSpec& s) {
  return WriteFile(JoinPath(dir, "EXITINFO.BBS"), ExitInfoImage(s));
}

bool WriteDoorSys(std::string_view dir, const DoorSysSpec& s) {
  return WriteFile(JoinPath(dir, "DOOR.SYS"), DoorSysText(s));
}

namespace {

// The header and the language list of a QBOTE.CFG as SETUP would write them.
void QboteCfgParts(const QboteCfgSpec& s, ConfigHeader& header, LanguageList& list) {
  // Defaults come first, since they would otherwise overwrite the given values. A setting given as
  // 0 still counts as given.
  SetConfigDefaults(header);
  if (s.logLimitKb) header.SetLogLimitKB(*s.logLimitKb);
  if (s.errorTimeout) header.SetErrorTimeout(*s.errorTimeout);
  if (s.notifyTimeout) header.SetNotifyTimeout(*s.notifyTimeout);
  if (s.chatTimeout) header.SetChatTimeout(*s.chatTimeout);
  list.Create();
  list.Append(DefaultLanguageEntry());
  for (const QboteCfgLanguage& l : s.languages) {
    LanguageEntry e;
    e.SetName(l.name);
    e.SetNumber(l.number);
    e.SetTextTableFile(l.textTableFile);
    list.Append(e);
  }
  // The count includes the default entry added first: two languages give 3. It is taken last, when
  // the list is complete.
  header.SetLanguageCount(static_cast<int16_t>(list.Count()));
}

}  // namespace

bool WriteQboteCfg(std::string_view dir, const QboteCfgSpec& s) {
  const std::string path = JoinPath(dir, "QBOTE.CFG");
  // A longer path would be cut on saving and name another file, so it is refused before anything
  // is written.
  if (path.size() > 79) return true;
  ConfigHeader header;
  LanguageList list;
  QboteCfgParts(s, header, list);
  RealDos dos("qbote-mkbbs");
  return SaveConfig(dos, path, header, list);
}

bool WriteTextTable(std::string_view dir, std::string_view name, const TextTableSpec& s) {
  const std::string path = JoinPath(dir, name);
  if (path.size() > 79) return true;
  TextTable table;
  // Both branches fill the table and return true on failure; without builtin it starts empty.
  if (s.builtin ? BuildSetupTextTable(table) : table.Assign({})) return true;
  for (const auto& [number, text] : s.entries) {
    bool found = false;
    // Positions start at 1. The search goes on after a match, so every entry with this number gets
    // the text. A number given twice, as 20 with "a" and then "b", is appended first and replaced
    // the second time.
    for (int pos = 1; pos <= table.Count(); ++pos) {
      TextEntry e;
      if (table.Get(pos, e) || e.EntryNumber() != number) continue;
      found = true;
      e.SetEntryText(text);
      if (table.Put(pos, e)) return true;
    }
    if (!found && table.Append(TextEntry(number, text, text))) return true;
  }
  RealDos dos("qbote-mkbbs");
  return SaveTextTable(dos, path, table);
}

bool AppendNodeMessage(std::string_view dir, int line, const std::vector<std::string>& lines,
                       bool end) {
  // Written as the door writes a page: through DOS sharing, read/write deny-write, so that a
  // door taking a message out of the file (which it holds deny-all while it moves the rest to
  // the front and cuts the file) and other writers are waited for, never written under; a
  // plain append in between would be cut away. A missing file is created and closed first.
  constexpr int kTries = 500;  // 5 s in steps of 10 ms
  // The low 2 asks for read and write access, the 2 in the high digit denies writing to others.
  constexpr uint8_t kReadWriteDenyWrite = 0x22;
  const std::string path = JoinPath(dir, NodeFileName(line));
  const std::string bytes = NodeMessageBytes(lines, end);
  RealDos dos("qbote-mkbbs");
  // The starting error only lets the loop begin; the first try then runs without a pause.
  DosResult f{kDosSharingViolation, 0};
  // Only a held or missing file is tried again; another error ends the loop at once.
  for (int i = 0; i < kTries && (f.error == kDosSharingViolation || f.error == kDosFileNotFound);
       ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!dos.IsFile(path)) {
      DosResult c = dos.Create(path);
      // The new handle is closed so that the writing goes through the one opened below with the
      // sharing mode. A failed create is not reported here, as the open then shows the error.
      if (c.ok()) (void)dos.Close(c.value);
    }
    f = dos.Open(path, kReadWriteDenyWrite);
  }
  if (!f.ok()) return true;
  // A failed seek skips the write, which would otherwise land at the front. A count below the full
  // size is a failure too.
  const bool failed = !dos.Seek(f.value, 0, SeekFrom::End).ok() ||
                      dos.Write(f.value, bytes.data(), static_cast<uint32_t>(bytes.size())).value !=
                          static_cast<int32_t>(bytes.size());
  // Close stands first in the condition, so it runs even when the write failed and the file is not
  // left held.
  return dos.Close(f.value) != kDosOk || failed;
}

}  // namespace qb::fixture
