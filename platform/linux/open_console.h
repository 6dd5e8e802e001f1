// Choosing the local console at program start.
//
// The setting QBOTE_CONSOLE (environment):
//   none        the screen lives in memory only (HeadlessConsole), no local keyboard;
//   unset/auto  TerminalConsole when standard input and standard output are both a
//               terminal, HeadlessConsole otherwise.
// Any other value is taken as auto. When the terminal cannot be used (for example an
// unknown TERM), the console is headless and the reason is given to the caller (or written
// to standard error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace qb {

struct ConsoleOptions {
  // Mouse reporting (SGR 1006 with button-motion tracking) while the terminal is in use.
  bool mouse = false;
  // The terminal's descriptors.
  int inFd = 0;
  int outFd = 1;
  // How long a lone ESC waits for the rest of a sequence; nullopt: the setting ESCDELAY
  // (milliseconds) from the environment, else KeyDecoder::kEscTimeoutMs.
  std::optional<uint32_t> escTimeoutMs;
  // The value of QBOTE_CONSOLE to use; nullopt: read it from the environment.
  std::optional<std::string> setting;
};

// `why` (may be null) receives the reason when the console is headless ("" otherwise);
// without it, a terminal that cannot be used is reported on standard error.
[[nodiscard]] std::unique_ptr<Console> OpenConsole(const ConsoleOptions& options = {},
                                                   std::string* why = nullptr);

}  // namespace qb
