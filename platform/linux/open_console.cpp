/*
 * Tries the choices in order: a setting of "none", a terminal test on both descriptors, then
 * opening the terminal; a step that rules the terminal out leaves its reason and ends at the
 * headless console, so the result is never null.
 */
#include "platform/linux/open_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/headless_console.h"
#include "platform/linux/terminal_console.h"

namespace qb {

std::unique_ptr<Console> OpenConsole(const ConsoleOptions& options, std::string* why) {
  std::string setting;
  if (options.setting) {
    setting = *options.setting;
  } else if (const char* v = std::getenv("QBOTE_CONSOLE")) {
    setting = v;
  }
  std::string reason;
  if (setting == "none") {
    reason = "QBOTE_CONSOLE=none";
  } else if (!isatty(options.inFd) || !isatty(options.outFd)) {
    reason = "standard input and output are not a terminal";
  } else if (auto t = TerminalConsole::Open(options, &reason)) {
    if (why) why->clear();
    return t;
  } else if (!why) {
    // Only a failed open is printed; the two branches above stay silent even without `why`.
    std::fprintf(stderr, "local screen not shown: %s\r\n", reason.c_str());
  }
  if (why) *why = reason;
  return std::make_unique<HeadlessConsole>();
}

}  // namespace qb
