// Small text builders shared by the door's screens. All texts are CP437 byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

// The decimal digits of `value`, without leading zeros, blanks or sign ("0" for 0). Callers
// holding wider or signed values pass their low 16 bits.
[[nodiscard]] std::string NumberText(uint16_t value);

// `text` cut to `width`, then preceded by (width - length) / 2 blanks rounded up, then filled
// with blanks to exactly `width` characters. "START" in 36 gives 16 blanks, "START", 15 blanks.
[[nodiscard]] std::string CentreText(std::string_view text, size_t width);

// `text` with blanks appended until it is at least `width` characters long.
[[nodiscard]] std::string FillTo(std::string_view text, size_t width);

// `text` with everything beyond `width` characters dropped.
[[nodiscard]] std::string CutTo(std::string_view text, size_t width);

// `text` filled with blanks to `width` and cut to `width`: exactly `width` characters.
[[nodiscard]] std::string FitText(std::string_view text, size_t width);

// Eight characters, one per bit from bit 7 down to bit 0: "X" set, "-" clear.
[[nodiscard]] std::string FlagText(uint8_t flags);

// `text` without its bytes below 20h. Used for texts that come from outside (other users'
// names) before they reach a terminal or the local screen.
[[nodiscard]] std::string WithoutControls(std::string_view text);
// A text from outside (an online user's name, a chat peer's name, window text or key) fit
// for a terminal: without its bytes below 20h and without DEL (7Fh), which terminals take
// as a control byte too. 80h-FFh are CP437 characters and stay.
[[nodiscard]] std::string Printable(std::string_view text);

}  // namespace qb
