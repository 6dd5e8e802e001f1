// The colour palette: numbered elements, each with one PC text attribute (foreground in bits
// 0-3, background in bits 4-7). Both programs start from a built-in palette and overlay the
// palette file QBOTE.PAL. Elements are found by number, never by position.
//
// PaletteEntry, 84 bytes in memory and in the file:
//   offset  0  ElementName    text of at most 80 characters
//   offset 81  Attribute      byte
//   offset 82  ElementNumber  signed 16-bit
//
// QBOTE.PAL:
//   offset   0  256 zero bytes
//   offset 256  "v1.00" as a text of at most 5 characters (6 bytes)
//   offset 262  2 bytes carried from the header last loaded (zero in a new file)
//   offset 264  PaletteEntry records to the end of the file
// Readers take the header as 264 bytes and do not check it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/record_list.h"
#include "common/result.h"
#include "platform/dos.h"

namespace qb {

class PaletteEntry {
 public:
  static constexpr size_t kSize = 84;
  static constexpr size_t kElementName = 0, kAttribute = 81, kElementNumber = 82;

  PaletteEntry() : bytes_(kSize, 0) {}
  explicit PaletteEntry(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    for (size_t i = 0; i < kSize && i < image.size(); ++i) bytes_[i] = image[i];
  }
  PaletteEntry(int16_t number, uint8_t attribute, std::string_view name) : PaletteEntry() {
    SetElementNumber(number);
    SetAttribute(attribute);
    SetElementName(name);
  }

  [[nodiscard]] std::string ElementName() const { return GetText(bytes_, kElementName, 80); }
  void SetElementName(std::string_view s) { PutText(bytes_, kElementName, 80, s); }
  [[nodiscard]] uint8_t Attribute() const { return bytes_[kAttribute]; }
  void SetAttribute(uint8_t a) { bytes_[kAttribute] = a; }
  [[nodiscard]] int16_t ElementNumber() const { return GetS16(bytes_, kElementNumber); }
  void SetElementNumber(int16_t n) { PutS16(bytes_, kElementNumber, n); }

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// Ordered list of palette entries in insertion order, 1-based positions (see RecordList).
class Palette : public RecordList<PaletteEntry, 1> {};

// The two header bytes at offset 262 of QBOTE.PAL, carried from load to save.
using PaletteHeaderTail = std::array<uint8_t, 2>;

// The built-in palettes, in their order. The door's has elements 1-10 and 12-26 (12 with an
// empty name); SETUP's lacks 3 and 12 and carries the names its colour editor shows.
[[nodiscard]] std::vector<PaletteEntry> DoorBuiltinPalette();
[[nodiscard]] std::vector<PaletteEntry> SetupBuiltinPalette();

// The door's BuildPalette: the built-in palette, then LoadPalette of `programDirectory`
// (ending in a backslash) + "QBOTE.PAL". True on failure.
[[nodiscard]] FailureFlag BuildPalette(Dos& dos, std::string_view programDirectory,
                                       Palette& palette);
// SETUP's: the built-in palette only. True on failure.
[[nodiscard]] FailureFlag BuildSetupPalette(Palette& palette);

// Overlays the palette file `path` (cut to 79 characters). A missing file (no plain file of
// the name) is success and changes nothing. For each record, every entry with its number takes
// its attribute, except when the record's foreground equals its background; with `door` set a
// record named exactly "Arbeitsblatt" is taken even then. A record no entry has the number of
// is appended. When the header was read whole, `tail` (if given) receives its bytes 262-263.
// True on failure (short header or record, read error, close error); records before the
// failure stay applied.
[[nodiscard]] FailureFlag LoadPalette(Dos& dos, std::string_view path, Palette& palette, bool door,
                                      PaletteHeaderTail* tail = nullptr);

// LoadPalette's overlay of one 84-byte record. True on failure: a record of another size, or
// the palette refuses the append.
[[nodiscard]] FailureFlag OverlayPaletteRecord(Palette& palette, std::span<const uint8_t> record,
                                               bool door);
// LoadPalette's work on the bytes of a whole palette file. True on failure (a header or
// record cut short, a refused append); the records before it stay applied.
[[nodiscard]] FailureFlag ParsePaletteFile(std::span<const uint8_t> file, Palette& palette,
                                           bool door, PaletteHeaderTail* tail = nullptr);

// Writes the palette file (SETUP): 256 zero bytes, "v1.00", `tail`, then every entry. True on
// failure; the old file is then left as it was.
[[nodiscard]] FailureFlag SavePalette(Dos& dos, std::string_view path, const Palette& palette,
                                      const PaletteHeaderTail& tail = {});

// Lookups by element number, first entry with the number; 0 when there is none.
[[nodiscard]] uint8_t PaletteAttr(const Palette& palette, int number);
[[nodiscard]] inline uint8_t PaletteBack(const Palette& palette, int number) {
  return static_cast<uint8_t>(PaletteAttr(palette, number) >> 4);
}
[[nodiscard]] inline uint8_t PaletteFore(const Palette& palette, int number) {
  return static_cast<uint8_t>(PaletteAttr(palette, number) & 0x0F);
}

}  // namespace qb
