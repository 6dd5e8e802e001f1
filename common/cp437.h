// Code page 437. Texts inside the programs are CP437 byte strings; the German texts are
// written in the sources in UTF-8 and converted with the _cp literal. Conversion to UTF-8
// happens only where a Linux terminal shows a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

// The Unicode code point of the glyph the PC shows for a CP437 byte (00h-1Fh and 7Fh as
// their graphic glyphs, 00h as a blank).
[[nodiscard]] char32_t Cp437Glyph(uint8_t b);

// UTF-8 of one glyph / of a whole CP437 text (every byte shown as its glyph, except that
// ToUtf8 keeps CR, LF, TAB as themselves when keepControls is set).
[[nodiscard]] std::string GlyphUtf8(uint8_t b);
// Appends the UTF-8 form of `c` (below U+10000) to `out`.
void AppendUtf8(std::string& out, char32_t c);
[[nodiscard]] std::string ToUtf8(std::string_view cp437, bool keepControls = false);

// CP437 bytes of a UTF-8 text. ASCII (controls included) passes unchanged; a character
// without a CP437 form becomes '?'.
[[nodiscard]] std::string FromUtf8(std::string_view utf8);

// "Prüfe..."_cp: the CP437 bytes of a UTF-8 literal.
inline std::string operator""_cp(const char* s, size_t n) {
  return FromUtf8(std::string_view(s, n));
}

}  // namespace qb
