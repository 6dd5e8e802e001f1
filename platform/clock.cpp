// The PC clock's tick and calendar arithmetic, shared by every clock.
#include "platform/clock.h"

#include <cstdint>

namespace qb {

namespace {
constexpr uint64_t kTickMsUnit = 65536000;  // ticks = ms * kTickHz / kTickMsUnit
}  // namespace

uint64_t MsOfTick(uint32_t ticks) {
  return (static_cast<uint64_t>(ticks) * kTickMsUnit + kTickHz - 1) / kTickHz;
}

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

}  // namespace qb
