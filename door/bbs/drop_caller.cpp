/*
 * Builds the description of a caller from a drop file's bytes. ParseDropCaller splits the text
 * with DropFileLines and takes its lines by the kind of file; for DOOR32.SYS most values come from
 * ParseDoor32Sys. A needed value that is missing or unusable rejects the whole caller, while an
 * unreadable speed becomes 0. ReadDropFileBytes supplies the bytes and parses nothing.
 */
#include "door/bbs/drop_caller.h"

#include <array>
#include <utility>

#include "common/dos_paths.h"
#include "door/bbs/drop_file_text.h"

namespace qb {

namespace {

constexpr size_t kLongestLine = 255;
constexpr size_t kNameLength = 35;

[[nodiscard]] std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits with blanks around them; nullopt for anything else. Values beyond `most`
// give `most` when `clamp`, else nullopt.
[[nodiscard]] std::optional<uint32_t> Decimal(std::string_view text, uint32_t most, bool clamp) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // v stops growing once it passes most, which prevents overflow, yet the remaining characters
    // are still checked. With most 65535, "115200" stops at 115200 and gives 65535 when clamping,
    // else nullopt.
    if (v <= most) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > most) {
    if (!clamp) return std::nullopt;
    v = most;
  }
  return static_cast<uint32_t>(v);
}

[[nodiscard]] std::string Name(std::string_view s) {
  std::string name(Trimmed(s));
  if (name.size() > kNameLength) name.resize(kNameLength);
  return name;
}

}  // namespace

std::vector<std::string> DropFileLines(std::span<const uint8_t> bytes) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // characters since the last line end
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = bytes[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next line.
      current.clear();
      open = false;
      continue;
    }
    open = true;
    if (current.size() < kLongestLine) current.push_back(static_cast<char>(c));
  }
  if (open) lines.push_back(std::move(current));
  return lines;
}

std::optional<DropCaller> ParseDropCaller(DropFileKind kind, std::span<const uint8_t> bytes) {
  const std::vector<std::string> lines = DropFileLines(bytes);
  auto line = [&](size_t n) -> std::string_view {
    return n <= lines.size() ? std::string_view(lines[n - 1]) : std::string_view();
  };
  DropCaller c;
  std::optional<uint32_t> minutes;
  if (kind == DropFileKind::Door32Sys) {
    if (lines.size() < 10) return std::nullopt;
    // Only values is used: a bad handle or node does not reject the caller here.
    const Door32Sys v = ParseDoor32Sys(bytes).values;
    c.speed = static_cast<uint16_t>(Decimal(line(3), 65535, true).value_or(0));
    c.name = Name(v.alias);
    if (c.name.empty()) c.name = Name(v.realName);
    if (v.minutesLeft && *v.minutesLeft >= 0 && *v.minutesLeft <= 65535)
      minutes = static_cast<uint32_t>(*v.minutesLeft);
    if (!v.emulation) return std::nullopt;
    c.emulation = *v.emulation;
  } else {
    if (lines.size() < 20) return std::nullopt;
    c.speed = static_cast<uint16_t>(Decimal(line(2), 65535, true).value_or(0));
    c.name = Name(line(10));
    minutes = Decimal(line(19), 65535, false);
    const std::string_view mode = Trimmed(line(20));
    // Setting bit 20h turns G (47h) into g (67h), so the mode matches in either case.
    const bool graphics = mode.size() == 2 && (mode[0] | 0x20) == 'g' && (mode[1] | 0x20) == 'r';
    c.emulation = graphics ? TerminalMode::Ansi : TerminalMode::Plain;
  }
  // Both branches leave minutes empty unless it is at most 65535, so the cast below loses nothing.
  if (c.name.empty() || !minutes) return std::nullopt;
  c.minutesLeft = static_cast<uint16_t>(*minutes);
  return c;
}

bool ReadDropFileBytes(Dos& dos, std::string_view path, std::vector<uint8_t>& out) {
  DropFileText read = ReadDropFileText(dos, path);
  // The bytes are handed over even on failure, so out then holds what was read before it.
  out = std::move(read.bytes);
  return !read.opened || read.readFailed || read.closeFailed;
}

}  // namespace qb
