// DOS file and process services, as the programs use them. Paths stay in DOS form
// ("C:\RA\CONFIG.RA") and are translated only when a file is touched: both separators count,
// a drive letter X: maps to the directory of the setting QBOTE_DRIVE_X (unset: the letter
// is dropped and the path is taken from the root), and every component is looked up
// case-insensitively (exact name first). New files get the name as given.
//
// Sharing modes (the DOS access-and-sharing byte of an open) and region locks are enforced
// between processes and between two handles of one process.
//
// Real back end: RealDos (platform/linux). FaultyDos (platform/fake) wraps any Dos and makes chosen
// operations fail, for tests of error paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// DOS error codes.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosInvalidAccess = 12,
  kDosNotSameDevice = 17,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosDiskFull = 39,  // reported for a short write
  kDosFileExists = 80,
};

// Result of an operation that yields a value: `error` 0 on success.
struct [[nodiscard]] DosResult {
  uint16_t error = 0;
  int32_t value = 0;  // handle, byte count or file position
  [[nodiscard]] bool ok() const { return error == 0; }
};

// Access-and-sharing byte: bits 0-2 access (0 read, 1 write, 2 read/write), bits 4-6 sharing
// (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none).
constexpr uint8_t kOpenDefault = 0x02;  // read/write, compatibility

enum class SeekFrom { Start = 0, Current = 1, End = 2 };

class Dos {
 public:
  virtual ~Dos() = default;

  // Opens an existing file; value = handle.
  [[nodiscard]] virtual DosResult Open(std::string_view path, uint8_t mode) = 0;
  // Creates a file (or truncates an existing one) for reading and writing; value = handle.
  [[nodiscard]] virtual DosResult Create(std::string_view path) = 0;
  // Creates a file that does not exist yet (DOS function 5Bh): kDosFileExists when it does,
  // so a file another task has just created is never cut.
  [[nodiscard]] virtual DosResult CreateNew(std::string_view path) = 0;
  [[nodiscard]] virtual uint16_t Close(int handle) = 0;
  // Reads up to `count` bytes; value = bytes read (0 at end of file).
  [[nodiscard]] virtual DosResult Read(int handle, void* buf, uint32_t count) = 0;
  // Writes `count` bytes; value = bytes written. A write of 0 bytes truncates the file at
  // the current position.
  [[nodiscard]] virtual DosResult Write(int handle, const void* buf, uint32_t count) = 0;
  // Moves the file position; value = new position from the start.
  [[nodiscard]] virtual DosResult Seek(int handle, int32_t offset, SeekFrom from) = 0;
  // Region locks (DOS function 5Ch): a refused lock is reported at once.
  [[nodiscard]] virtual uint16_t Lock(int handle, uint32_t offset, uint32_t length) = 0;
  [[nodiscard]] virtual uint16_t Unlock(int handle, uint32_t offset, uint32_t length) = 0;
  [[nodiscard]] virtual uint16_t Delete(std::string_view path) = 0;
  // Renames a file, replacing an existing file of the new name (for safe rewrites).
  [[nodiscard]] virtual uint16_t Rename(std::string_view from, std::string_view to) = 0;

  // Operations for rewriting a file safely (write a temporary file beside it, then replace
  // the file with it). Each has a default for back ends without owners, modes or links.
  //
  // Forces what was written through the handle to the disk (DOS function 68h, commit file).
  // Default: nothing to do.
  [[nodiscard]] virtual uint16_t Flush(int /*handle*/) { return kDosOk; }
  // The file a path stands for: with its symbolic links followed to the final target (which
  // need not exist), as a path this object takes. Default: the path itself.
  [[nodiscard]] virtual std::string LinkTarget(std::string_view path) { return std::string(path); }
  // Replaces `target` by the file `temp` (renamed over it). An existing target's owner (where
  // the process may set it) and permission bits pass to the new file; a target this process
  // may not write is refused with error 5 and left as it is, as is `temp`. A symbolic link
  // named by `target` stays and its final target is replaced. Default: Rename.
  [[nodiscard]] virtual uint16_t ReplaceFile(std::string_view temp, std::string_view target) {
    return Rename(temp, target);
  }
  // True when the path names an existing regular file.
  [[nodiscard]] virtual bool IsFile(std::string_view path) = 0;
  // True when the path names an existing directory.
  [[nodiscard]] virtual bool IsDirectory(std::string_view path) = 0;

  // The file-sharing facility's installation check (multiplex 2Fh, AX = 1000h).
  [[nodiscard]] virtual bool SharingInstalled() = 0;

  // Environment variable, or nullopt when it is not set.
  [[nodiscard]] virtual std::optional<std::string> GetEnv(std::string_view name) = 0;
  // The current directory in DOS form ("C:\BBS\LINE1", no backslash at the end except
  // for a root "C:\").
  [[nodiscard]] virtual std::string CurrentDirectory() = 0;
  // The program's own path in DOS form, as it was started (a link in a door directory makes
  // that directory the program's).
  [[nodiscard]] virtual std::string ProgramPath() = 0;

  // The host path a DOS path resolves to (for messages and tests).
  [[nodiscard]] virtual std::string HostPath(std::string_view path) = 0;
};

}  // namespace qb
