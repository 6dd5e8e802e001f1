#include "door/core/log.h"

#include <array>

#include "door/core/paths.h"
#include "platform/dos_read.h"

namespace qb {
namespace {

[[nodiscard]] std::string Two(unsigned v) {
  v %= 100;
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

constexpr int32_t kBlock = 255;

}  // namespace

std::string LogDate(const DosDate& d) {
  return Two(d.day) + "/" + Two(d.month) + "/" + Two(d.year);
}

std::string LogTime(const DosTime& t) {
  return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

std::string LogCreatedLine(const DosDate& d, const DosTime& t) {
  std::string day = d.dayOfWeek < kDayNames.size() ? kDayNames[d.dayOfWeek] : "";
  return "Created at: " + day + "," + LogDate(d) + "  " + LogTime(t) + "\r\n";
}

std::string LogLine(char marker, const DosDate& d, const DosTime& t, std::string_view text) {
  std::string line(1, marker);
  line += ' ';
  line += LogDate(d);
  line += ' ';
  line += LogTime(t);
  line += ' ';
  line += text;
  line += "\r\n";
  return line;
}

void DoorLog::SetLogPath(std::string_view path) {
  LogPath = Cut79(std::string(path));
}

void DoorLog::WriteLog(std::string_view text, char marker) {
  if (LogPath.empty()) {
    LogBroken = true;
    return;
  }
  if (!FoundCurrentFirst(dos_, LogPath)) {
    // Another line that has just created the log keeps its lines: only a log still missing
    // is made (and gets the first line).
    DosResult c = dos_.CreateNew(LogPath);
    if (c.error == kDosFileExists) {
      // made meanwhile: append to it
    } else if (!c.ok()) {
      LogBroken = true;
    } else {
      std::string first = LogCreatedLine(clock_.Date(), clock_.Time());
      DosResult w = dos_.Write(c.value, first.data(), static_cast<uint32_t>(first.size()));
      if (!w.ok() || w.value != static_cast<int32_t>(first.size())) LogBroken = true;
      if (dos_.Close(c.value) != kDosOk) LogBroken = true;
    }
  }
  if (LogBroken) return;
  DosResult o = dos_.Open(LogPath, kOpenDefault);
  if (!o.ok()) {
    LogBroken = true;
    return;
  }
  if (!dos_.Seek(o.value, 0, SeekFrom::End).ok()) LogBroken = true;
  if (!LogBroken) {
    std::string line = LogLine(marker, clock_.Date(), clock_.Time(), text);
    DosResult w = dos_.Write(o.value, line.data(), static_cast<uint32_t>(line.size()));
    if (!w.ok() || w.value != static_cast<int32_t>(line.size())) LogBroken = true;
  }
  if (dos_.Close(o.value) != kDosOk) LogBroken = true;
}

void DoorLog::TruncateLog(int16_t limitKb) {
  if (LogPath.empty()) return;
  DosResult o = dos_.Open(LogPath, kOpenDefault);
  if (!o.ok()) return;
  const int h = o.value;
  // Shortening reports nothing and leaves the log usable when it fails: a failed close (or
  // the failed cut below) is deliberately ignored, the next WriteLog finds out for itself.
  auto finish = [&] { (void)dos_.Close(h); };

  DosResult end = dos_.Seek(h, 0, SeekFrom::End);
  if (!end.ok()) return finish();
  const int32_t excess = end.value - static_cast<int32_t>(limitKb) * 1024;
  if (excess <= 0) return finish();

  // Find the cut: the first 255-byte block that takes the read position past the excess,
  // walked back to the line break nearest its end.
  std::array<uint8_t, kBlock> block{};
  if (!dos_.Seek(h, 0, SeekFrom::Start).ok()) return finish();
  int32_t pos = 0;
  int32_t cut = 0;
  for (;;) {
    // A block shorter than 255 bytes is the end of the file: ReadFully keeps reading after a
    // short read until the block is full or a read returns 0 bytes.
    DosResult r = ReadFully(dos_, h, block.data(), kBlock);
    if (!r.ok()) return finish();
    const int32_t n = r.value;
    pos += n;
    if (pos > excess) {
      const int32_t blockStart = pos - n;
      cut = blockStart + 2;  // block byte 3 when no line break is found
      // Block bytes are numbered 1..n; test the pairs (k - 1, k) for k = n - 1 down to 3.
      for (int32_t k = n - 1; k >= 3; --k) {
        if (block[static_cast<size_t>(k - 2)] == '\r' &&
            block[static_cast<size_t>(k - 1)] == '\n') {
          cut = blockStart + k;
          break;
        }
      }
      break;
    }
    if (n < kBlock) {
      cut = pos;
      break;
    }
  }

  // Move the rest to the front and cut the file behind it.
  int32_t readPos = cut;
  int32_t writePos = 0;
  for (;;) {
    if (!dos_.Seek(h, readPos, SeekFrom::Start).ok()) return finish();
    DosResult r = ReadFully(dos_, h, block.data(), kBlock);
    if (!r.ok()) return finish();
    const int32_t m = r.value;
    if (!dos_.Seek(h, writePos, SeekFrom::Start).ok()) return finish();
    if (m > 0) {
      DosResult w = dos_.Write(h, block.data(), static_cast<uint32_t>(m));
      if (!w.ok() || w.value != m) return finish();
    }
    readPos += m;
    writePos += m;
    if (m < kBlock) {
      (void)dos_.Write(h, block.data(), 0);  // a write of 0 bytes cuts the file here
      break;
    }
  }
  finish();
}

}  // namespace qb
