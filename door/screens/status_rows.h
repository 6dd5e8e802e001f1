// The SysOp status rows 24 and 25 of the local screen: the caller's details spread over the
// pages F1 to F7 and a help page on F9. The rows are written straight into screen memory
// (offsets 3680 and 3840), bypassing the cursor and the current attribute, and are never sent
// to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "common/cellscreen.h"

namespace qb {

// What the pages show, taken from the caller's exit-information record and the door's state.
struct CallerStatus {
  int16_t lineNumber = 0;  // 0: local operation
  std::string callerName, callerCity;
  uint16_t connectSpeed = 0, securityLevel = 0, minutesLeft = 0, timesCalled = 0;
  uint16_t uploadCount = 0, downloadCount = 0, uploadKB = 0, downloadKB = 0;
  uint8_t ansiFlags = 0, avatarFlags = 0, wantsChat = 0;
  std::string voicePhone, dataPhone, lastCallTime, lastCallDate, firstCallDate, birthDate;
  std::string commentText;
  uint8_t flagSets[4] = {0, 0, 0, 0};  // A to D
  std::string helpText10, helpText11;  // texts 10 and 11 of the text table
};

struct StatusRowTexts {
  std::string row24, row25;
  bool operator==(const StatusRowTexts&) const = default;
};

// The two texts of status page `page` (1 to 7, 9; any other page gives two empty texts).
// The rows are 79 characters or shorter; anything beyond column 80 is cut when they are put.
[[nodiscard]] StatusRowTexts BuildStatusRows(uint8_t page, const CallerStatus& status);

// The status attribute (fore | back * 16) and the blinking highlight attribute
// (fore | back * 16 | 80h) from the BBS's status colours, kept to 8 bits.
[[nodiscard]] uint8_t StatusAttr(uint8_t fore, uint8_t back);
[[nodiscard]] uint8_t HighlightAttr(uint8_t fore, uint8_t back);

// Writes the texts into screen memory: cells 1 to 79 in `statusAttr`, cell 80 black on black,
// blanks beyond a text's end; on row 25 the 12 cells of the first "(Wants Chat)" take
// `highlightAttr`. Nothing else of the screen (cursor, current attribute) changes.
void PutStatusRows(CellScreen& screen, std::string_view row24, std::string_view row25,
                   uint8_t statusAttr, uint8_t highlightAttr);

}  // namespace qb
