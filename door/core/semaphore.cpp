#include "door/core/semaphore.h"

#include "door/core/paths.h"

namespace qb {

bool SemaphoreExists(Dos& dos, std::string_view path) {
  return FoundCurrentFirst(dos, path);
}

SemaphoreWait WaitForSemaphore(Dos& dos, Clock& clock, std::string_view path, unsigned limitSeconds,
                               TerminationSignals* signals) {
  const auto stopped = [signals] { return signals != nullptr && signals->Received(); };
  unsigned waited = 0;
  for (;;) {
    if (!SemaphoreExists(dos, path)) return SemaphoreWait::Free;
    // Wait for the next change of the seconds value. The clock moves in ticks of about 55 ms,
    // so one tick's delay between readings sees every change without spinning; a hang-up or
    // termination signal is looked for at each tick, as the BBS expects the door gone soon.
    const uint8_t second = clock.Time().second;
    while (clock.Time().second == second) {
      if (stopped()) return SemaphoreWait::Stopped;
      clock.DelayMs(55);
    }
    ++waited;
    if (waited > limitSeconds) {
      // A stale file that cannot be deleted stays; the waiting is over all the same, and the
      // door's own DeleteSemaphore after its start-up reports the file.
      return DeleteSemaphore(dos, path) == SemaphoreDelete::LeftBehind ? SemaphoreWait::LeftBehind
                                                                       : SemaphoreWait::Free;
    }
  }
}

SemaphoreCreate CreateSemaphore(Dos& dos, std::string_view path) {
  // Two tries: a file that its holder deletes between the create and the test below is no
  // semaphore any more, and the second create takes it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DosResult c = dos.CreateNew(path);
    if (c.ok()) {
      // An empty file needs no flushing: a failed close still leaves it in place.
      (void)dos.Close(c.value);
      return SemaphoreCreate::Created;
    }
    if (c.error != kDosFileExists) return SemaphoreCreate::Failed;
    // Only a regular file is a semaphore that its holder will delete; anything else of the
    // name (a directory) would be waited for in vain.
    if (dos.IsFile(path)) return SemaphoreCreate::Taken;
  }
  return SemaphoreCreate::Failed;
}

bool AcquireSemaphore(Dos& dos, Clock& clock, std::string_view path, unsigned limitSeconds,
                      TerminationSignals* signals) {
  for (;;) {
    const SemaphoreWait w = WaitForSemaphore(dos, clock, path, limitSeconds, signals);
    if (w == SemaphoreWait::Stopped) return false;
    if (w == SemaphoreWait::LeftBehind) return true;
    if (CreateSemaphore(dos, path) != SemaphoreCreate::Taken) return true;
  }
}

SemaphoreDelete DeleteSemaphore(Dos& dos, std::string_view path) {
  if (!SemaphoreExists(dos, path)) return SemaphoreDelete::Gone;
  const uint16_t error = dos.Delete(path);
  return error != kDosOk && error != kDosFileNotFound ? SemaphoreDelete::LeftBehind
                                                      : SemaphoreDelete::Gone;
}

}  // namespace qb
