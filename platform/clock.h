// The PC clock: BIOS ticks since local midnight at 1193180/65536 Hz (about 18.2 a second),
// the DOS time of day derived from the tick count (hundredths change in steps of 5 or 6),
// the date with day of week, and every wait of the programs.
//
// Real back end: RealClock (platform/dos). Tests use FakeClock, which only moves when told to
// or when a wait asks it to, so that no test sleeps.
#pragma once

#include <cstdint>
#include <span>

namespace qb {

struct DosDate {
  uint16_t year;      // e.g. 2026
  uint8_t month;      // 1-12
  uint8_t day;        // 1-31
  uint8_t dayOfWeek;  // 0 Sunday .. 6 Saturday
};

struct DosTime {
  uint8_t hour, minute, second, hundredths;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // BIOS tick count since local midnight.
  virtual uint32_t Ticks() = 0;
  virtual DosDate Date() = 0;
  // The time of day as DOS derives it from Ticks().
  virtual DosTime Time() = 0;
  // Milliseconds on a monotonic scale (for deadlines of the program's own waits).
  virtual uint64_t MonotonicMs() = 0;
  // Waits `ms` milliseconds.
  virtual void DelayMs(uint32_t ms) = 0;
  // Waits until one of `fds` is readable (POLLIN, POLLHUP or POLLERR), or `ms` have passed.
  // Negative descriptors are skipped. A fake clock advances by `ms` and returns.
  virtual void WaitReadable(std::span<const int> fds, uint32_t ms) = 0;
};

// DOS's conversion of a tick count into the time of day.
DosTime TimeFromTicks(uint32_t ticks);

}  // namespace qb
