// The PC clock: BIOS ticks since local midnight at 1193180/65536 Hz (about 18.2 a second),
// the DOS time of day derived from the tick count (hundredths change in steps of 5 or 6),
// the date with day of week, and every wait of the programs.
//
// Real back end: RealClock (platform/linux). Tests use FakeClock (platform/fake), which only moves
// when told to or when a wait asks it to, so that no test sleeps.
#pragma once

#include <poll.h>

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
  [[nodiscard]] virtual uint32_t Ticks() = 0;
  [[nodiscard]] virtual DosDate Date() = 0;
  // The time of day as DOS derives it from Ticks().
  [[nodiscard]] virtual DosTime Time() = 0;
  // Milliseconds on a monotonic scale (for deadlines of the program's own waits).
  [[nodiscard]] virtual uint64_t MonotonicMs() = 0;
  // Waits `ms` milliseconds.
  virtual void DelayMs(uint32_t ms) = 0;
  // Waits until one of `fds` is readable (POLLIN, POLLHUP or POLLERR), or `ms` have passed.
  // Negative descriptors are skipped. A fake clock advances by `ms` and returns.
  virtual void WaitReadable(std::span<const int> fds, uint32_t ms) = 0;
  // Waits as poll(2) does: until one of `fds` reports one of its `events` (or POLLHUP,
  // POLLERR, POLLNVAL), or `ms` have passed, and fills in every `revents`. Returns the number
  // of descriptors with events, 0 when the time ran out. For waits on more than readable
  // input, such as a line's room to send. A fake clock advances by `ms` unless a descriptor
  // is ready.
  [[nodiscard]] virtual int WaitEvents(std::span<pollfd> fds, uint32_t ms) = 0;
};

// ---- Tick and calendar arithmetic (pure; every clock uses it) ----

// The BIOS tick rate: 1193180/65536 ticks a second.
constexpr uint64_t kTickHz = 1193180;
constexpr uint64_t kMsPerDay = 86400000;
// Ticks a day on the PC (1800B0h); tick counts run from 0 to kTicksPerDay - 1.
constexpr uint32_t kTicksPerDay = 0x1800B0;

// DOS's conversion of a tick count into the time of day.
[[nodiscard]] DosTime TimeFromTicks(uint32_t ticks);
// The tick count at a time of day given in milliseconds since midnight (the last fraction of
// a second of a day stays at the last tick).
[[nodiscard]] uint32_t TicksFromMs(uint64_t msOfDay);
// The first millisecond of the day at which the tick count is `ticks`.
[[nodiscard]] uint64_t MsOfTick(uint32_t ticks);
// Days since 1 January 1970 of a civil date (proleptic Gregorian; month 1-12, day 1-31).
[[nodiscard]] int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
// The civil date, with its day of the week, of a day count since 1 January 1970.
[[nodiscard]] DosDate CivilFromDays(int64_t days);

}  // namespace qb
