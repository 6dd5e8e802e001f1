// Shared parts of the fuzz targets: a check that stops the run with a message when a property
// fails, byte views, and a scratch directory with whole-file helpers for the targets that
// need real files (the file readers run on an in-memory Dos, platform/fake/memory_dos.h).
//
// Each fuzz process has one scratch directory (created on first use under $TMPDIR, removed
// at exit), so parallel fuzz jobs never share files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace qbfuzz {

// Aborts (a finding for libFuzzer) when `ok` is false.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
  }
}

class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qbote-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The process's scratch directory.
inline ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Check(f.good(), "scratch file written");
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  WriteFile(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The file's bytes; "" when it does not exist.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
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
