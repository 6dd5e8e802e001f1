// FaultyDos: a Dos that passes every call to another Dos, except the calls that a test has
// chosen to fail. For tests of error paths, with the real (or any) Dos underneath.
//
//   FaultyDos dos(real);
//   dos.Fail(DosOp::Read, kDosAccessDenied).Nth(2);        // the 2nd Read on any handle
//   dos.Fail(DosOp::Close, kDosInvalidHandle);             // every Close
//   dos.Fail(DosOp::Create, kDosAccessDenied).Path("QBOTE.LOG");
//   dos.Short(DosOp::Read, 10).Path("USERON.BBS");         // Reads give at most 10 bytes
//
// A rule matches a call by operation, optionally by path and by the number of the matching
// call (counted per rule from when the rule was added). A failing call is not passed on: a
// failed Close leaves the file open underneath and the handle known, so a later Close of it
// reaches the inner Dos. A short transfer passes the call on with the
// count cut to the rule's maximum and reports the rule's error (0 unless set) with the bytes
// the inner Dos moved. The first rule that matches a call decides; later rules do not see it.
//
// Paths compare case-insensitively with "\" and "/" alike; a rule's path matches a call's
// path when it is the whole path or its end after a separator ("NODE5.RA" matches
// "C:\RA\NODE5.RA"). For handle operations the path is the one the handle was opened or
// created with. LinkTarget is passed on and never faulted. IsFile/IsDirectory rules make the answer
// false, SharingInstalled rules make the installation check answer false.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"

namespace qb {

enum class DosOp {
  Open,
  Create,
  Close,
  Read,
  Write,
  Seek,
  Lock,
  Unlock,
  Delete,
  Rename,  // matched by the source path
  IsFile,
  IsDirectory,
  SharingInstalled,
  Flush,
  ReplaceFile,  // matched by the temporary file's path, as Rename by its source
};

class FaultyDos : public Dos {
 public:
  class Rule {
   public:
    // Only calls on this path (see above).
    Rule& Path(std::string_view p) {
      path_ = std::string(p);
      return *this;
    }
    // Only the n-th matching call (1-based); 0 (the default) every matching call.
    Rule& Nth(int n) {
      nth_ = n;
      return *this;
    }
    // Only the first `n` matching calls (after any Nth filter); 0 (default) without limit.
    Rule& Times(int n) {
      times_ = n;
      return *this;
    }
    // The error reported (for Short rules; Fail rules set it on creation).
    Rule& Error(uint16_t e) {
      error_ = e;
      return *this;
    }
    // Matching calls so far.
    [[nodiscard]] int Matched() const { return matched_; }
    // Calls this rule has faulted so far.
    [[nodiscard]] int Fired() const { return fired_; }

   private:
    friend class FaultyDos;
    DosOp op_ = DosOp::Open;
    std::string path_;
    int nth_ = 0;
    int times_ = 0;
    uint16_t error_ = 0;
    std::optional<uint32_t> maxBytes_;
    int matched_ = 0;
    int fired_ = 0;
  };

  explicit FaultyDos(Dos& inner) : inner_(inner) {}

  // Makes matching calls of `op` fail with `error` (result value 0, or false).
  Rule& Fail(DosOp op, uint16_t error);
  // Makes matching Reads or Writes move at most `maxBytes` bytes.
  Rule& Short(DosOp op, uint32_t maxBytes);
  // Removes every rule.
  void Clear() { rules_.clear(); }
  // Calls of `op` seen so far (faulted or not).
  [[nodiscard]] int Calls(DosOp op) const;
  // Every Open so far (faulted or not), in call order: the path as given and the mode byte.
  struct OpenCall {
    std::string path;
    uint8_t mode;
  };
  const std::vector<OpenCall>& Opens() const { return opens_; }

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
  [[nodiscard]] std::string LinkTarget(std::string_view path) override {
    return inner_.LinkTarget(path);
  }
  [[nodiscard]] uint16_t ReplaceFile(std::string_view temp, std::string_view target) override;
  [[nodiscard]] bool IsFile(std::string_view path) override;
  [[nodiscard]] bool IsDirectory(std::string_view path) override;
  [[nodiscard]] bool SharingInstalled() override;
  [[nodiscard]] std::optional<std::string> GetEnv(std::string_view name) override {
    return inner_.GetEnv(name);
  }
  [[nodiscard]] std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  [[nodiscard]] std::string ProgramPath() override { return inner_.ProgramPath(); }
  [[nodiscard]] std::string HostPath(std::string_view path) override {
    return inner_.HostPath(path);
  }

 private:
  // The rule that faults this call, or nullptr; counts the call.
  [[nodiscard]] Rule* Match(DosOp op, std::string_view path);
  [[nodiscard]] std::string PathOf(int handle) const;

  Dos& inner_;
  std::vector<std::unique_ptr<Rule>> rules_;
  std::unordered_map<int, std::string> paths_;  // open handle -> its path
  int calls_[static_cast<int>(DosOp::ReplaceFile) + 1] = {};
  std::vector<OpenCall> opens_;
};

}  // namespace qb
