// Shared parts of the fuzz targets: a check that stops the run with a message when a property
// fails, and byte views. The file readers run on an in-memory Dos (platform/fake/memory_dos.h),
// so parallel fuzz jobs never share files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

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

}  // namespace qbfuzz
