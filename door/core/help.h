// The door's help text (qbote --help, -h, /?): its command line, its settings and where it
// looks for its files. Printed by the program instead of starting the door.
#pragma once

#include <optional>
#include <string>

namespace qb {

// What the help text says about this start, as host paths (UTF-8).
struct HelpPlaces {
  std::string programDirectory;   // the door directory: the directory of the program's path
  std::string startDirectory;     // the current directory
  std::optional<std::string> ra;  // the RA setting, nullopt when it is not set
};

// The help text (UTF-8, lines ended by LF).
[[nodiscard]] std::string HelpText(const HelpPlaces& places);

}  // namespace qb
