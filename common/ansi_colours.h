// The order of the eight dark colours. The PC's order is black, blue, green, cyan, red,
// magenta, brown, grey; ANSI's colour numbers (30-37, 40-47) swap blue and red, cyan and
// brown. The mapping swaps bits 0 and 2, so it is its own inverse: one table serves both ways.
#pragma once

#include <cstdint>

namespace qb {

inline constexpr uint8_t kAnsiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour number (0-7) of a PC colour (its low three bits).
constexpr uint8_t AnsiOfPcColour(uint8_t pc) {
  return kAnsiColourOrder[pc & 7];
}

// The PC colour (0-7) of an ANSI colour number (its low three bits).
constexpr uint8_t PcOfAnsiColour(uint8_t ansi) {
  return kAnsiColourOrder[ansi & 7];
}

}  // namespace qb
