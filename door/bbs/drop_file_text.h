// Reading a drop file's bytes (DOOR.SYS, DOOR32.SYS) for their parsers.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace qb {

// A drop file longer than this is not read further: its lines are long past.
constexpr size_t kDropFileReadLimit = 65536;

// What reading a drop file gave. After a failed read, `bytes` holds what came before it.
struct DropFileText {
  bool opened = false;
  bool readFailed = false;
  bool closeFailed = false;
  std::vector<uint8_t> bytes;
};

// Reads the file at `path` (cut to 79 characters, read access only) from its start in
// 512-byte pieces until its end, until about kDropFileReadLimit bytes, or until `enough` says
// that the bytes read so far hold all that is wanted (no test: read to the end).
[[nodiscard]] DropFileText ReadDropFileText(
    Dos& dos, std::string_view path,
    const std::function<bool(const std::vector<uint8_t>&)>& enough = {});

}  // namespace qb
