// RealClock: the PC clock from the host's local time.
//
// Ticks() counts since local midnight at 1193180/65536 Hz (about 18.2065 a second), from
// 0 to 1573039 (the BIOS's 1800B0h ticks a day; the last fraction of a second of a day stays
// at the last tick). Time() is TimeFromTicks(Ticks()), so its hundredths advance in steps of
// 5 or 6 as DOS's do. Date() is the local date with the day of the week. DelayMs sleeps,
// WaitReadable polls; both resume after signals with the time that is left.
#pragma once

#include "platform/clock.h"

namespace qb {

class RealClock : public Clock {
 public:
  [[nodiscard]] uint32_t Ticks() override;
  [[nodiscard]] DosDate Date() override;
  [[nodiscard]] DosTime Time() override;
  [[nodiscard]] uint64_t MonotonicMs() override;
  void DelayMs(uint32_t ms) override;
  // Returns when one of `fds` reports POLLIN, POLLHUP or POLLERR, or after `ms`. A
  // descriptor that is not open (POLLNVAL) is left out of the rest of the wait.
  void WaitReadable(std::span<const int> fds, uint32_t ms) override;
  // poll, resumed after signals with the time that is left.
  [[nodiscard]] int WaitEvents(std::span<pollfd> fds, uint32_t ms) override;
};

}  // namespace qb
