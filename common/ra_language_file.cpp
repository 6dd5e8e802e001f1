#include "common/ra_language_file.h"

#include <string>

#include "common/dos_paths.h"
#include "common/open_for_reading.h"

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
    DosResult r = dos.Read(handle, image.data(), kLanguageRecordSize);
    if (!r.ok()) {
      failed = true;
      break;
    }
    if (r.value == 0) break;  // end of file
    if (static_cast<size_t>(r.value) != kLanguageRecordSize) {
      failed = true;
      break;
    }
    ++counter;  // 1-based slot position; a byte, as the Number field holds it
    LanguageEntry entry(image);
    if (!entry.Name().empty() && (image[LanguageEntry::kNumber] & 0x01) != 0) {
      entry.SetNumber(counter);
      if (out.Append(entry)) {
        failed = true;
        break;
      }
    }
  }
  if (dos.Close(handle) != 0) failed = true;
  return failed;
}

}  // namespace qb
