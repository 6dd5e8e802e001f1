// The door's command line: "/L..." (any parameter beginning so) and "/NODE:L" ask for local
// operation; "/NODE:<n>" names the line, 0 to 255, and anything else after "/NODE:" cancels
// an earlier line (-1). Parameters are compared in upper case; others are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qb {

struct CommandLine {
  bool LocalRequested = false;
  int16_t LineNumber = -1;
};

// `params` are the parameters without the program name. `LineNumber` starts at -1.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& params);

}  // namespace qb
