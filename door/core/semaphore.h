// The start-up semaphore QBOTE.SEM in the program directory: an empty file that a starting
// door holds while it reads the BBS files and asks the network, so that the start-ups of
// several lines follow each other. A file left behind by a door that did not finish is given
// up after the waiting limit. Only DeleteSemaphore reports an error; the others ignore them.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/dos.h"

namespace qb {

// Whether the semaphore exists: QBOTE.SEM (the path's file name) in the current directory,
// or else at the path.
[[nodiscard]] bool SemaphoreExists(Dos& dos, std::string_view path);

// Returns as soon as the semaphore is gone (tested once per change of the clock's seconds),
// or deletes it and returns at the (limit + 1)-th change of the seconds value.
void WaitForSemaphore(Dos& dos, Clock& clock, std::string_view path, unsigned limitSeconds);

// Creates the empty file when the semaphore does not exist.
void CreateSemaphore(Dos& dos, std::string_view path);

// What DeleteSemaphore leaves.
enum class SemaphoreDelete {
  Gone,        // deleted, or no file at the path to delete
  LeftBehind,  // the delete failed: the file holds up the next door's start for the waiting
               // limit, so the caller makes it known
};

// Deletes the file at the path when the semaphore exists.
[[nodiscard]] SemaphoreDelete DeleteSemaphore(Dos& dos, std::string_view path);

}  // namespace qb
