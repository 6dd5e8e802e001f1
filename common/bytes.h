// Field access for fixed-size byte records (files and network messages).
// All integers are little-endian; texts are length-prefixed (one length byte, then an area
// of the declared maximum length). Reading clamps the length byte to the area and to the
// record's end; writing leaves the bytes behind the counted characters as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

using Record = std::vector<uint8_t>;

[[nodiscard]] inline uint8_t Get8(std::span<const uint8_t> r, size_t off) {
  return off < r.size() ? r[off] : 0;
}
[[nodiscard]] inline uint16_t GetU16(std::span<const uint8_t> r, size_t off) {
  return static_cast<uint16_t>(Get8(r, off) | (Get8(r, off + 1) << 8));
}
[[nodiscard]] inline int16_t GetS16(std::span<const uint8_t> r, size_t off) {
  return static_cast<int16_t>(GetU16(r, off));
}
[[nodiscard]] inline uint32_t GetU32(std::span<const uint8_t> r, size_t off) {
  return static_cast<uint32_t>(GetU16(r, off)) | (static_cast<uint32_t>(GetU16(r, off + 2)) << 16);
}

inline void Put8(std::span<uint8_t> r, size_t off, uint8_t v) {
  if (off < r.size()) r[off] = v;
}
inline void PutU16(std::span<uint8_t> r, size_t off, uint16_t v) {
  Put8(r, off, static_cast<uint8_t>(v & 0xFF));
  Put8(r, off + 1, static_cast<uint8_t>(v >> 8));
}
inline void PutS16(std::span<uint8_t> r, size_t off, int16_t v) {
  PutU16(r, off, static_cast<uint16_t>(v));
}
inline void PutU32(std::span<uint8_t> r, size_t off, uint32_t v) {
  PutU16(r, off, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(r, off + 2, static_cast<uint16_t>(v >> 16));
}

// The text stored at `off` with room for `maxLen` characters (the field is maxLen + 1 bytes).
[[nodiscard]] inline std::string GetText(std::span<const uint8_t> r, size_t off, size_t maxLen) {
  if (off >= r.size()) return {};
  size_t len = r[off];
  if (len > maxLen) len = maxLen;
  if (off + 1 + len > r.size()) len = r.size() - off - 1;
  return std::string(reinterpret_cast<const char*>(r.data() + off + 1), len);
}

// Stores `text` (cut to maxLen) at `off`; bytes behind the counted characters stay unchanged.
inline void PutText(std::span<uint8_t> r, size_t off, size_t maxLen, std::string_view text) {
  if (off >= r.size()) return;
  size_t len = text.size() < maxLen ? text.size() : maxLen;
  if (off + 1 + len > r.size()) len = r.size() - off - 1;
  r[off] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i) r[off + 1 + i] = static_cast<uint8_t>(text[i]);
}

// Raw bytes (no length byte).
inline void PutBytes(std::span<uint8_t> r, size_t off, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size() && off + i < r.size(); ++i)
    r[off + i] = static_cast<uint8_t>(bytes[i]);
}

// Texts in memory hold at most 255 characters.
[[nodiscard]] inline std::string Cut255(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

}  // namespace qb
