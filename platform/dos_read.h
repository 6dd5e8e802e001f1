// Reading a whole block from a Dos handle. A read may move fewer bytes than asked for while
// more of the file follows (a slow network drive, a pipe, a descriptor interrupted by a
// signal); only a read that returns 0 bytes tells the end of the file. Every reader that
// loops over a file or reads a record goes through ReadFully, so that no short read is taken
// for the end.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace qb {

// Reads until `count` bytes are in `buf` or a read returns 0 bytes. value = bytes read
// (fewer than `count` only at the end of the file). On a read error: that error, with value
// the bytes read before it.
[[nodiscard]] inline DosResult ReadFully(Dos& dos, int handle, void* buf, uint32_t count) {
  uint32_t got = 0;
  auto* at = static_cast<uint8_t*>(buf);
  while (got < count) {
    DosResult r = dos.Read(handle, at + got, count - got);
    if (!r.ok()) return {r.error, static_cast<int32_t>(got)};
    if (r.value <= 0) break;
    got += static_cast<uint32_t>(r.value);
  }
  return {kDosOk, static_cast<int32_t>(got)};
}

}  // namespace qb
