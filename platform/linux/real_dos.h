// RealDos: the DOS file and process services on Linux.
//
// Paths. A DOS path is translated each time a file is touched:
//   - "\" and "/" both separate components; empty components and "." are skipped, ".." goes
//     up one directory.
//   - "X:\..." (any letter, either case) starts at the host directory named by the setting
//     QBOTE_DRIVE_X (QBOTE_DRIVE_C for C:). When that setting is unset or empty the letter is
//     dropped and the path starts at the host root "/". "X:NAME" (no separator after the
//     colon) is relative to the current directory when that lies on drive X (see
//     CurrentDirectory), else to the drive's root.
//   - A path without a drive letter that starts with a separator starts at the host root;
//     any other path is relative to the process's current directory.
//   - Every component is looked up case-insensitively: the exact name first, then a scan of
//     the directory (the smallest matching name wins). Bytes 80h-FFh are CP437 and stand for
//     their UTF-8 characters on the host; the case-insensitive comparison folds ASCII letters
//     and the CP437 letters with an upper-case form (a-umlaut/A-umlaut and the like).
//   - A missing directory on the way is error 3; a missing last component is error 2 where
//     the file must exist. New files (Create, the target of Rename) are created with the last
//     component's name as given; directories on the way keep their host names.
//   - "Present" (IsFile) means a regular file (symbolic links are followed).
//
// Handles are small integers of this object (5, 6, ...; the lowest free one is reused), not
// host descriptors. Every host descriptor is opened close-on-exec. An object is used by one
// thread at a time; its destructor closes every handle still open.
//
// Sharing. Open takes the DOS access-and-sharing byte: bits 0-2 access (0 read, 1 write,
// 2 read/write; other values: error 12), bits 4-6 sharing (0 compatibility, 1 deny all,
// 2 deny write, 3 deny read, 4 deny none; 5-7: error 12); bits 3 and 7 are ignored. Every
// open (and Create, which opens read/write in compatibility mode) is checked against every
// other open of the same file, by this process (another handle) or by any other process that
// uses RealDos on the same host file:
//   - Two opens in sharing modes (1-4) are allowed together when neither denies what the
//     other does: a deny-read open conflicts with every open that reads, a deny-write open
//     with every open that writes, deny all with every open, and in both directions (an
//     open that denies writing fails while another open with write access exists).
//   - Compatibility opens are allowed together with other compatibility opens, and conflict
//     with every open in a sharing mode (deny none included), in both directions.
//   - Exception, as DOS has it: a compatibility open for reading of a read-only file (no
//     write permission bit set on the host) counts as "read, deny write".
//   - A conflict is error 32 (sharing violation); the file is not opened.
// Create checks before it truncates, so a file held open by others is left intact.
//
// Region locks. Lock(offset, length) locks the byte range for this handle: it fails at once
// with error 33 when the range overlaps a range locked by another handle (of any process) or
// by this handle. Unlock must name exactly a range this handle locked, else error 33. A
// length of 0 is error 1. Reading or writing a range that another handle has locked fails
// with error 33 (as SHARE enforces locks on reads and writes). Closing a handle releases its
// locks.
//
// How: the sharing state and the region locks are open-file-description locks (F_OFD_*),
// which belong to one open of a file and are released only when that open is closed (classic
// process locks would be released by any close of the file in the process). Each kind of
// claim is a read lock on its own byte at 2^40 + n, beyond any DOS offset: n = 0 read access
// held, 1 write access held, 2 read denied, 3 write denied, 4 compatibility open. An open
// first claims its bytes, then tests the bytes that oppose it (a lock test ignores the
// claims of the open itself); one of two racing conflicting opens always sees the other.
// A short exclusive gate lock at 2^40 + 16 around claim and test keeps two racing opens from
// both failing. Region locks are write locks on the DOS byte range. A file that can be opened
// only for reading on the host is opened read-only: its region locks are then read locks
// tested for other locks (they keep others from locking and writing the range, not from
// reading it), and it takes no gate. Files are otherwise opened read/write on the
// host whatever the DOS access (which this object enforces: reading a write-only handle or
// writing a read-only handle is error 5), so that every handle can take locks; a DOS
// write-only open therefore also needs read permission on the host.
//
// Positions are 32-bit: Seek computes the new position modulo 2^32 and reports it as the
// 32-bit pattern; a write of 0 bytes sets the file's size to the current position (cutting
// or extending it).
//
// Errors (host errno -> DOS): ENOENT 2, ENOTDIR/ENAMETOOLONG/ELOOP 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EISDIR/EROFS/ETXTBSY/EBUSY 5, EBADF 6, ENOMEM 8, EXDEV 17, EEXIST 80,
// ENOSPC/EDQUOT/EFBIG 39, lock refused 33, anything else 31. Opening a directory or another
// non-regular file is error 5. A write that stores fewer bytes than asked reports error 39
// with the count it stored.
//
// Safe rewrites. Flush is fsync. LinkTarget follows symbolic links of the last component
// (relative links against the link's directory, at most 40 links; a loop ends at the last
// link reached) and gives the final file in DOS form (the rule of CurrentDirectory below).
// ReplaceFile follows the target's links the same way; when the final target exists, it must
// be a regular file the process may write (access(2); else error 5), `temp` gets its owner and
// group (chown; a process that may not give files away keeps its own owner and sets the group
// alone where it may, EPERM is no error) and then its permission bits (chmod, after chown,
// which may clear set-id bits), and is renamed over it.
//
// Current directory and program path in DOS form: a host directory inside the directory of a
// setting QBOTE_DRIVE_X is "X:\" plus the rest (the most specific mapping wins; the mapped
// directory is compared as given and with its symbolic links resolved); any other host path
// is "C:" plus the host path with backslashes (its case kept), or with the first letter from
// C to Z that has no mapping when C is mapped elsewhere (with every letter mapped: the host
// path with backslashes and no letter). Such a path translates back to the same host path.
// Host names are converted from UTF-8 to CP437.
//
// Environment: GetEnv returns the host value converted from UTF-8 to CP437 (ASCII unchanged).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_handles.h"
#include "platform/unique_fd.h"

