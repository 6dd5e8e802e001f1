// The start-up semaphore QBOTE.SEM in the program directory: an empty file that a starting
// door holds while it reads the BBS files and asks the network, so that the start-ups of
// several lines follow each other. A file left behind by a door that did not finish is given
// up after the waiting limit. File errors never stop the start-up; DeleteSemaphore reports
// a file it could not delete.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/signals.h"

namespace qb {

// Whether the semaphore exists: QBOTE.SEM (the path's file name) in the current directory,
// or else at the path.
[[nodiscard]] bool SemaphoreExists(Dos& dos, std::string_view path);

// How WaitForSemaphore ended.
enum class SemaphoreWait {
  Free,        // the semaphore is gone (deleted by its holder, or given up after the limit)
  LeftBehind,  // given up after the limit, but the stale file could not be deleted
  Stopped,     // a termination signal arrived while waiting: the file is left as it is
};

// Returns as soon as the semaphore is gone (tested once per change of the clock's seconds),
// or deletes it and returns at the (limit + 1)-th change of the seconds value. With
// `signals`, a SIGHUP or SIGTERM ends the wait within a clock tick (Stopped).
SemaphoreWait WaitForSemaphore(Dos& dos, Clock& clock, std::string_view path, unsigned limitSeconds,
                               TerminationSignals* signals = nullptr);

// What CreateSemaphore did.
enum class SemaphoreCreate {
  Created,  // the empty file is made: this door holds the semaphore
  Taken,    // a semaphore file is already there (another door created it first)
  Failed,   // it could not be made; the start-up goes on without it
};

// Creates the empty file at the path if no file of its name is there, in one step with the
// test, so that of two doors creating it at the same moment only one succeeds. An existing
// file is never emptied.
[[nodiscard]] SemaphoreCreate CreateSemaphore(Dos& dos, std::string_view path);

// Waits for the semaphore and takes it: WaitForSemaphore and CreateSemaphore, and both again
// (with a new waiting limit) as long as another door's create comes first. A stale file that
// cannot be deleted ends the waiting all the same, as it would hold up every start for good.
// False when a termination signal ended the wait: nothing was created, and another door's
// file is left to that door.
bool AcquireSemaphore(Dos& dos, Clock& clock, std::string_view path, unsigned limitSeconds,
                      TerminationSignals* signals = nullptr);

// What DeleteSemaphore leaves.
enum class SemaphoreDelete {
  Gone,        // deleted, or no file at the path to delete
  LeftBehind,  // the delete failed: the file holds up the next door's start for the waiting
               // limit, so the caller makes it known
};

// Deletes the file at the path when the semaphore exists.
[[nodiscard]] SemaphoreDelete DeleteSemaphore(Dos& dos, std::string_view path);

}  // namespace qb
