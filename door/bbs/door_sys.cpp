#include "door/bbs/door_sys.h"

#include <array>

#include "common/dos_paths.h"

namespace qb {

namespace {

// Reads text lines from a Dos handle: a line ends at CR LF, LF or CR; the end of the file
// ends the last line. Lines are cut to 255 characters.
class LineReader {
 public:
  LineReader(Dos& dos, int handle) : dos_(dos), handle_(handle) {}

  // The next line; an empty line once the file has ended. False on a read error.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      int c = Byte();
      if (c == kError) return false;
      if (c == kEnd) return true;
      if (c == '\n') return true;
      if (c == '\r') {
        int d = Byte();
        if (d == kError) return false;
        if (d != '\n' && d != kEnd) --pos_;  // a lone CR: the byte belongs to the next line
        return true;
      }
      if (line.size() < 255) line.push_back(static_cast<char>(c));
    }
  }

 private:
  static constexpr int kEnd = -1, kError = -2;

  int Byte() {
    if (pos_ == len_) {
      if (ended_) return kEnd;
      DosResult r = dos_.Read(handle_, buf_.data(), static_cast<uint32_t>(buf_.size()));
      if (!r.ok()) return kError;
      if (r.value == 0) {
        ended_ = true;
        return kEnd;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(r.value);
    }
    return buf_[pos_++];
  }

  Dos& dos_;
  int handle_;
  std::array<uint8_t, 512> buf_{};
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

// Line 4 as a line number: optional blanks around an optional sign and decimal digits, as a
// signed 16-bit value; -1 when it does not convert.
int16_t LineNumberOf(std::string_view text) {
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

bool ReadDoorSys(RaFiles& ra, std::string_view path, DoorSys& io) {
  ra.SetRaFileStatus(kRaStatusOk);
  io.portName.clear();
  io.lineNumber = -1;
  Dos& dos = ra.dos();
  DosResult open = dos.Open(Cut79(path), 0x00);  // read only
  if (!open.ok()) {
    ra.SetRaFileStatus(kRaStatusDoorSys);
    return true;
  }
  bool failed = false;
  LineReader reader(dos, open.value);
  std::string line;
  if (reader.Next(line)) {
    io.portName = line;
    int16_t port = PortNumberOf(line);
    if (port >= 0) io.portNumber = port;
    if (reader.Next(line) && reader.Next(line) && reader.Next(line)) {
      io.lineNumber = LineNumberOf(line);
    } else {
      failed = true;
    }
  } else {
    failed = true;
  }
  if (dos.Close(open.value) != 0) failed = true;
  // The line must be one a caller can be on; anything else (also a file that ends before
  // line 4) fails the step.
  if (io.lineNumber < 1 || io.lineNumber > 255) failed = true;
  if (failed) ra.SetRaFileStatus(kRaStatusDoorSys);
  return failed;
}

}  // namespace qb
