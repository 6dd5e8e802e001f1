// The caller's key decoder (NextCallerKey) on any byte stream in any split, and the local
// key decoder (NextLocalKey) on the same bytes. Input: a stream of bytes; FFh followed by n
// is not a caller byte but n ticks of silence (FFh FFh is the byte FFh).
#include <cstdint>
#include <string>

#include "door/screens/keys.h"
#include "fuzz_support.h"

namespace {

// Takes every key `buffer` gives at `idle` ticks; checks that each key takes bytes from the
// buffer and is no longer than a sequence.
void TakeKeys(std::string& buffer, uint16_t idle) {
  for (;;) {
    const size_t before = buffer.size();
    const std::string key = qb::NextCallerKey(buffer, idle);
    if (key.empty()) {
      qbfuzz::Check(buffer.size() <= before, "no key, nothing added");
      return;
    }
    qbfuzz::Check(key.size() <= qb::kMaxKeySequence, "a key is at most one sequence long");
    // A key may be longer than the bytes it took (224 "H" is ESC "[A"), but takes some.
    qbfuzz::Check(buffer.size() < before, "a key leaves the buffer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buffer;
  std::string all;
  uint16_t idle = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] != 0xFF) {
      idle = static_cast<uint16_t>(idle + data[++i]);
      TakeKeys(buffer, idle);
      continue;
    }
    if (data[i] == 0xFF && i + 1 < size) ++i;  // FFh FFh: the byte FFh
    buffer += static_cast<char>(data[i]);
    all += static_cast<char>(data[i]);
    idle = 0;
    TakeKeys(buffer, idle);
  }
  TakeKeys(buffer, qb::kEscWaitTicks);
  qbfuzz::Check(buffer.empty(), "silence decides every byte");

  for (;;) {
    const size_t before = all.size();
    const std::string key = qb::NextLocalKey(all);
    if (key.empty()) break;
    qbfuzz::Check(all.size() < before && key.size() <= 3, "a local key leaves the buffer");
  }
  qbfuzz::Check(all.empty(), "every local key is taken");
  return 0;
}
