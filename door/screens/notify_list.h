// The list of the notification selection screen: the users online on the other lines, each
// marked for paging at first, followed by the two buttons START and ABBRUCH.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/texttable.h"

namespace qb {

struct NotifyEntry {
  std::string label;   // the user's name or the button text, centred in exactly 36 characters
  uint8_t line = 0;    // a user's line; 0 for the buttons
  bool notify = true;  // a user is to be paged; always false for the buttons
  bool isUser = false;
  int16_t column = 0;  // where `label` starts, set when the list is drawn
  int16_t row = 0;
  std::string hint;  // hint row text while highlighted, centred in exactly 79 characters
};

// Entries 1 to entryCount - 2 are users, entryCount - 1 is START and entryCount is ABBRUCH.
struct NotifyList {
  static constexpr int kSlots = 28;
  static constexpr int kMaxUsers = 26;
  static constexpr size_t kLabelWidth = 36;
  static constexpr size_t kHintWidth = 79;

  std::array<NotifyEntry, kSlots> slots;
  int16_t entryCount = 0;
  int16_t cursorEntry = 0;  // the highlighted entry

  // Entry i, 1-based; i must be 1 to kSlots.
  NotifyEntry& Entry(int i) { return slots[static_cast<size_t>(i - 1)]; }
  const NotifyEntry& Entry(int i) const { return slots[static_cast<size_t>(i - 1)]; }
  [[nodiscard]] int StartEntry() const { return entryCount - 1; }
  [[nodiscard]] int AbortEntry() const { return entryCount; }
  [[nodiscard]] int UserCount() const { return entryCount >= 2 ? entryCount - 2 : 0; }
  [[nodiscard]] bool IsUserEntry(int i) const { return i >= 1 && i <= UserCount(); }
};

// One user online on another line, as the list needs it.
struct OnlineUser {
  std::string name;  // as stored; control bytes are removed when the label is built
  uint8_t line = 0;
};

// Fills `list`: every slot reset, then the first 26 of `users` (in their order, names without
// bytes below 20h, centred in 36), START (text 4) and ABBRUCH (text 5); hints are texts 6, 7
// and 8 centred in 79. The cursor is left on START.
void BuildNotifyList(NotifyList& list, std::span<const OnlineUser> users, const TextTable& texts);

// Screen position (column, row) of list position p (1 to 28): positions 1 to 14 in column 3,
// rows 6 to 19; positions 15 to 28 in column 42, rows 6 to 19.
struct ScreenPos {
  int16_t column, row;
  bool operator==(const ScreenPos&) const = default;
};
[[nodiscard]] ScreenPos NotifyPosition(int p);

// The palette element an entry is drawn in: users 5 (marked) or 6 (not marked), buttons 7;
// highlighted users 8 or 9, a highlighted button 10.
[[nodiscard]] int NotifyElement(const NotifyList& list, int entry, bool highlighted);

}  // namespace qb
