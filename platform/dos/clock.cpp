// The PC clock: tick arithmetic, the host's local time, and the fake for tests.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/dos/fake_clock.h"
#include "platform/dos/real_clock.h"

namespace qb {

namespace {

constexpr uint64_t kTickHz = 1193180;  // ticks = ms * kTickHz / kTickMsUnit
constexpr uint64_t kTickMsUnit = 65536000;
constexpr uint64_t kMsPerDay = 86400000;

// The first millisecond of the day at which the tick count is `ticks`.
uint64_t MsOfTick(uint32_t ticks) {
  return (static_cast<uint64_t>(ticks) * kTickMsUnit + kTickHz - 1) / kTickHz;
}

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

DosDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  // 1 January 1970 was a Thursday (4).
  int64_t wd = (z - 719468 + 4) % 7;
  if (wd < 0) wd += 7;
  return DosDate{static_cast<uint16_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d),
                 static_cast<uint8_t>(wd)};
}

uint64_t NowMs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace

DosTime TimeFromTicks(uint32_t ticks) {
  ticks %= kTicksPerDay;
  // Hundredths since midnight: ticks * 100 * 65536 / 1193180, rounded down. One tick is
  // 5.49 hundredths, so the hundredths advance in steps of 5 or 6.
  const uint64_t h = static_cast<uint64_t>(ticks) * 6553600 / kTickHz;
  DosTime t{};
  t.hour = static_cast<uint8_t>(h / 360000);
  t.minute = static_cast<uint8_t>(h / 6000 % 60);
  t.second = static_cast<uint8_t>(h / 100 % 60);
  t.hundredths = static_cast<uint8_t>(h % 100);
  return t;
}

uint32_t TicksFromMs(uint64_t msOfDay) {
  const uint64_t t = msOfDay % kMsPerDay * kTickHz / kTickMsUnit;
  return t >= kTicksPerDay ? kTicksPerDay - 1 : static_cast<uint32_t>(t);
}

// ---- RealClock ----

uint32_t RealClock::Ticks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  const uint64_t ms = static_cast<uint64_t>((lt.tm_hour * 60 + lt.tm_min) * 60 + lt.tm_sec) * 1000 +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  return TicksFromMs(ms);
}

DosDate RealClock::Date() {
  time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  return DosDate{static_cast<uint16_t>(lt.tm_year + 1900), static_cast<uint8_t>(lt.tm_mon + 1),
                 static_cast<uint8_t>(lt.tm_mday), static_cast<uint8_t>(lt.tm_wday)};
}

DosTime RealClock::Time() {
  return TimeFromTicks(Ticks());
}

uint64_t RealClock::MonotonicMs() {
  return NowMs(CLOCK_MONOTONIC);
}

void RealClock::DelayMs(uint32_t ms) {
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += ms / 1000;
  end.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
  if (end.tv_nsec >= 1000000000) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
}

void RealClock::WaitReadable(std::span<const int> fds, uint32_t ms) {
  std::vector<pollfd> p;
  p.reserve(fds.size());
  for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});  // poll skips negative descriptors
  const uint64_t end = MonotonicMs() + ms;
  for (;;) {
    const uint64_t now = MonotonicMs();
    const int left = now >= end ? 0 : static_cast<int>(std::min<uint64_t>(end - now, INT32_MAX));
    const int r = poll(p.data(), p.size(), left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (r == 0) return;
    bool ready = false;
    for (auto& e : p) {
      if (e.revents & (POLLIN | POLLHUP | POLLERR)) ready = true;
      if (e.revents & POLLNVAL) e.fd = -1;
      e.revents = 0;
    }
    if (ready || left == 0) return;
  }
}

// ---- FakeClock ----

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
  Wait({}, ms);
}

void FakeClock::WaitReadable(std::span<const int> fds, uint32_t ms) {
  Wait(fds, ms);
}

void FakeClock::Wait(std::span<const int> fds, uint32_t ms) {
  waitedMs_ += ms;
  ++waits_;
  auto readable = [&] {
    std::vector<pollfd> p;
    for (int fd : fds)
      if (fd >= 0) p.push_back(pollfd{fd, POLLIN, 0});
    if (p.empty() || poll(p.data(), p.size(), 0) <= 0) return false;
    for (const auto& e : p)
      if (e.revents & (POLLIN | POLLHUP | POLLERR)) return true;
    return false;
  };
  if (readable()) return;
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
    if (readable()) return;
    if (monotonicMs_ < sliceEnd) Advance(sliceEnd - monotonicMs_);
  } while (monotonicMs_ < end);
}

}  // namespace qb
