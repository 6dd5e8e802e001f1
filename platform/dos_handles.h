// The handle numbers of a Dos back end: small integers from 5 on (DOS's first free handle
// after the five standard ones), the lowest free number reused.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qb {

template <class T>
class DosHandles {
 public:
  static constexpr int kFirst = 5;

  // The entry of an open handle, or null. Valid until the next Insert.
  T* Find(int handle) {
    const int i = handle - kFirst;
    if (i < 0 || i >= static_cast<int>(slots_.size()) || !slots_[i]) return nullptr;
    return &*slots_[i];
  }
  // Stores `entry` under the lowest free handle and returns that handle.
  int Insert(T entry) {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) {
        slots_[i] = std::move(entry);
        return static_cast<int>(i) + kFirst;
      }
    slots_.push_back(std::move(entry));
    return static_cast<int>(slots_.size()) - 1 + kFirst;
  }
  // Frees an open handle (Find(handle) must be non-null).
  void Erase(int handle) { slots_[handle - kFirst].reset(); }
  int Count() const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.has_value(); }));
  }
  // Calls f(entry) for every open handle.
  template <class F>
  void ForEach(F f) {
    for (auto& s : slots_)
      if (s) f(*s);
  }
  template <class F>
  void ForEach(F f) const {
    for (const auto& s : slots_)
      if (s) f(*s);
  }

 private:
  std::vector<std::optional<T>> slots_;
};

}  // namespace qb
