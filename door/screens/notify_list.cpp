#include "door/screens/notify_list.h"

#include <algorithm>

#include "door/screens/text.h"

namespace qb {

void BuildNotifyList(NotifyList& list, std::span<const OnlineUser> users, const TextTable& texts) {
  for (NotifyEntry& e : list.slots) e = NotifyEntry{};
  list.entryCount = 0;
  size_t userCount = std::min<size_t>(users.size(), NotifyList::kMaxUsers);
  std::string userHint = CentreText(texts.EntryTextOf(6), NotifyList::kHintWidth);
  for (size_t i = 0; i < userCount; ++i) {
    NotifyEntry& e = list.slots[i];
    e.label = CentreText(Printable(users[i].name), NotifyList::kLabelWidth);
    e.line = users[i].line;
    e.isUser = true;
    e.hint = userHint;
    ++list.entryCount;
  }
  auto button = [&](int labelText, int hintText) {
    NotifyEntry& e = list.slots[static_cast<size_t>(list.entryCount)];
    e.label = CentreText(texts.EntryTextOf(labelText), NotifyList::kLabelWidth);
    e.notify = false;
    e.hint = CentreText(texts.EntryTextOf(hintText), NotifyList::kHintWidth);
    ++list.entryCount;
  };
  button(4, 7);
  button(5, 8);
  list.cursorEntry = static_cast<int16_t>(list.StartEntry());
}

ScreenPos NotifyPosition(int p) {
  if (p < 15) return {3, static_cast<int16_t>(p + 5)};
  return {42, static_cast<int16_t>(p - 9)};
}

int NotifyElement(const NotifyList& list, int entry, bool highlighted) {
  if (list.IsUserEntry(entry)) {
    bool marked = list.Entry(entry).notify;
    if (highlighted) return marked ? 8 : 9;
    return marked ? 5 : 6;
  }
  return highlighted ? 10 : 7;
}

}  // namespace qb
