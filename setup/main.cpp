// qbote-setup, the configuration editor: picks the real back ends and runs SETUP in the
// terminal it was started from, on the files of the current directory.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/cp437.h"
#include "platform/linux/headless_console.h"
#include "platform/linux/open_console.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/real_dos.h"
#include "platform/ui/ui.h"
#include "setup/setup_app.h"
#include "setup/setup_state.h"

namespace {

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qb::RealDos dos(argc > 0 ? argv[0] : "qbote-setup");
  qb::SetupState state(dos);

  std::optional<std::string> ra = qb::SetupRaPath(dos);
  if (!ra) {
    // The plain text screen: cleared, the message line and one empty line.
    std::string out = isatty(STDOUT_FILENO) ? "\x1b[H\x1b[2J" : "";
    out += qb::ToUtf8(qb::RaMissingText()) + "\n\n";
    WriteAll(STDOUT_FILENO, out);
    return 0;
  }
  state.raPath = *ra;

  qb::ConsoleOptions options;
  options.mouse = true;
  std::string why;
  std::unique_ptr<qb::Console> console = qb::OpenConsole(options, &why);
  if (dynamic_cast<qb::HeadlessConsole*>(console.get())) {
    // Why there is no screen to work on: no terminal at all, or one that cannot be used
    // (an unknown TERM above all), or QBOTE_CONSOLE=none.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
      std::fputs("qbote-setup: needs a terminal on standard input and output\n", stderr);
    else
      std::fprintf(stderr, "qbote-setup: cannot use this terminal: %s\n", why.c_str());
    return 1;
  }
  qb::RealClock clock;
  int code = 0;
  {
    // The event loops end once the terminal has gone (its input has reached its end): the
    // open dialogs then end as with Esc and SETUP ends without writing anything more.
    qb::ui::ConsoleHost host(*console, clock);
    code = qb::RunSetup(state, host);
  }
  console->Restore();
  return code;
}
