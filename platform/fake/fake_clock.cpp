// FakeClock: the tests' clock, moved by hand or by the waits asked of it.
#include "platform/fake/fake_clock.h"

#include <poll.h>

#include <cstdint>
#include <vector>

namespace qb {

FakeClock::FakeClock() {
  SetDateTime(2026, 3, 2, 12, 0, 0, 0);
}

void FakeClock::SetDateTime(int year, int month, int day, int hour, int minute, int second,
                            int hundredths) {
  day_ = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const uint64_t h = static_cast<uint64_t>(((hour * 60 + minute) * 60 + second) * 100 + hundredths);
  // The first tick whose DOS time is h or later.
  const uint64_t t = (h * kTickHz + 6553600 - 1) / 6553600;
  msOfDay_ = t < kTicksPerDay ? MsOfTick(static_cast<uint32_t>(t)) : h * 10 % kMsPerDay;
}

void FakeClock::Advance(uint64_t ms) {
  monotonicMs_ += ms;
  msOfDay_ += ms;
  day_ += static_cast<int64_t>(msOfDay_ / kMsPerDay);
  msOfDay_ %= kMsPerDay;
}

void FakeClock::AdvanceToTicks(uint32_t ticks) {
  if (ticks >= kTicksPerDay || ticks <= Ticks()) return;
  Advance(MsOfTick(ticks) - msOfDay_);
}

void FakeClock::SetWaitHook(std::function<void(uint32_t)> hook, uint32_t sliceMs) {
  hook_ = std::move(hook);
  sliceMs_ = sliceMs;
}

uint32_t FakeClock::Ticks() {
  return TicksFromMs(msOfDay_);
}

DosDate FakeClock::Date() {
  return CivilFromDays(day_);
}

DosTime FakeClock::Time() {
  return TimeFromTicks(Ticks());
}

void FakeClock::DelayMs(uint32_t ms) {
  Wait(ms, [] { return false; });
}

void FakeClock::WaitReadable(std::span<const int> fds, uint32_t ms) {
  std::vector<pollfd> p;
  for (int fd : fds)
    if (fd >= 0) p.push_back(pollfd{fd, POLLIN, 0});
  Wait(ms, [&p] {
    if (p.empty() || poll(p.data(), p.size(), 0) <= 0) return false;
    for (const auto& e : p)
      if (e.revents & (POLLIN | POLLHUP | POLLERR)) return true;
    return false;
  });
}

int FakeClock::WaitEvents(std::span<pollfd> fds, uint32_t ms) {
  int ready = 0;
  Wait(ms, [&] {
    ready = poll(fds.data(), fds.size(), 0);
    if (ready < 0) ready = 0;
    return ready > 0;
  });
  if (ready == 0)
    for (auto& e : fds) e.revents = 0;
  return ready;
}

void FakeClock::Wait(uint32_t ms, const std::function<bool()>& ready) {
  waitedMs_ += ms;
  ++waits_;
  if (ready()) return;
  if (!hook_ || inHook_) {
    Advance(ms);
    return;
  }
  const uint64_t end = monotonicMs_ + ms;
  do {
    const uint64_t left = end - monotonicMs_;
    const uint64_t slice = sliceMs_ != 0 && sliceMs_ < left ? sliceMs_ : left;
    const uint64_t sliceEnd = monotonicMs_ + slice;
    inHook_ = true;
    hook_(static_cast<uint32_t>(slice));
    inHook_ = false;
    if (ready()) return;
    if (monotonicMs_ < sliceEnd) Advance(sliceEnd - monotonicMs_);
  } while (monotonicMs_ < end);
}

}  // namespace qb
