// Text tables: the fourteen numbered texts the door shows its callers, built in and overlaid
// by a text-table file chosen by the caller's language. SETUP edits such files entry by entry.
//
// TextEntry, 514 bytes in memory and in the file:
//   offset   0  Caption      text of at most 255 characters (what the entry is for)
//   offset 256  EntryText    text of at most 255 characters (the text itself)
//   offset 512  EntryNumber  signed 16-bit
//
// Text-table file:
//   offset   0  256 zero bytes
//   offset 256  "v1.00" as a text of at most 5 characters (6 bytes)
//   offset 262  TextEntry records to the end of the file
// Readers take the header as 262 bytes and do not check it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/language.h"
#include "common/record_list.h"
#include "common/result.h"
#include "platform/dos.h"

namespace qb {

class TextEntry {
 public:
  static constexpr size_t kSize = 514;
  static constexpr size_t kCaption = 0, kEntryText = 256, kEntryNumber = 512;

  TextEntry() : bytes_(kSize, 0) {}
  explicit TextEntry(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    for (size_t i = 0; i < kSize && i < image.size(); ++i) bytes_[i] = image[i];
  }
  TextEntry(int16_t number, std::string_view caption, std::string_view text) : TextEntry() {
    SetEntryNumber(number);
    SetCaption(caption);
    SetEntryText(text);
  }

  [[nodiscard]] std::string Caption() const { return GetText(bytes_, kCaption, 255); }
  void SetCaption(std::string_view s) { PutText(bytes_, kCaption, 255, s); }
  [[nodiscard]] std::string EntryText() const { return GetText(bytes_, kEntryText, 255); }
  void SetEntryText(std::string_view s) { PutText(bytes_, kEntryText, 255, s); }
  [[nodiscard]] int16_t EntryNumber() const { return GetS16(bytes_, kEntryNumber); }
  void SetEntryNumber(int16_t n) { PutS16(bytes_, kEntryNumber, n); }

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// Ordered list of text entries in insertion order, 1-based positions (see RecordList).
class TextTable : public RecordList<TextEntry, 1> {
 public:
  // The EntryText of the first entry with the number; empty when there is none.
  [[nodiscard]] std::string EntryTextOf(int number) const;
};

[[nodiscard]] inline std::string EntryTextOf(const TextTable& table, int number) {
  return table.EntryTextOf(number);
}

// The built-in entries 1-14, in order. The door's carry the text in both Caption and
// EntryText; SETUP's carry the text and the caption its editor shows.
[[nodiscard]] std::vector<TextEntry> DoorBuiltinTextTable();
[[nodiscard]] std::vector<TextEntry> SetupBuiltinTextTable();

// The text-table file name for a caller's language: the TextTableFile of the last entry of
// `languages` whose Number equals `callerLanguage`; empty when none has it.
[[nodiscard]] std::string TextTableFileFor(const LanguageList& languages, int callerLanguage);

// The door's BuildTextTable: the built-in table, then LoadTextTable of `programDirectory` +
// TextTableFileFor(languages, callerLanguage) (an empty name names the directory itself and so
// counts as missing). True on failure.
[[nodiscard]] FailureFlag BuildTextTable(Dos& dos, std::string_view programDirectory,
                                         const LanguageList& languages, int callerLanguage,
                                         TextTable& table);
// SETUP's: clears the table and builds its built-in entries. True on failure.
[[nodiscard]] FailureFlag BuildSetupTextTable(TextTable& table);

// Overlays the text-table file `path` (cut to 79 characters). A missing file (no plain file of
// the name) is success and changes nothing. Every entry with a record's number takes the
// record's Caption and EntryText; a record no entry has the number of is appended. True on
// failure (short header or record, read error, close error); records before it stay applied.
[[nodiscard]] FailureFlag LoadTextTable(Dos& dos, std::string_view path, TextTable& table);

// LoadTextTable's overlay of one 514-byte record. True on failure: a record of another size,
// or the table refuses the append.
[[nodiscard]] FailureFlag OverlayTextRecord(TextTable& table, std::span<const uint8_t> record);
// LoadTextTable's work on the bytes of a whole text-table file. True on failure (a header or
// record cut short, a refused append); the records before it stay applied.
[[nodiscard]] FailureFlag ParseTextTableFile(std::span<const uint8_t> file, TextTable& table);

// Writes the text-table file (SETUP): 256 zero bytes, "v1.00", then every entry. True on
// failure; the old file is then left as it was.
[[nodiscard]] FailureFlag SaveTextTable(Dos& dos, std::string_view path, const TextTable& table);

}  // namespace qb
