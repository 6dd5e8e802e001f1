// Placeholders until the screens are built: they draw nothing and keep the loop going.
#include "door/screens/screens.h"

namespace qb {

void DrawSelectionScreen(Task&) {}
void BuildNotifyList(Task&) {}
void DrawNotifyList(Task&) {}
void HighlightEntry(Task&) {}
void SelectionKeys(Task&) {}
void DrawStatusRows(Task&) {}
void ShowNotice(Task&, std::string_view, std::string_view) {}
void SendPageRequests(Task&) {}

}  // namespace qb
