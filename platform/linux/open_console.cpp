#include "platform/linux/open_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/headless_console.h"
#include "platform/linux/terminal_console.h"

namespace qb {

std::unique_ptr<Console> OpenConsole(const ConsoleOptions& options) {
  std::string setting;
  if (options.setting) {
    setting = *options.setting;
  } else if (const char* v = std::getenv("QBOTE_CONSOLE")) {
    setting = v;
  }
  if (setting == "none" || !isatty(options.inFd) || !isatty(options.outFd))
    return std::make_unique<HeadlessConsole>();
  std::string error;
  if (auto t = TerminalConsole::Open(options, &error)) return t;
  std::fprintf(stderr, "local screen not shown: %s\r\n", error.c_str());
  return std::make_unique<HeadlessConsole>();
}

}  // namespace qb
