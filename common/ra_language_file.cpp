/*
 * Turns LANGUAGE.RA records into list entries, from a DOS file or from bytes in memory. Both
 * readers count the slots and leave the choice to AddLanguageSlot; ReadLanguageFile empties the
 * list first, ParseLanguageFile adds to it.
 */
#include "common/ra_language_file.h"

#include <algorithm>
#include <string>

#include "common/dos_paths.h"
#include "common/open_for_reading.h"
#include "platform/dos_read.h"

namespace qb {

bool ReadLanguageFile(Dos& dos, std::string_view path, LanguageList& out) {
  if (out.Exists()) {
    out.Clear();
  } else {
    out.Create();
  }
  std::string name = Cut79(path);
  DosResult open = OpenForReading(dos, name);
  if (!open.ok()) return true;
  int handle = open.value;

  bool failed = false;
  uint8_t counter = 0;
  Record image(kLanguageRecordSize, 0);
  for (;;) {
    DosResult r = ReadFully(dos, handle, image.data(), kLanguageRecordSize);
    if (!r.ok()) {
      failed = true;
      break;
    }
    if (r.value == 0) break;  // end of file
    ++counter;                // 1-based slot position; a byte, as the Number field holds it
    // The span has the length really read, so a record cut short fails the size check. The loop is
    // left by break so that the handle is still closed.
    if (AddLanguageSlot(out, std::span(image.data(), static_cast<size_t>(r.value)), counter)) {
      failed = true;
      break;
    }
  }
  if (dos.Close(handle) != 0) failed = true;
  return failed;
}

bool AddLanguageSlot(LanguageList& out, std::span<const uint8_t> record, uint8_t slot) {
  if (record.size() != kLanguageRecordSize) return true;
  LanguageEntry entry(record);
  // Tested before SetNumber, which overwrites the flag's byte. A free slot is skipped, not a
  // failure.
  if (entry.Name().empty() || (record[LanguageEntry::kNumber] & 0x01) == 0) return false;
  entry.SetNumber(slot);
  return out.Append(entry);
}

bool ParseLanguageFile(std::span<const uint8_t> file, LanguageList& out) {
  uint8_t slot = 0;
  for (size_t at = 0; at < file.size(); at += kLanguageRecordSize) {
    ++slot;
    // A 1000-byte image gives pieces of 466, 466 and 68 bytes; the last is refused.
    if (AddLanguageSlot(out, file.subspan(at, std::min(kLanguageRecordSize, file.size() - at)),
                        slot))
      return true;
  }
  return false;
}

}  // namespace qb
