#include "door/screens/keys.h"

namespace qb {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kPcPrefix = static_cast<char>(224);

std::string TakeFront(std::string& keys, size_t n) {
  std::string key = keys.substr(0, n);
  keys.erase(0, n);
  return key;
}

bool StartsWithAnsiCursor(const std::string& keys, std::string_view finals) {
  return keys.size() >= 3 && keys[0] == kEsc && keys[1] == '[' &&
         finals.find(keys[2]) != std::string_view::npos;
}

// Up, Down, Left or Right for the second byte of a 224 pair; empty when it is none of them.
std::string_view PcCursor(char second, bool all) {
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

}  // namespace

std::string NextCallerKey(std::string& keys, uint16_t callerIdleTicks) {
  if (keys.empty()) return {};
  if (keys[0] != kEsc && keys[0] != kPcPrefix) return TakeFront(keys, 1);
  if (StartsWithAnsiCursor(keys, "ABCD")) return TakeFront(keys, 3);
  if (keys[0] == kPcPrefix && keys.size() >= 2) {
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
