#include "door/bbs/door_sys.h"

#include <array>
#include <vector>

#include "common/dos_paths.h"
#include "door/bbs/drop_file_text.h"

namespace qb {

namespace {

// Line 4 as a line number: optional blanks around an optional sign and decimal digits, as a
// signed 16-bit value; -1 when it does not convert.
[[nodiscard]] int16_t LineNumberOf(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return -1;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > 32768) return -1;
  }
  if (negative) value = -value;
  if (value > 32767) return -1;
  return static_cast<int16_t>(value);
}

}  // namespace

int16_t PortNumberOf(std::string_view name) {
  if (name.size() == 5 && name.substr(0, 3) == "COM" && name[3] >= '1' && name[3] <= '8' &&
      name[4] == ':')
    return static_cast<int16_t>(name[3] - '1');
  return -1;
}

DoorSysParse ParseDoorSys(std::span<const uint8_t> bytes) {
  DoorSysParse out;
  std::array<std::string, 4> lines;
  size_t n = bytes.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x1A) {
      n = i;
      out.complete = true;
      break;
    }
  }
  size_t i = 0;
  while (out.linesEnded < 4 && i < n) {
    const uint8_t c = bytes[i++];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i < n && bytes[i] == '\n') ++i;
      ++out.linesEnded;
      continue;
    }
    std::string& line = lines[static_cast<size_t>(out.linesEnded)];
    if (line.size() < 255) line.push_back(static_cast<char>(c));
  }
  if (out.linesEnded == 4) out.complete = true;
  out.values.portName = lines[0];
  out.values.portNumber = PortNumberOf(lines[0]);
  out.values.lineNumber = LineNumberOf(lines[3]);
  return out;
}

FailureFlag ReadDoorSys(RaFiles& ra, std::string_view path, DoorSys& io) {
  ra.SetRaFileStatus(kRaStatusOk);
  io.portName.clear();
  io.lineNumber = -1;
  // A file whose first four lines are longer than the read limit is no DOOR.SYS (its lines
  // then read as missing).
  const DropFileText read = ReadDropFileText(
      ra.dos(), path, [](const std::vector<uint8_t>& t) { return ParseDoorSys(t).complete; });
  if (!read.opened) {
    ra.SetRaFileStatus(kRaStatusDoorSys);
    return true;
  }
  const bool readFailed = read.readFailed;
  bool failed = readFailed || read.closeFailed;

  const DoorSysParse parsed = ParseDoorSys(read.bytes);
  // After a read error only the lines that ended before it count (reading stopped there).
  if (!readFailed || parsed.linesEnded >= 1) {
    io.portName = parsed.values.portName;
    if (parsed.values.portNumber >= 0) io.portNumber = parsed.values.portNumber;
  }
  if (!readFailed || parsed.linesEnded >= 4) io.lineNumber = parsed.values.lineNumber;
  // The line must be one a caller can be on; anything else (also a file that ends before
  // line 4) fails the step.
  if (io.lineNumber < 1 || io.lineNumber > 255) failed = true;
  if (failed) ra.SetRaFileStatus(kRaStatusDoorSys);
  return failed;
}

}  // namespace qb
