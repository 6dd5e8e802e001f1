// Shared parts of the fuzz targets: a check that stops the run with a message when a property
// fails, byte views, and a comparison of record lists. The file readers run on an in-memory Dos
// (platform/fake/memory_dos.h), so parallel fuzz jobs never share files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/record_list.h"

namespace qbfuzz {

// Aborts (a finding for libFuzzer) when `ok` is false.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
  }
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}
inline std::string_view AsText(std::span<const uint8_t> bytes) {
  return AsText(bytes.data(), bytes.size());
}
inline std::string_view AsText(std::string_view text) {
  return text;
}

// True when `a` and `b` hold the same records, byte for byte, in the same order (or neither
// exists). Positions count from `first`.
template <typename Entry, typename List>
bool SameRecords(const List& a, const List& b, int first) {
  if (a.Count() != b.Count()) return false;
  for (int pos = first; pos < first + a.Count(); ++pos) {
    Entry x, y;
    (void)a.Get(pos, x);  // cannot fail: pos is within both lists
    (void)b.Get(pos, y);
    if (x.bytes() != y.bytes()) return false;
  }
  return true;
}
template <typename Entry, int kFirst>
bool SameRecords(const qb::RecordList<Entry, kFirst>& a, const qb::RecordList<Entry, kFirst>& b) {
  return SameRecords<Entry>(a, b, kFirst);
}

}  // namespace qbfuzz
