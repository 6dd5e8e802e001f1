#include "door/core/semaphore.h"

#include "door/core/paths.h"

namespace qb {

bool SemaphoreExists(Dos& dos, std::string_view path) {
  return FoundCurrentFirst(dos, path);
}

void WaitForSemaphore(Dos& dos, Clock& clock, std::string_view path, unsigned limitSeconds) {
  unsigned waited = 0;
  for (;;) {
    if (!SemaphoreExists(dos, path)) return;
    // Wait for the next change of the seconds value. The clock moves in ticks of about 55 ms,
    // so one tick's delay between readings sees every change without spinning.
    const uint8_t second = clock.Time().second;
    while (clock.Time().second == second) clock.DelayMs(55);
    ++waited;
    if (waited > limitSeconds) {
      DeleteSemaphore(dos, path);
      return;
    }
  }
}

void CreateSemaphore(Dos& dos, std::string_view path) {
  if (SemaphoreExists(dos, path)) return;
  DosResult c = dos.Create(path);
  if (c.ok()) dos.Close(c.value);
}

void DeleteSemaphore(Dos& dos, std::string_view path) {
  if (SemaphoreExists(dos, path)) dos.Delete(path);
}

}  // namespace qb