namespace qb {

class RealDos : public Dos {
 public:
  // `argv0` is the program's argv[0], from which ProgramPath is derived (searched in PATH
  // when it has no slash, made absolute against the current directory at construction;
  // symbolic links are not resolved, so a link in a door directory makes that directory the
  // program's directory).
  explicit RealDos(std::string argv0);
  ~RealDos() override;
  RealDos(const RealDos&) = delete;
  RealDos& operator=(const RealDos&) = delete;

  [[nodiscard]] DosResult Open(std::string_view path, uint8_t mode) override;
  [[nodiscard]] DosResult Create(std::string_view path) override;
  [[nodiscard]] DosResult CreateNew(std::string_view path) override;
  [[nodiscard]] uint16_t Close(int handle) override;
  [[nodiscard]] DosResult Read(int handle, void* buf, uint32_t count) override;
  [[nodiscard]] DosResult Write(int handle, const void* buf, uint32_t count) override;
  [[nodiscard]] DosResult Seek(int handle, int32_t offset, SeekFrom from) override;
  [[nodiscard]] uint16_t Lock(int handle, uint32_t offset, uint32_t length) override;
  [[nodiscard]] uint16_t Unlock(int handle, uint32_t offset, uint32_t length) override;
  [[nodiscard]] uint16_t Delete(std::string_view path) override;
  [[nodiscard]] uint16_t Rename(std::string_view from, std::string_view to) override;
  [[nodiscard]] uint16_t Flush(int handle) override;
  [[nodiscard]] std::string LinkTarget(std::string_view path) override;
  [[nodiscard]] uint16_t ReplaceFile(std::string_view temp, std::string_view target) override;
  [[nodiscard]] bool IsFile(std::string_view path) override;
  [[nodiscard]] bool IsDirectory(std::string_view path) override;
  [[nodiscard]] bool SharingInstalled() override { return true; }
  [[nodiscard]] std::optional<std::string> GetEnv(std::string_view name) override;
  [[nodiscard]] std::string CurrentDirectory() override;
  [[nodiscard]] std::string ProgramPath() override;
  // The host path (UTF-8) the DOS path resolves to; missing components are appended as
  // given. Empty when a directory on the way is missing.
  [[nodiscard]] std::string HostPath(std::string_view path) override;

  // Number of handles open (for tests of leaks).
  [[nodiscard]] int OpenHandles() const;

  // A host path in DOS form (the rule of CurrentDirectory); `hostAbs` must be absolute.
  [[nodiscard]] std::string DosFormOf(std::string_view hostAbs);

 private:
  struct Region {
    uint32_t offset, length;
  };
  struct Handle {
    UniqueFd fd;
    uint8_t access = 0;        // 0 read, 1 write, 2 read/write
    bool hostWritable = true;  // false: the host file is open read-only
    std::vector<Region> regions;
  };
  std::string argv0Host_;  // absolute host path of the program
  DosHandles<Handle> handles_;
};

}  // namespace qb
