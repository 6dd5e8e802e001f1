// FakeClock: a clock for tests that moves only when told to or when a wait asks it to; it
// never sleeps.
//
// It holds a local date and a time of day in milliseconds; Ticks() is the tick count of that
// time (TicksFromMs), Time() is TimeFromTicks(Ticks()) as on the real clock. Advance moves the
// time on (crossing midnight moves the date on, with its day of week) and MonotonicMs with it.
//
// Waits: DelayMs(ms) and WaitReadable(fds, ms) end when the clock has advanced by ms from the
// start of the wait. With a wait hook set, the wait goes in slices (SetWaitHook): before each
// slice the hook is called with the slice's length, so that a test scheduler can run the
// passes of other tasks during the wait; what those passes wait themselves counts towards
// this wait (waits inside the hook advance the clock without calling the hook again). Then
// the clock advances by whatever of the slice is left (a wait of 0 ms calls the hook once,
// with 0). Without a hook a wait just advances the clock. WaitReadable also returns early, at
// its start and after each hook call, when one of `fds` (non-negative ones) is readable;
// WaitEvents likewise when one of its descriptors reports an event.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace qb {

class FakeClock : public Clock {
 public:
  // Starts at Monday, 2 March 2026, noon (DOS time 12:00:00.05, the first tick from noon),
  // and monotonic time 0.
  FakeClock();

  // Sets the local date and time of day (month 1-12, day 1-31, hour 0-23, ...). The clock
  // then stands at the first tick whose DOS time is not before the given time, so Time()
  // gives the time set whenever DOS can show it. Monotonic time is not changed.
  void SetDateTime(int year, int month, int day, int hour, int minute, int second,
                   int hundredths = 0);
  // Moves the time on by `ms` (no hook call).
  void Advance(uint64_t ms);
  // Moves the time on to the start of tick count `ticks` of the current day (nothing when it
  // is not later than the current tick).
  void AdvanceToTicks(uint32_t ticks);

  // The hook called during every wait; sliceMs 0 makes each wait one slice. An empty hook
  // switches the slices off.
  void SetWaitHook(std::function<void(uint32_t ms)> hook, uint32_t sliceMs = 0);

  // Milliseconds since midnight.
  [[nodiscard]] uint64_t MsOfDay() const { return msOfDay_; }
  // Sum of all waits (DelayMs and WaitReadable, as asked) and their number.
  [[nodiscard]] uint64_t WaitedMs() const { return waitedMs_; }
  [[nodiscard]] int Waits() const { return waits_; }

  [[nodiscard]] uint32_t Ticks() override;
  [[nodiscard]] DosDate Date() override;
  [[nodiscard]] DosTime Time() override;
  [[nodiscard]] uint64_t MonotonicMs() override { return monotonicMs_; }
  void DelayMs(uint32_t ms) override;
  void WaitReadable(std::span<const int> fds, uint32_t ms) override;
  // Like WaitReadable, for the events asked: returns early when a descriptor is ready.
  [[nodiscard]] int WaitEvents(std::span<pollfd> fds, uint32_t ms) override;

 private:
  // The wait of all three: `ready` looks (without blocking) whether it can end.
  void Wait(uint32_t ms, const std::function<bool()>& ready);

  int64_t day_ = 0;       // days since 1 January 1970
  uint64_t msOfDay_ = 0;  // 0 .. 86399999
  uint64_t monotonicMs_ = 0;
  uint64_t waitedMs_ = 0;
  int waits_ = 0;
  std::function<void(uint32_t)> hook_;
  uint32_t sliceMs_ = 0;
  bool inHook_ = false;
};

}  // namespace qb
