/*
 * Builds a palette from a built-in list, lays file records over it by element number, and writes
 * it back as a header followed by the records. LoadPalette and ParsePaletteFile differ only in
 * where the bytes come from: both hand the header to TailTaker's callback and each record to
 * OverlayPaletteRecord. BuildPalette assigns the built-in list before loading, because a list that
 * does not exist refuses appends. The header tail goes from a load through the caller to
 * SavePalette.
 */
#include "common/palette.h"

#include <iterator>

#include "common/config.h"
#include "common/cp437.h"

namespace qb {

namespace {

// Elements 13-26, the same in both programs: the chat windows' frames and texts, the messages.
[[nodiscard]] std::vector<PaletteEntry> WithChatElements(std::vector<PaletteEntry> entries) {
  const PaletteEntry chat[] = {
      {13, 0x07, "1. Chat-Fenster Rahmen"_cp}, {14, 0x0F, "1. Chat-Fenster Text"_cp},
      {15, 0x07, "2. Chat-Fenster Rahmen"_cp}, {16, 0x0F, "2. Chat-Fenster Text"_cp},
      {17, 0x07, "3. Chat-Fenster Rahmen"_cp}, {18, 0x0F, "3. Chat-Fenster Text"_cp},
      {19, 0x07, "4. Chat-Fenster Rahmen"_cp}, {20, 0x0F, "4. Chat-Fenster Text"_cp},
      {21, 0x07, "5. Chat-Fenster Rahmen"_cp}, {22, 0x0F, "5. Chat-Fenster Text"_cp},
      {23, 0x07, "6. Chat-Fenster Rahmen"_cp}, {24, 0x0F, "6. Chat-Fenster Text"_cp},
      {25, 0x7F, "Nachrichten Rahmen"_cp},     {26, 0x7F, "Nachrichten Text"_cp},
  };
  // Appending makes position and number differ: element 13 lands at position 12 in the door's
  // palette and at position 10 in SETUP's.
  entries.insert(entries.end(), std::begin(chat), std::end(chat));
  return entries;
}

}  // namespace

std::vector<PaletteEntry> DoorBuiltinPalette() {
  return WithChatElements({
      {1, 0x7F, "Benachrichtigungs-Auswahl Arbeitsblatt"_cp},
      {2, 0x1B, "Benachrichtigungs-Auswahl Kopf"_cp},
      {3, 0x07, "Exit-Color"_cp},
      {4, 0x1A, "Exit-Color"_cp},
      {5, 0x2F, "Legende: benachrichtigen"_cp},
      {6, 0x4F, "Legende: nicht benachrichtigen"_cp},
      {7, 0x3F, "Schalter"_cp},
      {8, 0x1A, "Benachrichtigen hervorgehoben"_cp},
      {9, 0x1C, "Nicht benachrichtigen hervorgehoben"_cp},
      {10, 0x1B, "Schalter hervorgehoben"_cp},
      {12, 0x07, ""},
  });
}

std::vector<PaletteEntry> SetupBuiltinPalette() {
  return WithChatElements({
      {1, 0x7F, "Arbeitsblatt"_cp},
      {2, 0x1B, "Bildschirm Kopf"_cp},
      {4, 0x1A, "Hilfe-Texte"_cp},
      {5, 0x2F, "Legende links"_cp},
      {6, 0x4F, "Legende rechts"_cp},
      {7, 0x3F, "START/ABBRUCH-Schalter"_cp},
      {8, 0x1A, "Wahlbalken EIN"_cp},
      {9, 0x1C, "Wahlbalken AUS"_cp},
      {10, 0x1B, "Wahlbalken auf Schalter"_cp},
  });
}

namespace {

constexpr size_t kPaletteHeaderSize = 264;
constexpr size_t kVersionOffset = 256;
constexpr size_t kTailOffset = 262;

}  // namespace

FailureFlag BuildPalette(Dos& dos, std::string_view programDirectory, Palette& palette) {
  if (palette.Assign(DoorBuiltinPalette())) return true;
  std::string path(programDirectory);
  path += "QBOTE.PAL";
  return LoadPalette(dos, path, palette, /*door=*/true);
}

FailureFlag BuildSetupPalette(Palette& palette) {
  return palette.Assign(SetupBuiltinPalette());
}

FailureFlag OverlayPaletteRecord(Palette& palette, std::span<const uint8_t> record, bool door) {
  if (record.size() != PaletteEntry::kSize) return true;
  const PaletteEntry work(record);
  const uint8_t attr = work.Attribute();
  // 0x77 splits into 7 and 7, which would hide the text, so its colour is refused; 0x7F splits
  // into 7 and 15 and is taken. Bit 7 counts as background here.
  const bool sameColour = (attr >> 4) == (attr & 0x0F);
  // The name compared is the record's own, as SETUP's built-in palette has it for element 1; the
  // door's own entry for that element has a longer name.
  const bool take = !sameColour || (door && work.ElementName() == "Arbeitsblatt"_cp);
  bool found = false;
  for (int pos = 1; pos <= palette.Count(); ++pos) {
    PaletteEntry e;
    if (palette.Get(pos, e) || e.ElementNumber() != work.ElementNumber()) continue;
    // Set even when the colour is refused; otherwise such a record would be appended as a second
    // entry with the same number.
    found = true;
    if (take) {
      // Only the attribute changes, so the entry keeps its built-in name whatever the file calls
      // the element.
      e.SetAttribute(attr);
      (void)palette.Put(pos, e);  // the position was just read, so it is in the list
    }
  }
  // A record with a new number is appended whole, even when its two colours are equal. If the list
  // does not exist, the loop never runs and Append reports the failure.
  return !found && palette.Append(work);
}

namespace {

// The callback keeps the bare pointer, so the caller's tail must outlive the load; null means the
// bytes are dropped.
std::function<void(const Record&)> TailTaker(PaletteHeaderTail* tail) {
  return [tail](const Record& header) {
    if (tail == nullptr) return;
    (*tail)[0] = header[kTailOffset];
    (*tail)[1] = header[kTailOffset + 1];
  };
}

}  // namespace

FailureFlag ParsePaletteFile(std::span<const uint8_t> file, Palette& palette, bool door,
                             PaletteHeaderTail* tail) {
  return ParseRecordImage(file, kPaletteHeaderSize, PaletteEntry::kSize, TailTaker(tail),
                          [&palette, door](const Record& record) {
                            return OverlayPaletteRecord(palette, record, door);
                          });
}

FailureFlag LoadPalette(Dos& dos, std::string_view path, Palette& palette, bool door,
                        PaletteHeaderTail* tail) {
  return ReadRecordFile(dos, path, kPaletteHeaderSize, PaletteEntry::kSize, TailTaker(tail),
                        [&palette, door](const Record& record) {
                          return OverlayPaletteRecord(palette, record, door);
                        });
}

FailureFlag SavePalette(Dos& dos, std::string_view path, const Palette& palette,
                        const PaletteHeaderTail& tail) {
  // The zero fill supplies the first 256 bytes; the version text takes 256-261 and the tail
  // completes the header at 263.
  Record header(kPaletteHeaderSize, 0);
  PutText(header, kVersionOffset, 5, "v1.00");
  header[kTailOffset] = tail[0];
  header[kTailOffset + 1] = tail[1];

  SafeFileWriter w(dos, path);
  w.Write(header);
  // Write's outcome is not looked at per call: Failed() ends the loop early, and Commit reports
  // for the whole file.
  for (int pos = 1; pos <= palette.Count() && !w.Failed(); ++pos) {
    PaletteEntry e;
    if (palette.Get(pos, e)) break;
    w.Write(e.bytes());
  }
  return w.Commit();
}

uint8_t PaletteAttr(const Palette& palette, int number) {
  for (int pos = 1; pos <= palette.Count(); ++pos) {
    PaletteEntry e;
    if (!palette.Get(pos, e) && e.ElementNumber() == number) return e.Attribute();
  }
  // A missing element looks the same to the caller as one whose attribute really is 0.
  return 0;
}

}  // namespace qb
