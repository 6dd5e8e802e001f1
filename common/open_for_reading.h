// Opening a file that the program only reads.
//
// On Linux the door and SETUP often run under another account than the one that owns the
// BBS's files, which are then readable but not writable for them. The default open mode asks
// for read and write access, which such a file refuses; a reader that never writes may just as
// well have read access only.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"

namespace qb {

// Opens the existing file `path` with the access-and-sharing byte `mode`. When that open is
// refused for lack of permission (error 5) and `mode` asks for more than read access, the file
// is opened again with read access and the same sharing; `readOnly` (when given) tells whether
// that second open was made. The result is the last open's: value = handle.
[[nodiscard]] inline DosResult OpenForReading(Dos& dos, std::string_view path,
                                              uint8_t mode = kOpenDefault,
                                              bool* readOnly = nullptr) {
  if (readOnly) *readOnly = false;
  DosResult r = dos.Open(path, mode);
  if (r.error != kDosAccessDenied || (mode & 0x07) == 0) return r;
  if (readOnly) *readOnly = true;
  return dos.Open(path, static_cast<uint8_t>(mode & ~0x07));
}

}  // namespace qb
