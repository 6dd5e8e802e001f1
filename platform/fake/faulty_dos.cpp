/*
 * Puts a layer of fault rules in front of another Dos. An operation first asks Match, which counts
 * the call and picks at most one rule; without a rule the call goes to the inner Dos unchanged.
 * Successful opens and creates record the path under the handle, so that later calls on the handle
 * can be matched by path until a Close succeeds. Reads and writes can also be shortened instead of
 * refused.
 */
#include "platform/fake/faulty_dos.h"

#include <algorithm>

#include "platform/dos_path.h"

namespace qb {

namespace {

[[nodiscard]] uint8_t Fold(char c) {
  return IsDosSeparator(c) ? uint8_t{'\\'} : DosUpper(static_cast<uint8_t>(c));
}

// `rule` is the whole of `path` or its end after a separator.
[[nodiscard]] bool PathMatches(std::string_view rule, std::string_view path) {
  if (rule.size() > path.size()) return false;
  const size_t start = path.size() - rule.size();
  for (size_t i = 0; i < rule.size(); ++i)
    if (Fold(rule[i]) != Fold(path[start + i])) return false;
  // The match must start at a component boundary: "LOG.TXT" fits "C:LOG.TXT" through the colon,
  // but not "C:\OLDLOG.TXT".
  return start == 0 || IsDosSeparator(path[start - 1]) || path[start - 1] == ':';
}

}  // namespace

FaultyDos::Rule& FaultyDos::Fail(DosOp op, uint16_t error) {
  auto r = std::make_unique<Rule>();
  r->op_ = op;
  r->error_ = error;
  // Rules are held by pointer, so the reference given to the test stays valid while more rules are
  // added; Clear ends its life.
  rules_.push_back(std::move(r));
  return *rules_.back();
}

FaultyDos::Rule& FaultyDos::Short(DosOp op, uint32_t maxBytes) {
  // The maximum set here is what makes Read and Write pass the call on instead of failing it
  // outright.
  auto& r = Fail(op, 0);
  r.maxBytes_ = maxBytes;
  return r;
}

int FaultyDos::Calls(DosOp op) const {
  return calls_[static_cast<int>(op)];
}

FaultyDos::Rule* FaultyDos::Match(DosOp op, std::string_view path) {
  ++calls_[static_cast<int>(op)];
  for (auto& r : rules_) {
    if (r->op_ != op) continue;
    if (!r->path_.empty() && !PathMatches(r->path_, path)) continue;
    // Counted before the Nth and Times filters. With Nth(2), the first call raises this to 1 and
    // falls through to later rules, the second fires, and the third falls through again. A rule
    // whose Times is used up also keeps counting and lets later rules decide.
    ++r->matched_;
    if (r->nth_ != 0 && r->matched_ != r->nth_) continue;
    if (r->times_ != 0 && r->fired_ >= r->times_) continue;
    ++r->fired_;
    return r.get();
  }
  return nullptr;
}

std::string FaultyDos::PathOf(int handle) const {
  auto it = paths_.find(handle);
  // An unknown handle gives an empty path, which only rules without a path can match.
  return it == paths_.end() ? std::string() : it->second;
}

DosResult FaultyDos::Open(std::string_view path, uint8_t mode) {
  // Recorded before the rules are asked, so a refused Open is listed too.
  opens_.push_back(OpenCall{std::string(path), mode});
  if (Rule* r = Match(DosOp::Open, path)) return DosResult{r->error_, 0};
  DosResult res = inner_.Open(path, mode);
  // Keeps the path as the caller spelled it; a reused handle number overwrites its old entry.
  if (res.ok()) paths_[res.value] = std::string(path);
  return res;
}

DosResult FaultyDos::Create(std::string_view path) {
  if (Rule* r = Match(DosOp::Create, path)) return DosResult{r->error_, 0};
  DosResult res = inner_.Create(path);
  if (res.ok()) paths_[res.value] = std::string(path);
  return res;
}

// Faulted by the rules for Create: both make a file.
DosResult FaultyDos::CreateNew(std::string_view path) {
  if (Rule* r = Match(DosOp::Create, path)) return DosResult{r->error_, 0};
  DosResult res = inner_.CreateNew(path);
  if (res.ok()) paths_[res.value] = std::string(path);
  return res;
}

uint16_t FaultyDos::Close(int handle) {
  if (Rule* r = Match(DosOp::Close, PathOf(handle))) return r->error_;
  const uint16_t e = inner_.Close(handle);
  // The path is forgotten only when the inner Close succeeds, so a handle that is still open can
  // still be matched by path.
  if (e == 0) paths_.erase(handle);
  return e;
}

DosResult FaultyDos::Read(int handle, void* buf, uint32_t count) {
  Rule* r = Match(DosOp::Read, PathOf(handle));
  if (!r) return inner_.Read(handle, buf, count);
  if (!r->maxBytes_) return DosResult{r->error_, 0};
  DosResult res = inner_.Read(handle, buf, std::min(count, *r->maxBytes_));
  // An error from the inner Dos wins over the rule's error; otherwise the byte count stays beside
  // the rule's error.
  if (res.ok()) res.error = r->error_;
  return res;
}

DosResult FaultyDos::Write(int handle, const void* buf, uint32_t count) {
  Rule* r = Match(DosOp::Write, PathOf(handle));
  if (!r) return inner_.Write(handle, buf, count);
  if (!r->maxBytes_) return DosResult{r->error_, 0};
  // A short write of a non-empty buffer must not turn into the truncating write of 0 bytes.
  const uint32_t n = std::min(count, *r->maxBytes_);
  DosResult res = n == 0 && count != 0 ? DosResult{} : inner_.Write(handle, buf, n);
  if (res.ok()) res.error = r->error_;
  return res;
}

DosResult FaultyDos::Seek(int handle, int32_t offset, SeekFrom from) {
  if (Rule* r = Match(DosOp::Seek, PathOf(handle))) return DosResult{r->error_, 0};
  return inner_.Seek(handle, offset, from);
}

uint16_t FaultyDos::Lock(int handle, uint32_t offset, uint32_t length) {
  if (Rule* r = Match(DosOp::Lock, PathOf(handle))) return r->error_;
  return inner_.Lock(handle, offset, length);
}

uint16_t FaultyDos::Unlock(int handle, uint32_t offset, uint32_t length) {
  if (Rule* r = Match(DosOp::Unlock, PathOf(handle))) return r->error_;
  return inner_.Unlock(handle, offset, length);
}

uint16_t FaultyDos::Delete(std::string_view path) {
  if (Rule* r = Match(DosOp::Delete, path)) return r->error_;
  return inner_.Delete(path);
}

uint16_t FaultyDos::Rename(std::string_view from, std::string_view to) {
  if (Rule* r = Match(DosOp::Rename, from)) return r->error_;
  return inner_.Rename(from, to);
}

uint16_t FaultyDos::Flush(int handle) {
  if (Rule* r = Match(DosOp::Flush, PathOf(handle))) return r->error_;
  return inner_.Flush(handle);
}

uint16_t FaultyDos::ReplaceFile(std::string_view temp, std::string_view target) {
  // Only ReplaceFile rules apply here: a rename that the inner Dos makes for itself does not come
  // back through this object.
  if (Rule* r = Match(DosOp::ReplaceFile, temp)) return r->error_;
  return inner_.ReplaceFile(temp, target);
}

bool FaultyDos::IsFile(std::string_view path) {
  if (Match(DosOp::IsFile, path)) return false;
  return inner_.IsFile(path);
}

bool FaultyDos::IsDirectory(std::string_view path) {
  if (Match(DosOp::IsDirectory, path)) return false;
  return inner_.IsDirectory(path);
}

bool FaultyDos::SharingInstalled() {
  // There is no path to compare, so a rule with a path never fires here.
  if (Match(DosOp::SharingInstalled, {})) return false;
  return inner_.SharingInstalled();
}

}  // namespace qb
