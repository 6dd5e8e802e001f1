// Placeholders until the task object is on main: they draw nothing and keep the loop going.
#include "door/screens/screens.h"

namespace qb {

void DrawHeading(Task&, HeadingForm) {}
void DrawSelectionScreen(Task&) {}
void BuildNotifyList(Task&) {}
void DrawNotifyList(Task&) {}
void HighlightEntry(Task&) {}
void UnhighlightEntry(Task&) {}
void SelectionKeys(Task&) {}
std::string NextLocalKey(Task&) {
  return {};
}
std::string NextCallerKey(Task&) {
  return {};
}
void DrawStatusRows(Task&) {}
void ShowNotice(Task&, std::string_view, std::string_view) {}
void SendPageRequests(Task&) {}

}  // namespace qb
