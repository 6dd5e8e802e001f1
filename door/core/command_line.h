// The door's command line: "/L..." (any parameter beginning so) and "/NODE:L" ask for local
// operation; "/NODE:<n>" names the line, 0 to 255, and anything else after "/NODE:" cancels
// an earlier line (-1). "/D:<path>" and the pair "-D" "<path>" name the drop file (or the
// directory holding it), a later one replacing an earlier; "--help", "-h" and "/?" ask for
// the help text. Parameters are compared in upper case; others are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qb {

struct CommandLine {
  bool LocalRequested = false;
  int16_t LineNumber = -1;
  // The drop file's path as given (its case kept; UTF-8 as the command line has it); empty
  // when none is named. "/D:" with nothing behind it, and a "-D" that ends the command
  // line, name none.
  std::string DropFile;
  bool Help = false;
};

// `params` are the parameters without the program name. `LineNumber` starts at -1.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& params);

}  // namespace qb
