/*
 * Opens a file, collects its bytes piece by piece until a stop condition holds, and closes it,
 * noting which of these steps failed.
 */
#include "door/bbs/drop_file_text.h"

#include <array>

#include "common/dos_paths.h"

namespace qb {

DropFileText ReadDropFileText(Dos& dos, std::string_view path,
                              const std::function<bool(const std::vector<uint8_t>&)>& enough) {
  constexpr uint32_t kChunk = 512;
  DropFileText out;
  DosResult open = dos.Open(Cut79(path), 0x00);  // read only
  if (!open.ok()) return out;
  out.opened = true;
  std::array<uint8_t, kChunk> chunk{};
  for (;;) {
    DosResult r = dos.Read(open.value, chunk.data(), kChunk);
    if (!r.ok()) {
      out.readFailed = true;
      break;
    }
    // The limit is tested before the append: after 128 full pieces (65536 bytes) the next read's
    // bytes are dropped.
    if (r.value == 0 || out.bytes.size() >= kDropFileReadLimit) break;
    out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + r.value);
    if (enough && enough(out.bytes)) break;
  }
  out.closeFailed = dos.Close(open.value) != 0;
  return out;
}

}  // namespace qb
