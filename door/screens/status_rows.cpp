#include "door/screens/status_rows.h"

#include "door/screens/text.h"

namespace qb {

namespace {

constexpr size_t kRowWidth = 79;
constexpr size_t kRow24Offset = 23 * 160;
constexpr size_t kRow25Offset = 24 * 160;
constexpr std::string_view kWantsChat = "(Wants Chat)";

[[nodiscard]] StatusRowTexts PageOne(const CallerStatus& s) {
  StatusRowTexts t;
  if (s.lineNumber == 0) {
    t.row24 = std::string(70, ' ') + "(LOCAL)  ";
    t.row25 = std::string(70, ' ') + "(F9)=Help";
    return t;
  }
  std::string left =
      s.callerName + "  of  " + s.callerCity + "  at  " + NumberText(s.connectSpeed) + " BPS";
  std::string right = "(Node " + NumberText(static_cast<uint16_t>(s.lineNumber)) + ") ";
  while (left.size() + right.size() < kRowWidth) left += ' ';
  t.row24 = left + right;

  std::string level = NumberText(s.securityLevel);
  if (level.size() < 5) level.insert(0, 5 - level.size(), ' ');
  std::string r = "Security: " + level + "  Time: " + NumberText(s.minutesLeft) + " mins    ";
  do r += ' ';
  while (r.size() < 42);
  bool ansi = (s.ansiFlags & 0x08) != 0, avatar = (s.avatarFlags & 0x02) != 0;
  r += ansi && avatar ? "(ANSI)(AVT)"
       : ansi         ? "(ANSI)     "
       : avatar       ? "      (AVT)"
                      : "           ";
  if (s.wantsChat == 1) r += "    (Wants Chat)";
  do r += ' ';
  while (r.size() + 9 < kRowWidth);
  t.row25 = r + "(F9)=Help";
  return t;
}

[[nodiscard]] StatusRowTexts PageTwo(const CallerStatus& s) {
  if (s.lineNumber == 0) return {std::string(kRowWidth, ' '), std::string(kRowWidth, ' ')};
  std::string r24 = FillTo("Voice#: " + s.voicePhone, 28);
  r24 = FillTo(r24 + "Last call: " + s.lastCallTime + " on " + s.lastCallDate, 58);
  r24 = FitText(r24 + "First call: " + s.firstCallDate, kRowWidth);
  std::string r25 = FillTo("Data #: " + s.dataPhone, 25);
  r25 = FillTo(r25 + "Times called: " + NumberText(s.timesCalled), 59);
  r25 += "Birthdate: " + s.birthDate;
  return {r24, r25};
}

[[nodiscard]] StatusRowTexts PageThree(const CallerStatus& s) {
  if (s.lineNumber == 0) return {std::string(kRowWidth, ' '), std::string(kRowWidth, ' ')};
  std::string r24 =
      FillTo("Uploads: " + NumberText(s.uploadKB) + "k (" + NumberText(s.uploadCount) + ")", 24);
  r24 = FillTo(
      r24 + "Downloads: " + NumberText(s.downloadKB) + "k (" + NumberText(s.downloadCount) + ")",
      kRowWidth);
  std::string r25 = "Flags: (A):" + FlagText(s.flagSets[0]) + "  (B):" + FlagText(s.flagSets[1]) +
                    "  (C):" + FlagText(s.flagSets[2]) + "  (D):" + FlagText(s.flagSets[3]);
  return {r24, FillTo(r25, kRowWidth)};
}

void PutRow(uint8_t* mem, std::string_view text, uint8_t attr, size_t hiFrom, size_t hiCount,
            uint8_t hiAttr) {
  for (size_t n = 0; n < 80; ++n) {
    mem[n * 2] = n < text.size() ? static_cast<uint8_t>(text[n]) : ' ';
    uint8_t a = n < 79 ? attr : 0;
    if (n >= hiFrom && n < hiFrom + hiCount) a = hiAttr;
    mem[n * 2 + 1] = a;
  }
}

}  // namespace

StatusRowTexts BuildStatusRows(uint8_t page, const CallerStatus& s) {
  switch (page) {
    case 1:
      return PageOne(s);
    case 2:
      return PageTwo(s);
    case 3:
      return PageThree(s);
    case 4:
    case 5:
    case 7:
      return {std::string(kRowWidth, ' '), std::string(kRowWidth, ' ')};
    case 6:
      return {s.lineNumber == 0 ? std::string(kRowWidth, ' ') : FitText(s.commentText, kRowWidth),
              std::string(kRowWidth, ' ')};
    case 9:
      return {FitText(s.helpText10, kRowWidth), FitText(s.helpText11, kRowWidth)};
    default:
      return {};
  }
}

uint8_t StatusAttr(uint8_t fore, uint8_t back) {
  return static_cast<uint8_t>(fore | (back << 4));
}

uint8_t HighlightAttr(uint8_t fore, uint8_t back) {
  return static_cast<uint8_t>(fore | (back << 4) | 0x80);
}

void PutStatusRows(CellScreen& screen, std::string_view row24, std::string_view row25,
                   uint8_t statusAttr, uint8_t highlightAttr) {
  uint8_t* mem = screen.Memory();
  PutRow(mem + kRow24Offset, row24, statusAttr, 80, 0, 0);
  size_t p = row25.find(kWantsChat);
  PutRow(mem + kRow25Offset, row25, statusAttr, p == std::string_view::npos ? 80 : p,
         kWantsChat.size(), highlightAttr);
  screen.Touch();
}

}  // namespace qb
