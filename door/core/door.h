// The door program's outer sequence: semaphore, start-up, log, first run state, main loop,
// exit sequence. Always ends through EndProgram with exit code 0.
#pragma once

#include <string>
#include <vector>

namespace qb {

struct Task;

// Runs the door on `t` with the command-line parameters (without the program name) and
// returns the program's exit code (always 0). The steps, in order: BeginProgram, the
// semaphore wait, RunStartUp, the session's opening (caller name, log), the first run state,
// the main loop, ExitSequence.
int RunDoor(Task& t, const std::vector<std::string>& params);

// The program's first step, before the semaphore and the start-up, which rely on it: empty
// lists, no caller, sharing detected, the local screen in colour 80x25 with white on black,
// ProgramDirectory from the program's path.
void BeginProgram(Task& t);

}  // namespace qb
