// Shared fixture of the configuration-file tests: a Dos on the host's files and helpers that
// build and compare file images.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "platform/dos.h"
#include "support/dump.h"

namespace qbt {

// Host files under their own names (the paths in these tests are host paths), with chosen
// operations made to fail: the n-th Write (1-based) writes half its bytes, and Create,
// Rename, Close and the n-th Read can be refused.
class HostDos : public qb::Dos {
 public:
  int failWrite = 0;  // n-th write is short (0: never)
  int failRead = 0;   // n-th read reports an error (0: never)
  bool failCreate = false;
  bool failRename = false;
  bool failClose = false;
  int writes = 0, reads = 0;

  qb::DosResult Open(std::string_view path, uint8_t) override {
    int fd = ::open(std::string(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return {qb::kDosFileNotFound, 0};
    return {0, fd};
  }
  qb::DosResult Create(std::string_view path) override {
    if (failCreate) return {qb::kDosAccessDenied, 0};
    int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {qb::kDosPathNotFound, 0};
    return {0, fd};
  }
  uint16_t Close(int handle) override {
    ::close(handle);
    return failClose ? qb::kDosInvalidHandle : 0;
  }
  qb::DosResult Read(int handle, void* buf, uint32_t count) override {
    if (++reads == failRead) return {qb::kDosAccessDenied, 0};
    ssize_t n = ::read(handle, buf, count);
    if (n < 0) return {qb::kDosAccessDenied, 0};
    return {0, static_cast<int32_t>(n)};
  }
  qb::DosResult Write(int handle, const void* buf, uint32_t count) override {
    if (++writes == failWrite) count /= 2;
    ssize_t n = ::write(handle, buf, count);
    if (n < 0) return {qb::kDosAccessDenied, 0};
    return {0, static_cast<int32_t>(n)};
  }
  qb::DosResult Seek(int handle, int32_t offset, qb::SeekFrom from) override {
    off_t r = ::lseek(handle, offset, static_cast<int>(from));
    if (r < 0) return {qb::kDosInvalidFunction, 0};
    return {0, static_cast<int32_t>(r)};
  }
  uint16_t Lock(int, uint32_t, uint32_t) override { return 0; }
  uint16_t Unlock(int, uint32_t, uint32_t) override { return 0; }
  uint16_t Delete(std::string_view path) override {
    return ::unlink(std::string(path).c_str()) == 0 ? 0 : qb::kDosFileNotFound;
  }
  uint16_t Rename(std::string_view from, std::string_view to) override {
    if (failRename) return qb::kDosAccessDenied;
    return std::rename(std::string(from).c_str(), std::string(to).c_str()) == 0
               ? 0
               : qb::kDosAccessDenied;
  }
  bool IsFile(std::string_view path) override {
    struct stat st;
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  bool IsDirectory(std::string_view path) override {
    struct stat st;
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool SharingInstalled() override { return true; }
  std::optional<std::string> GetEnv(std::string_view) override { return std::nullopt; }
  std::string CurrentDirectory() override { return "C:\\"; }
  std::string ProgramPath() override { return "C:\\QBOTE"; }
  std::string HostPath(std::string_view path) override { return std::string(path); }
};

inline std::string Str(const qb::Record& r) {
  return std::string(r.begin(), r.end());
}

// Text field image: length byte, then the characters.
inline std::string Counted(std::string_view s) {
  return std::string(1, static_cast<char>(s.size())) + std::string(s);
}

// Places `bytes` at `offset` of `image`, growing it with zero bytes as needed.
inline void Place(std::string& image, size_t offset, std::string_view bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), '\0');
  image.replace(offset, bytes.size(), bytes);
}

inline std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Empty when equal; otherwise the sizes and a dump around the first differing offset.
inline std::string CompareImages(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  size_t from = i < 8 ? 0 : i - 8;
  return "sizes " + std::to_string(expected.size()) + " / " + std::to_string(actual.size()) +
         ", first difference at offset " + std::to_string(i) + "\n  expected from " +
         std::to_string(from) + ": " + Dump(expected.substr(std::min(from, expected.size()), 24)) +
         "\n  actual   from " + std::to_string(from) + ": " +
         Dump(actual.substr(std::min(from, actual.size()), 24));
}

}  // namespace qbt
