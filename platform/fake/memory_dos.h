// MemoryDos: the DOS services over an in-memory file tree, for tests and fuzz targets that
// run a whole door without touching the disk or the process environment.
//
// The tree stands in for the host: absolute '/'-separated paths with UTF-8 names, regular
// files and directories (no links). DOS paths are translated to it by the same rules as
// RealDos (platform/dos_path.h): both separators, drive letters mapped by the settings
// QBOTE_DRIVE_X of this object's own environment, case-insensitive components (exact name
// first, then the smallest matching name), new files created with the name as given.
//
// Handles, positions, sharing modes and region locks behave as RealDos's between two handles
// of one process: handles 5, 6, ... (the lowest free one reused); Open takes the DOS
// access-and-sharing byte and checks it against every other open of the same file (DOS's
// sharing table, error 32); region locks conflict with the locks of every other handle and
// with this handle's own (error 33), reads and writes of a range another handle locked fail
// with error 33, and a close releases the handle's locks. A file marked read-only refuses
// opens with write access, Create and writes (error 5); a compatibility open for reading of
// it counts as "read, deny write". Deleting or renaming a file that is open keeps the open
// handles working on the old contents, as on the host.
//
// Positions are 32-bit (Seek modulo 2^32). A file never grows beyond `kMaxFileSize`: a write
// that would is stored up to the limit and reports error 39 with the count stored, so a
// fuzzed seek far out cannot exhaust memory.
//
// The environment is this object's own map (CP437 values); the current directory and the
// program path are host paths of the tree, reported in DOS form by RealDos's rule.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_handles.h"
#include "platform/dos_path.h"

namespace qb {

class MemoryDos : public Dos {
 public:
  static constexpr uint32_t kMaxFileSize = 64u << 20;

  // An empty tree with the root "/" as current directory and "/QBOTE" as program path.
  MemoryDos();
  ~MemoryDos() override;
  MemoryDos(const MemoryDos&) = delete;
  MemoryDos& operator=(const MemoryDos&) = delete;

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
  // Nothing to force to a disk; error 6 for a handle that is not open.
  [[nodiscard]] uint16_t Flush(int handle) override;
  // Rename over the target, which must be writable (a read-only target: error 5, both files
  // left as they are). The tree has no links, so LinkTarget keeps its default.
  [[nodiscard]] uint16_t ReplaceFile(std::string_view temp, std::string_view target) override;
  [[nodiscard]] bool IsFile(std::string_view path) override;
  [[nodiscard]] bool IsDirectory(std::string_view path) override;
  [[nodiscard]] bool SharingInstalled() override { return true; }
  [[nodiscard]] std::optional<std::string> GetEnv(std::string_view name) override;
  [[nodiscard]] std::string CurrentDirectory() override;
  [[nodiscard]] std::string ProgramPath() override;
  // The tree path the DOS path resolves to; missing components are appended as given.
  // Empty when a directory on the way is missing.
  [[nodiscard]] std::string HostPath(std::string_view path) override;

  // ---- setting up and inspecting the tree (host paths, '/'-separated, UTF-8) ----

  // Creates the directory and every missing directory above it. False when a file is in
  // the way.
  [[nodiscard]] bool MakeDirectories(std::string_view hostPath);
  // Writes a whole file (directories above it are created); replaces an existing file's
  // contents. False when a directory is in the way.
  [[nodiscard]] bool WriteFile(std::string_view hostPath, std::string_view bytes);
  // The whole contents of a file, or nullopt when there is no such file.
  [[nodiscard]] std::optional<std::string> ReadFile(std::string_view hostPath) const;
  [[nodiscard]] bool Exists(std::string_view hostPath) const;
  // Marks a file read-only (no write permission) or writable. False when there is no file.
  [[nodiscard]] bool SetReadOnly(std::string_view hostPath, bool readOnly);
  // The names in a directory, sorted (empty when it is missing).
  [[nodiscard]] std::vector<std::string> List(std::string_view hostPath) const;

  // The environment (CP437 names and values).
  void SetEnv(std::string_view name, std::string_view value);
  void UnsetEnv(std::string_view name);
  // The current directory (made absolute against the old one; created when missing).
  void SetCurrentHost(std::string_view hostPath);
  const std::string& CurrentHost() const { return cwd_; }
  // The program's own path (absolute after the current directory).
  void SetProgramHost(std::string_view hostPath);

  // Number of handles open (for tests of leaks).
  [[nodiscard]] int OpenHandles() const;

 private:
  struct File;
  struct Node;
  struct Resolved;
  struct Handle {
    struct Region {
      uint32_t offset, length;
    };
    std::shared_ptr<File> file;
    uint8_t access = 0;  // 0 read, 1 write, 2 read/write
    SharingClaims claims;
    uint32_t pos = 0;
    std::vector<Region> regions;
  };

  [[nodiscard]] Node* Find(std::string_view hostPath) const;
  [[nodiscard]] Node* Parent(std::string_view hostPath, std::string* name) const;
  [[nodiscard]] Resolved Resolve(std::string_view dosPath);
  [[nodiscard]] HostTree Tree();
  // True when the sharing claims of the open `h` conflict with those of an open handle.
  [[nodiscard]] bool Conflicts(const Handle& h) const;
  // True when [offset, offset+length) of `file` overlaps a lock of another handle.
  [[nodiscard]] bool LockedByOthers(const File& file, const Handle* self, uint64_t offset,
                                    uint64_t length) const;

  std::unique_ptr<Node> root_;
  std::map<std::string, std::string> env_;
  std::string cwd_ = "/";
  std::string program_ = "/QBOTE";
  DosHandles<Handle> handles_;
};

}  // namespace qb
