// The door's start-up: finds the BBS, the line and the caller, reads the door's own files
// and opens the network and the caller's line. Progress and errors go to the local screen
// only (rows 4 to 20 scroll), each step's label completed by "OK" or by its error lines in
// light red; the first failure skips every later step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct Task;

// The banner's two lines.
inline constexpr std::string_view kBannerTitle = "QUIRLBOTE  Multiline-Chat-Utility  v1.00";
// 26 characters (CP437 after conversion).
[[nodiscard]] std::string BannerCredit();

// A banner line: centred in 80 columns (halves rounded up) and filled with blanks to at
// least 80 characters, at least one blank appended.
[[nodiscard]] std::string BannerLine(std::string_view text);

// Runs the start-up with the command-line parameters. True on success (the local screen is
// then cleared). On failure the semaphore is deleted, the screen kept for one second and
// false returned; the caller ends the program (EndProgram).
[[nodiscard]] bool RunStartUp(Task& t, const std::vector<std::string>& params);

// The screen-file directory of the caller's language `n`: for n > 0 the TextPath of the last
// language entry whose Number is n, for n = 0 the entry at position 0; ending in a backslash;
// empty when there is no such entry.
[[nodiscard]] std::string ScreenFileDirectoryFor(const Task& t, int n);

}  // namespace qb
