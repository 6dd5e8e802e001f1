// File operations that state their access and sharing intentions and lock byte ranges, for
// the files that several lines read and rewrite at the same time (USERON.BBS, NODE<n>.RA,
// screen files). Every operation reports the plain DOS error code through LastFileError()
// (0 after success); none of them retries or shows a message.
//
// Whether the callers use these operations at all depends on SharingAvailable(): without the
// file-sharing facility they fall back to the ordinary file operations of the Dos (default
// open mode, no locks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace qb {

// The access-and-sharing bytes the callers pass to SharedOpen.
constexpr uint8_t kModeReadDenyNone = 0x40;        // USERON.BBS, record size 214
constexpr uint8_t kModeReadDenyAll = 0x10;         // NODE<n>.RA read, record size 1
constexpr uint8_t kModeReadWriteDenyAll = 0x12;    // NODE<n>.RA rewrite and size test
constexpr uint8_t kModeReadDenyWrite = 0x20;       // screen files, record size 1
constexpr uint8_t kModeReadWriteDenyWrite = 0x22;  // NODE<n>.RA append of a page message

// The caller's file record, filled by SharedFiles::SharedOpen. Its handle is an ordinary Dos
// handle, so the plain Dos operations may be applied to the same file.
struct SharedFile {
  enum class State : uint8_t { Closed, Input, Output, InOut };

  int handle = -1;
  State state = State::Closed;
  uint16_t recordSize = 1;  // unit of the record numbers of LockRecords/UnlockRecords/SharedSeek
  std::string name;         // the name passed to SharedOpen

  [[nodiscard]] bool IsOpen() const { return state != State::Closed; }
};

class SharedFiles {
 public:
  // `dos` must outlive this object.
  explicit SharedFiles(Dos& dos) : dos_(dos) {}

  Dos& dos() { return dos_; }

  [[nodiscard]] bool SharingAvailable() const { return sharingAvailable_; }
  [[nodiscard]] uint16_t LastFileError() const { return lastFileError_; }

  // SharingAvailable := false, LastFileError := 0, then DetectSharing().
  void InitSharing();
  // Asks the file-sharing facility's installation check; the answer is also stored in
  // SharingAvailable().
  [[nodiscard]] bool DetectSharing();

  // Opens `name` (cut to 255 characters) with the DOS access-and-sharing byte `mode`.
  // Failure: LastFileError := DOS error, record marked closed. Success: LastFileError := 0,
  // handle, record size and name stored, state from the low four bits of `mode`
  // (0 input, 1 output, 2 input/output).
  void SharedOpen(SharedFile& f, std::string_view name, uint8_t mode, uint16_t recordSize);
  // A record already marked closed is not passed to DOS: LastFileError := 6.
  void SharedClose(SharedFile& f);

  // Lock/unlock `count` records from record `first`: byte offset first * recordSize, length
  // count * recordSize, both in 32 bits. True on success; a refused lock is reported at once.
  [[nodiscard]] bool LockRecords(SharedFile& f, uint32_t first, uint32_t count);
  [[nodiscard]] bool UnlockRecords(SharedFile& f, uint32_t first, uint32_t count);

  // Transfer exactly `count` bytes in one call; result = bytes moved, 0 on failure.
  [[nodiscard]] uint32_t SharedRead(SharedFile& f, void* buf, uint32_t count);
  [[nodiscard]] uint32_t SharedWrite(SharedFile& f, const void* buf, uint32_t count);
  // SharedRead until `count` bytes are in `buf` or a read returns 0 bytes (a short read is
  // not the end of the file). Bytes read, fewer than `count` only at the end; -1 on a read
  // error.
  [[nodiscard]] int32_t SharedReadFully(SharedFile& f, void* buf, uint32_t count);

  // Positions at record * recordSize from the start of the file.
  void SharedSeek(SharedFile& f, uint32_t record);
  // The file's size in bytes, the current position kept; -1 on failure.
  [[nodiscard]] int32_t SharedSize(SharedFile& f);
  // Cuts the file at the current position (a write of 0 bytes).
  void SharedTruncate(SharedFile& f);

 private:
  Dos& dos_;
  bool sharingAvailable_ = false;
  uint16_t lastFileError_ = 0;
};

}  // namespace qb
