// A language as both programs hold it: a 466-byte record in the shape of a LANGUAGE.RA
// record, and the ordered list of them.
//
//   offset   0  Name            text of at most 20 characters (empty: free slot)
//   offset  21  Number          byte: 1-based slot position in LANGUAGE.RA (in LANGUAGE.RA
//                               itself this byte holds the "available" flag in bit 0)
//   offset  22  text (60)       not used
//   offset  83  text (60)       not used
//   offset 144  TextPath        text of at most 60 characters: screen-file directory
//   offset 205  TextTableFile   text of at most 60 characters: the door's text-table file
//   offset 266  rest            200 bytes, carried
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/record_list.h"

namespace qb {

class LanguageEntry {
 public:
  static constexpr size_t kSize = 466;
  static constexpr size_t kName = 0, kNumber = 21, kText22 = 22, kText83 = 83, kTextPath = 144,
                          kTextTableFile = 205, kRest = 266;

  LanguageEntry() : bytes_(kSize, 0) {}
  explicit LanguageEntry(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    for (size_t i = 0; i < kSize && i < image.size(); ++i) bytes_[i] = image[i];
  }

  [[nodiscard]] std::string Name() const { return GetText(bytes_, kName, 20); }
  void SetName(std::string_view s) { PutText(bytes_, kName, 20, s); }
  [[nodiscard]] uint8_t Number() const { return bytes_[kNumber]; }
  void SetNumber(uint8_t n) { bytes_[kNumber] = n; }
  [[nodiscard]] std::string TextPath() const { return GetText(bytes_, kTextPath, 60); }
  void SetTextPath(std::string_view s) { PutText(bytes_, kTextPath, 60, s); }
  [[nodiscard]] std::string TextTableFile() const { return GetText(bytes_, kTextTableFile, 60); }
  void SetTextTableFile(std::string_view s) { PutText(bytes_, kTextTableFile, 60, s); }

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// Ordered list of languages in insertion order, 0-based positions (see RecordList).
class LanguageList : public RecordList<LanguageEntry, 0> {};

}  // namespace qb
