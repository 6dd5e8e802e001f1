// The door program's outer sequence: semaphore, start-up, log, first run state, main loop,
// exit sequence. Always ends through EndProgram with exit code 0.
#pragma once

#include <string>
#include <vector>

namespace qb {

struct Task;

// Runs the door on `t` with the command-line parameters (without the program name) and
// returns the program's exit code (always 0).
int RunDoor(Task& t, const std::vector<std::string>& params);

}  // namespace qb
