#include "door/screens/keys.h"

namespace qb {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kPcPrefix = static_cast<char>(224);

[[nodiscard]] std::string TakeFront(std::string& keys, size_t n) {
  std::string key = keys.substr(0, n);
  keys.erase(0, n);
  return key;
}

[[nodiscard]] bool StartsWithAnsiCursor(const std::string& keys, std::string_view finals) {
  return keys.size() >= 3 && keys[0] == kEsc && keys[1] == '[' &&
         finals.find(keys[2]) != std::string_view::npos;
}

// Up, Down, Left or Right for the second byte of a 224 pair; empty when it is none of them.
[[nodiscard]] std::string_view PcCursor(char second, bool all) {
  switch (second) {
    case 'H':
      return kKeyUp;
    case 'P':
      return kKeyDown;
    case 'K':
      return all ? kKeyLeft : std::string_view{};
    case 'M':
      return all ? kKeyRight : std::string_view{};
    default:
      return {};
  }
}

// What a byte is inside an escape sequence.
enum class SeqByte : uint8_t {
  Body,   // 20h-3Fh: parameter or intermediate byte of a control sequence
  Final,  // 40h-7Eh
  Other,  // control bytes, DEL, and 80h-FFh (CP437 characters)
};

[[nodiscard]] SeqByte ClassOf(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b >= 0x20 && b <= 0x3F) return SeqByte::Body;
  if (b >= 0x40 && b <= 0x7E) return SeqByte::Final;
  return SeqByte::Other;
}

// Length of the complete escape sequence at the front of `keys` (keys[0] is ESC), or 0 when
// there is none yet: the buffer ends inside a sequence, or ESC is followed by a byte that
// starts none (then the lone-ESC wait decides). Drops the bytes of a control sequence
// beyond kMaxKeySequence - 1 that are not its final byte.
[[nodiscard]] size_t CompleteSequence(std::string& keys) {
  if (keys.size() < 2) return 0;
  if (keys[1] == 'O') {
    if (keys.size() < 3) return 0;
    return ClassOf(keys[2]) == SeqByte::Other ? 2 : 3;
  }
  if (keys[1] != '[') return 0;
  size_t i = 2;
  for (;;) {
    if (i == kMaxKeySequence - 1) {
      size_t end = i;
      while (end < keys.size() && ClassOf(keys[end]) == SeqByte::Body) ++end;
      keys.erase(i, end - i);
    }
    if (i == keys.size()) return 0;
    switch (ClassOf(keys[i])) {
      case SeqByte::Body:
        ++i;
        break;
      case SeqByte::Final:
        return i + 1;
      case SeqByte::Other:
        return i;
    }
  }
}

}  // namespace

std::string NextCallerKey(std::string& keys, uint16_t callerIdleTicks) {
  if (keys.empty()) return {};
  if (keys[0] != kEsc && keys[0] != kPcPrefix) return TakeFront(keys, 1);
  if (keys[0] == kEsc) {
    if (size_t n = CompleteSequence(keys)) return TakeFront(keys, n);
  } else if (keys.size() >= 2) {
    std::string_view key = PcCursor(keys[1], true);
    if (!key.empty()) {
      keys.erase(0, 2);
      return std::string(key);
    }
  }
  if (callerIdleTicks < kEscWaitTicks) return {};
  return TakeFront(keys, 1);
}

std::string NextLocalKey(std::string& keys) {
  if (keys.empty()) return {};
  if (StartsWithAnsiCursor(keys, "AB")) return TakeFront(keys, 3);
  if (keys[0] == kPcPrefix && keys.size() >= 2) {
    std::string_view key = PcCursor(keys[1], false);
    if (!key.empty()) {
      keys.erase(0, 2);
      return std::string(key);
    }
  }
  return TakeFront(keys, 1);
}

}  // namespace qb
