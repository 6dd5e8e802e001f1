// The box in which the BBS's inter-node messages for this line are shown over the windows.
#include <cstddef>
#include <string>

#include "common/cp437.h"
#include "common/texttable.h"
#include "door/chat/chat.h"
#include "door/chat/chat_internal.h"
#include "door/core/main_loop.h"
#include "door/screens/output.h"
#include "door/screens/screens.h"
#include "door/screens/text.h"
#include "door/task.h"

namespace qb {

namespace {

constexpr uint16_t kPollSeconds = 10;
constexpr int kBoxLeft = 6, kBoxTop = 5, kBoxBottom = 20;
constexpr size_t kBoxInner = 66, kLineWidth = 64;
constexpr char kPromptCode = 11;  // Ctrl-K
constexpr size_t kPromptCodeLength = 5;
constexpr size_t kLongestLine = 255;

void DrawBox(Task& t) {
  SetPaletteColours(t, 25);
  const auto rule = [](std::string_view corner1, std::string_view corner2) {
    std::string s(corner1);
    for (size_t i = 0; i < kBoxInner; ++i) s += "═"_cp;
    return s + std::string(corner2);
  };
  t.output.MoveCursor(kBoxLeft, kBoxTop);
  t.output.WriteText(rule("╔"_cp, "╗"_cp));
  const std::string side = "║"_cp + std::string(kBoxInner, ' ') + "║"_cp;
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
    t.output.MoveCursor(kBoxLeft, static_cast<uint8_t>(row));
    t.output.WriteText(side);
  }
  t.output.MoveCursor(kBoxLeft, kBoxBottom);
  t.output.WriteText(rule("╚"_cp, "╝"_cp));
}

// The message's 14 lines inside the box, codes replaced, control bytes removed, each cut
// and filled to 64 characters between two blanks.
void ShowMessageLines(Task& t) {
  const NodeMessageLines& lines = t.ra.MessageLines();
  for (int r = 1; r <= kNodeMessageLineCount; ++r) {
    t.output.MoveCursor(kBoxLeft + 1, static_cast<uint8_t>(r + kBoxTop));
    SetPaletteColours(t, 26);
    const std::string text = Printable(ReplacePromptCodes(t, lines[static_cast<size_t>(r - 1)]));
    std::string row(1, ' ');
    row += FitText(text, kLineWidth);
    row += ' ';
    t.output.WriteText(row);
  }
}

[[nodiscard]] bool StartsWithCr(const std::string& key) {
  return !key.empty() && key[0] == '\r';
}

}  // namespace

std::string ReplacePromptCodes(const Task& t, std::string_view line) {
  // One pass from left to right: what a code is replaced by is never looked at again, so
  // a text that itself holds a code cannot make the pass run on.
  std::string out;
  size_t i = 0;
  while (i < line.size() && out.size() < kLongestLine) {
    if (line[i] != kPromptCode || i + 1 >= line.size() || line[i + 1] != ']') {
      out += line[i++];
      continue;
    }
    const std::string_view digits = line.substr(i + 2, 3);
    i += kPromptCodeLength;
    bool number = digits.size() == 3;
    for (char c : digits) number = number && c >= '0' && c <= '9';
    if (!number) continue;
    if (digits == "497") {
      out += t.texts.EntryTextOf(12);
    } else if (digits == "496") {
      out += t.texts.EntryTextOf(13);
    } else if (digits == "258") {
      out += t.texts.EntryTextOf(14);
    } else {
      out += digits;
    }
  }
  if (out.size() > kLongestLine) out.resize(kLongestLine);
  return out;
}

void NodeMessages(Task& t) {
  if (t.LineNumber <= 0 || t.Standalone || !ChatShown(t)) return;
  if (!t.MessageBoxShown && t.MessagePollSeconds >= kPollSeconds) {
    t.MessagePollSeconds = 0;
    if (t.ra.ReadNodeMessage(t.NodeFilesPath, t.LineNumber)) {
      t.MessageBoxShown = true;
      DrawBox(t);
      ShowMessageLines(t);
    }
  }
  if (!t.MessageBoxShown) return;
  t.MessagePollSeconds = 0;
  const std::string local = NextLocalKey(t);
  const std::string caller = NextCallerKey(t);
  if (!StartsWithCr(local) && !StartsWithCr(caller)) return;
  if (t.ra.ReadNodeMessage(t.NodeFilesPath, t.LineNumber)) {
    ShowMessageLines(t);
    return;
  }
  DrawAllFrames(t);
  DrawWindowTexts(t);
  if (t.port.RemoteActive()) t.port.PurgeInput(t.port.PortNumber());
  t.MessageBoxShown = false;
  PlaceOwnCursorNow(t);
}

}  // namespace qb
