/*
 * Cuts, pads, formats and filters byte strings for the screens; every function returns a new
 * string and keeps no state.
 */
#include "door/screens/text.h"

namespace qb {

std::string NumberText(uint16_t value) {
  return std::to_string(value);
}

std::string CentreText(std::string_view text, size_t width) {
  std::string_view cut = text.substr(0, width);
  // An odd number of blanks puts the extra one in front: "ABC" in 10 leaves 7, so 4 lead and 3
  // follow.
  size_t lead = (width - cut.size() + 1) / 2;
  std::string out(lead, ' ');
  out += cut;
  out.resize(width, ' ');
  return out;
}

std::string FillTo(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

std::string CutTo(std::string_view text, size_t width) {
  return std::string(text.substr(0, width));
}

std::string FitText(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string FlagText(uint8_t flags) {
  std::string out;
  for (int bit = 7; bit >= 0; --bit) out += (flags >> bit) & 1 ? 'X' : '-';
  return out;
}

std::string WithoutControls(std::string_view text) {
  std::string out;
  // Compared as unsigned, because with a signed char the bytes 80h-FFh would be negative and be
  // dropped.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

}  // namespace qb
