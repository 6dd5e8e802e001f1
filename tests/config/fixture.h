// Shared fixture of the configuration-file tests: the real DOS services with faults on demand and
// helpers that build and compare file images.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "platform/dos.h"
#include "platform/fake/faulty_dos.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qbt {

// The real DOS services on the test's files (paths in these tests are host paths, which the
// real back end takes as rooted DOS paths), with chosen operations made to fail.
struct RealDosHolder {
  qb::RealDos real{"/tmp/qbote-config-test"};
};

class TestDos : private RealDosHolder, public qb::FaultyDos {
 public:
  TestDos() : qb::FaultyDos(real) {}
  // The n-th Write (1-based) stores at most 10 bytes.
  void FailWrite(int n) { Short(qb::DosOp::Write, 10).Nth(n); }
  // The n-th Read reports an error.
  void FailRead(int n) { Fail(qb::DosOp::Read, qb::kDosAccessDenied).Nth(n); }
  // Creating a file fails (not for lack of permission, which would make the writers rewrite
  // an old file in place).
  void FailCreate() { Fail(qb::DosOp::Create, qb::kDosGeneralFailure); }
  // The temporary file cannot replace the old one.
  void FailRename() { Fail(qb::DosOp::ReplaceFile, qb::kDosAccessDenied); }
  void FailFlush() { Fail(qb::DosOp::Flush, qb::kDosGeneralFailure); }
  void FailClose() { Fail(qb::DosOp::Close, qb::kDosInvalidHandle); }
  int OpenHandles() const { return real.OpenHandles(); }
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
