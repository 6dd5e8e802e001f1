/*
 * Turns the bytes of an eleven-line drop file into connection, node and caller values, and picks
 * which drop file a start reads. ReadDoor32Sys fetches the bytes with SplitLines as the test for
 * stopping, then ParseDoor32Sys splits them again and converts the lines. The overload taking
 * RaFiles adds the status word to the same work. FindDropFile stands apart: it looks only at names
 * and at which files exist.
 */
#include "door/bbs/door32_sys.h"

#include <array>
#include <vector>

#include "common/dos_paths.h"
#include "door/bbs/drop_file_text.h"
#include "platform/dos_path.h"

namespace qb {

namespace {

constexpr int kLines = 11;

struct Lines {
  std::array<std::string, kLines> text;
  int ended = 0;          // lines ended by a line break
  bool complete = false;  // eleven lines ended, or the text ended at 1Ah
};

// Each call scans from the start, so a CR LF split over two reads counts once as soon as the LF
// has arrived. A last line without a break keeps its text but does not raise ended.
[[nodiscard]] Lines SplitLines(std::span<const uint8_t> bytes) {
  Lines out;
  size_t n = bytes.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x1A) {
      n = i;
      out.complete = true;
      break;
    }
  }
  size_t i = 0;
  while (out.ended < kLines && i < n) {
    const uint8_t c = bytes[i++];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i < n && bytes[i] == '\n') ++i;
      ++out.ended;
      continue;
    }
    std::string& line = out.text[static_cast<size_t>(out.ended)];
    // Characters past 255 are dropped but still consumed, so the later lines keep their numbers.
    if (line.size() < 255) line.push_back(static_cast<char>(c));
  }
  if (out.ended == kLines) out.complete = true;
  return out;
}

// A decimal number with blanks around it and an optional sign; nullopt when the text is none
// or lies outside the 32-bit range.
[[nodiscard]] std::optional<int32_t> NumberOf(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so a long run of digits stops here before value can overflow its 64
    // bits.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

[[nodiscard]] std::optional<TerminalMode> EmulationOf(std::optional<int32_t> n) {
  if (!n) return std::nullopt;
  switch (*n) {
    case 0:
      return TerminalMode::Plain;
    case 1:
    case 3:
    case 4:
      return TerminalMode::Ansi;
    case 2:
      return TerminalMode::Avatar;
    default:
      return std::nullopt;
  }
}

}  // namespace

Door32SysParse ParseDoor32Sys(std::span<const uint8_t> bytes) {
  Door32SysParse out;
  const Lines lines = SplitLines(bytes);
  Door32Sys& v = out.values;
  v.realName = lines.text[5];
  v.alias = lines.text[6];
  v.minutesLeft = NumberOf(lines.text[8]);
  v.emulation = EmulationOf(NumberOf(lines.text[9]));
  const std::optional<int32_t> node = NumberOf(lines.text[10]);
  if (node && *node >= 1 && *node <= 255) v.node = static_cast<int16_t>(*node);

  const std::optional<int32_t> comm = NumberOf(lines.text[0]);
  // The range must hold before the cast to Door32Comm below. The fields above are already filled,
  // so they reach the caller even when this test fails.
  if (!comm || *comm < 0 || *comm > 2) {
    out.problem = 1;
    return out;
  }
  v.comm = static_cast<Door32Comm>(*comm);
  if (v.comm != Door32Comm::Local) {
    const std::optional<int32_t> handle = NumberOf(lines.text[1]);
    if (!handle || *handle < 0) {
      out.problem = 2;
      return out;
    }
    v.handle = *handle;
  }
  if (v.node < 0) {
    out.problem = 11;
    return out;
  }
  out.valid = true;
  return out;
}

FailureFlag ReadDoor32Sys(Dos& dos, std::string_view path, Door32Sys& out) {
  out = Door32Sys{};
  // A file whose eleven lines are longer than the read limit is no DOOR32.SYS.
  const DropFileText read = ReadDropFileText(
      dos, path, [](const std::vector<uint8_t>& t) { return SplitLines(t).complete; });
  if (!read.opened || read.readFailed || read.closeFailed) return true;
  const Door32SysParse parsed = ParseDoor32Sys(read.bytes);
  // Copied before valid is looked at, so a text that fails still hands over what could be read;
  // after a failed read out keeps its defaults.
  out = parsed.values;
  return !parsed.valid;
}

FailureFlag ReadDoor32Sys(RaFiles& ra, std::string_view path, Door32Sys& out) {
  const bool failed = ReadDoor32Sys(ra.dos(), path, out);
  ra.SetRaFileStatus(failed ? kRaStatusDoorSys : kRaStatusOk);
  return failed;
}

DropFile FindDropFile(Dos& dos, std::string_view startDirectory, std::string_view named) {
  auto in = [](std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && !IsDosSeparator(path.back())) path += '\\';
    return path + std::string(name);
  };
  auto present = [&dos](const std::string& path) { return dos.IsFile(Cut79(path)); };
  // With both files present DOOR.SYS wins here, while in a named directory DOOR32.SYS wins.
  if (named.empty()) {
    const std::string doorSys = in(startDirectory, "DOOR.SYS");
    const std::string door32 = in(startDirectory, "DOOR32.SYS");
    if (!present(doorSys) && present(door32)) return {DropFileKind::Door32Sys, door32};
    return {DropFileKind::DoorSys, doorSys};
  }
  // Tested before the name is compared, so a directory that is itself called DOOR32.SYS is
  // searched, not taken as the file.
  if (dos.IsDirectory(Cut79(named))) {
    const std::string door32 = in(named, "DOOR32.SYS");
    const std::string doorSys = in(named, "DOOR.SYS");
    if (!present(door32) && present(doorSys)) return {DropFileKind::DoorSys, doorSys};
    return {DropFileKind::Door32Sys, door32};
  }
  const bool door32 = DosNameEqual(FileNamePart(named), "DOOR32.SYS");
  return {door32 ? DropFileKind::Door32Sys : DropFileKind::DoorSys, std::string(named)};
}

}  // namespace qb
