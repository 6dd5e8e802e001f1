/*
 * Keeps the programs' numbered texts: a built-in table first, then the records of a text-table
 * file laid over it by number. The door picks that file by the caller's language through
 * TextTableFileFor, while BuildSetupTextTable stops at the built-in texts. LoadTextTable and
 * ParseTextTableFile share OverlayTextRecord and differ only in the source of the bytes. The table
 * must exist before an overlay, since appending to a missing list fails.
 */
#include "common/texttable.h"

#include "common/config.h"
#include "common/cp437.h"

namespace qb {

namespace {

struct BuiltinText {
  int16_t number;
  const char* text;     // UTF-8
  const char* caption;  // UTF-8, SETUP's caption
};

// Both built-in tables come from this one list, so a number added here appears in the door and in
// SETUP alike.
constexpr BuiltinText kBuiltin[] = {
    {1, "Welche Benutzer wollen Sie benachrichtigen ?", "Überschrift Benachrichtigungs-Bildschirm"},
    {2, "Benutzer benachrichtigen", "Legende \"Benutzer benachrichtigen\""},
    {3, "Benutzer nicht benachrichtigen", "Legende \"Benutzer nicht benachrichtigen\""},
    {4, "START", "Schaltertext \"Chat starten\""},
    {5, "ABBRUCH", "Schaltertext \"Chat nicht starten\""},
    {6, "Cursortasten zum wählen / Enter zum auswählen",
     "Bedienungshinweise, wenn der Cursor auf einem Benutzernamen steht"},
    {7, "Cursortasten zum wählen / Enter zum auswählen",
     "Bedienungshinweise, wenn der Cursor auf dem START-Schalter steht"},
    {8, "Cursortasten zum wählen / Enter zum auswählen",
     "Bedienungshinweise, wenn der Cursor auf dem ABBRUCH-Schalter steht"},
    {9, "QUIRLBOTE wurde vom SysOp beendet...", "Meldung, wenn QUIRLBOTE vom SysOp beendet wurde"},
    {10, "  ESC = Task beenden", "Lokaler Hilfetext 1. Zeile  (Abruf mit F9)"},
    {11, "ALT-X = Alle Tasks beenden", "Lokaler Hilfetext 2. Zeile  (Abruf mit F9)"},
    {12, "***-NACHRICHT-*** von", "Nachrichtenanzeige: \"NACHRICHT von\""},
    {13, "auf Line", "Nachrichtenanzeige: \"auf Line\""},
    {14, "ENTER um fortzufahren...", "Nachrichtenanzeige: \"ENTER um fortzufahren...\""},
};

constexpr size_t kTextHeaderSize = 262;
constexpr size_t kVersionOffset = 256;

}  // namespace

// Numbers are compared, not positions, and the first match wins. An unknown number and a table
// that does not exist both give an empty text.
std::string TextTable::EntryTextOf(int number) const {
  for (const TextEntry& e : Entries()) {
    if (e.EntryNumber() == number) return e.EntryText();
  }
  return {};
}

std::vector<TextEntry> DoorBuiltinTextTable() {
  std::vector<TextEntry> out;
  for (const BuiltinText& b : kBuiltin) {
    const std::string text = FromUtf8(b.text);
    // The door fills both text fields with the text itself; SETUP puts the caption in the first.
    out.emplace_back(b.number, text, text);
  }
  return out;
}

std::vector<TextEntry> SetupBuiltinTextTable() {
  std::vector<TextEntry> out;
  for (const BuiltinText& b : kBuiltin) {
    out.emplace_back(b.number, FromUtf8(b.caption), FromUtf8(b.text));
  }
  return out;
}

std::string TextTableFileFor(const LanguageList& languages, int callerLanguage) {
  std::string name;
  for (int pos = 0; pos < languages.Count(); ++pos) {
    LanguageEntry e;
    // The search does not stop at a match, so when two languages share a number the later one's
    // file is used. No match leaves the name empty.
    if (!languages.Get(pos, e) && e.Number() == callerLanguage) name = e.TextTableFile();
  }
  return name;
}

FailureFlag BuildTextTable(Dos& dos, std::string_view programDirectory,
                           const LanguageList& languages, int callerLanguage, TextTable& table) {
  if (table.Assign(DoorBuiltinTextTable())) return true;
  std::string path(programDirectory);
  // With no file name the path is the directory alone, which is no plain file, so the load changes
  // nothing and the built-in texts stay.
  path += TextTableFileFor(languages, callerLanguage);
  return LoadTextTable(dos, path, table);
}

FailureFlag BuildSetupTextTable(TextTable& table) {
  return table.Assign(SetupBuiltinTextTable());
}

FailureFlag OverlayTextRecord(TextTable& table, std::span<const uint8_t> record) {
  if (record.size() != TextEntry::kSize) return true;
  const TextEntry work(record);
  bool found = false;
  for (int pos = 1; pos <= table.Count(); ++pos) {
    TextEntry e;
    if (table.Get(pos, e) || e.EntryNumber() != work.EntryNumber()) continue;
    found = true;
    // Text and caption are both replaced, even by empty ones, unlike the palette overlay, which
    // keeps the entry's name. The loop goes on, so duplicates of the number change too.
    e.SetEntryText(work.EntryText());
    e.SetCaption(work.Caption());
    (void)table.Put(pos, e);  // the position was just read, so it is in the list
  }
  // A number the table lacks, such as 15 against the built-in 1-14, becomes a new entry at the
  // end.
  return !found && table.Append(work);
}

FailureFlag ParseTextTableFile(std::span<const uint8_t> file, TextTable& table) {
  // The header is read past and nothing of it is kept, so SaveTextTable builds its own from
  // scratch.
  return ParseRecordImage(
      file, kTextHeaderSize, TextEntry::kSize, [](const Record&) {},
      [&table](const Record& record) { return OverlayTextRecord(table, record); });
}

FailureFlag LoadTextTable(Dos& dos, std::string_view path, TextTable& table) {
  return ReadRecordFile(
      dos, path, kTextHeaderSize, TextEntry::kSize, [](const Record&) {},
      [&table](const Record& record) { return OverlayTextRecord(table, record); });
}

FailureFlag SaveTextTable(Dos& dos, std::string_view path, const TextTable& table) {
  // 256 zero bytes and the 6-byte version text make up the 262; no carried bytes follow as in the
  // palette file.
  Record header(kTextHeaderSize, 0);
  PutText(header, kVersionOffset, 5, "v1.00");

  SafeFileWriter w(dos, path);
  w.Write(header);
  for (int pos = 1; pos <= table.Count() && !w.Failed(); ++pos) {
    TextEntry e;
    if (table.Get(pos, e)) break;
    w.Write(e.bytes());
  }
  return w.Commit();
}

}  // namespace qb
