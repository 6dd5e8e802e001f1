// RealClock: the host's local time and monotonic clock, waits by clock_nanosleep and poll.
#include "platform/linux/real_clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace qb {

namespace {

[[nodiscard]] uint64_t NowMs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace

uint32_t RealClock::Ticks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  // Wall-clock fields, not elapsed time, give the milliseconds since local midnight: 01:00:00.5
  // gives 3600500.
  const uint64_t ms = static_cast<uint64_t>((lt.tm_hour * 60 + lt.tm_min) * 60 + lt.tm_sec) * 1000 +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  return TicksFromMs(ms);
}

DosDate RealClock::Date() {
  time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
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
  // The carry keeps tv_nsec below one second, as clock_nanosleep demands: 0.7 s plus 1500 ms
  // leaves 1200000000 ns here, which becomes one more second and 200000000 ns.
  if (end.tv_nsec >= 1000000000) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000;
  }
  // The deadline is absolute, so a restart after a signal does not lengthen the delay; the error
  // is the return value, not errno.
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
    // The clamp keeps a wait above INT32_MAX ms from turning negative, which poll takes as no time
    // limit.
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
      // poll reports a closed descriptor at once, so leaving it in would spin this loop until the
      // deadline.
      if (e.revents & POLLNVAL) e.fd = -1;
      e.revents = 0;
    }
    if (ready || left == 0) return;
  }
}

int RealClock::WaitEvents(std::span<pollfd> fds, uint32_t ms) {
  const uint64_t end = MonotonicMs() + ms;
  for (;;) {
    const uint64_t now = MonotonicMs();
    const int left = now >= end ? 0 : static_cast<int>(std::min<uint64_t>(end - now, INT32_MAX));
    const int r = poll(fds.data(), fds.size(), left);
    if (r >= 0) return r;
    if (errno != EINTR) {
      // Old revents must not pass for fresh results when the call returns 0.
      for (auto& e : fds) e.revents = 0;
      return 0;
    }
  }
}

}  // namespace qb
