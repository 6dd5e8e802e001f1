// The ordered record lists both programs keep (palette, text table, languages).
#pragma once

#include <cstddef>
#include <vector>

#include "common/result.h"

namespace qb {

// An ordered list of records in insertion order that may not exist yet; positions count from
// kFirst (0 or 1). Operations that can fail return a FailureFlag (true on failure); on a list that
// does not exist, or at a position below kFirst or past the last entry, they refuse and nothing is
// copied or changed.
template <typename Entry, int kFirst>
class RecordList {
 public:
  // Number of entries; -1 when the list does not exist.
  [[nodiscard]] int Count() const { return exists_ ? static_cast<int>(entries_.size()) : -1; }
  [[nodiscard]] bool Exists() const { return exists_; }
  // Creates the list empty (an existing list is emptied).
  void Create() {
    exists_ = true;
    entries_.clear();
  }
  void Clear() { entries_.clear(); }
  [[nodiscard]] FailureFlag Get(int pos, Entry& out) const {
    if (!Valid(pos)) return true;
    out = entries_[Index(pos)];
    return false;
  }
  [[nodiscard]] FailureFlag Put(int pos, const Entry& e) {
    if (!Valid(pos)) return true;
    entries_[Index(pos)] = e;
    return false;
  }
  [[nodiscard]] FailureFlag Append(const Entry& e) {
    if (!exists_) return true;
    entries_.push_back(e);
    return false;
  }
  // Creates the list holding `entries` in their order. True on failure.
  [[nodiscard]] FailureFlag Assign(const std::vector<Entry>& entries) {
    Create();
    for (const Entry& e : entries) {
      if (Append(e)) return true;
    }
    return false;
  }

 protected:
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  [[nodiscard]] bool Valid(int pos) const {
    return exists_ && pos >= kFirst && pos - kFirst < Count();
  }
  [[nodiscard]] static size_t Index(int pos) { return static_cast<size_t>(pos - kFirst); }

  bool exists_ = false;
  std::vector<Entry> entries_;
};

}  // namespace qb
