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
      // A stale file that cannot be deleted stays; the waiting is over all the same, and the
      // door's own DeleteSemaphore after its start-up reports the file.
      (void)DeleteSemaphore(dos, path);
      return;
    }
  }
}

void CreateSemaphore(Dos& dos, std::string_view path) {
  if (SemaphoreExists(dos, path)) return;
  DosResult c = dos.Create(path);
  // An empty file needs no flushing: a failed close still leaves it in place.
  if (c.ok()) (void)dos.Close(c.value);
}

SemaphoreDelete DeleteSemaphore(Dos& dos, std::string_view path) {
  if (!SemaphoreExists(dos, path)) return SemaphoreDelete::Gone;
  const uint16_t error = dos.Delete(path);
  return error != kDosOk && error != kDosFileNotFound ? SemaphoreDelete::LeftBehind
                                                      : SemaphoreDelete::Gone;
}

}  // namespace qb
