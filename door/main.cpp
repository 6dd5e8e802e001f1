// qbote, the door: picks the real back ends and runs the door task.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "common/dos_paths.h"
#include "door/bbs/door32_sys.h"
#include "door/core/command_line.h"
#include "door/core/door.h"
#include "door/core/help.h"
#include "door/task.h"
#include "platform/linux/headless_console.h"
#include "platform/linux/open_console.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/real_dos.h"
#include "platform/linux/serial_fossil.h"
#include "platform/linux/termination_signals.h"
#include "platform/linux/udp_ipx.h"

namespace {

// The screen's rows as UTF-8 text, trailing blanks and empty rows at the end left out.
[[nodiscard]] std::string ScreenText(const qb::CellScreen& s) {
  std::vector<std::string> rows;
  for (int row = 0; row < qb::CellScreen::kRows; ++row) {
    std::string text = qb::ToUtf8(s.RowText(row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// Whether one of the eight COM ports is connected to the same file as one of `fds`.
[[nodiscard]] bool AnyPortSharesFileWith(const qb::SerialFossil& fossil,
                                         std::initializer_list<int> fds) {
  for (uint16_t port = 0; port < 8; ++port)
    if (fossil.SharesFileWith(port, fds)) return true;
  return false;
}

// Whether the caller's line can be the terminal on one of `fds`: for a DOOR32.SYS call with
// a caller, its handle; for DOOR.SYS, any of the eight COM ports. The start-up reads the same
// drop file later (FindDropFile's rules).
[[nodiscard]] bool CallersLineSharesFileWith(qb::Dos& dos, qb::Clock& clock,
                                             const qb::SerialFossil& fossil,
                                             const qb::CommandLine& commandLine,
                                             std::initializer_list<int> fds) {
  const qb::DropFile drop =
      qb::FindDropFile(dos, qb::Cut79(qb::WithBackslash(dos.CurrentDirectory())),
                       qb::FromUtf8(commandLine.DropFile));
  if (drop.kind == qb::DropFileKind::Door32Sys) {
    qb::Door32Sys d;
    if (!qb::ReadDoor32Sys(dos, drop.path, d)) {
      if (d.comm == qb::Door32Comm::Local) return false;
      // What a port connected to the handle would share.
      const std::string handle = "fd:" + std::to_string(d.handle);
      const qb::SerialFossil probe(
          clock, [&handle](std::string_view) -> std::optional<std::string> { return handle; });
      return probe.SharesFileWith(0, fds);
    }
    // A DOOR32.SYS the start-up will refuse: the ports' rule, which errs on the safe side.
  }
  return AnyPortSharesFileWith(fossil, fds);
}

// Prints the help text; nothing is opened and the door does not start.
[[nodiscard]] int PrintHelp(const char* argv0) {
  qb::RealDos dos(argv0);
  qb::HelpPlaces places;
  places.programDirectory =
      std::filesystem::path(dos.HostPath(dos.ProgramPath())).parent_path().string();
  std::error_code ec;
  places.startDirectory = std::filesystem::current_path(ec).string();
  if (const char* ra = std::getenv("RA")) places.ra = ra;
  std::fputs(qb::HelpText(places).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  const qb::CommandLine commandLine = qb::ParseCommandLine(params);
  if (commandLine.Help) return PrintHelp(argc > 0 ? argv[0] : "qbote");

  // First of the platform, so that SIGHUP and SIGTERM wait on the signal descriptor from the
  // start.
  qb::RealTerminationSignals signals;
  qb::RealDos dos(argc > 0 ? argv[0] : "qbote");
  qb::RealClock clock;
  auto settings = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  qb::SerialFossil fossil(clock, settings);
  // The network key is looked for beside the program (QBOTE.KEY in the door directory).
  qb::UdpIpx ipx(std::filesystem::path(dos.HostPath(dos.ProgramPath())).parent_path().string(),
                 settings);
  // A termination signal also ends a send that waits on a line that takes nothing.
  fossil.SetWakeFd(signals.Fd());

  // Nothing of the SysOp's console may reach a caller, and a caller's keys are never the
  // SysOp's: when the caller's line can be the door's own terminal, the local screen stays
  // in memory. Which port DOOR.SYS names is known only later in the start-up, after the
  // screen has shown its first lines, so every port counts: the console is headless when
  // the door takes a caller from DOOR.SYS (neither /L nor /NODE:n) and any COM port is
  // connected to the terminal on standard input or output. A DOOR32.SYS call's line is its
  // handle, which is looked at instead.
  qb::ConsoleOptions consoleOptions;
  if (!commandLine.LocalRequested && commandLine.LineNumber == -1 &&
      CallersLineSharesFileWith(dos, clock, fossil, commandLine, {STDIN_FILENO, STDOUT_FILENO}))
    consoleOptions.setting = "none";
  std::unique_ptr<qb::Console> console = qb::OpenConsole(consoleOptions);

  int code = 0;
  {
    qb::Task task(qb::Platform{dos, clock, *console, fossil, &ipx, &signals});
    code = qb::RunDoor(task, params);
    // Without a terminal to show it, the start-up's report would be lost with the in-memory
    // screen: the SysOp finds it on standard error (the BBS's log of the door, as a rule).
    // Not when standard error is a caller's line, which must never get the SysOp's screen.
    if (task.StartUpFailed && !AnyPortSharesFileWith(fossil, {STDERR_FILENO}) &&
        dynamic_cast<qb::HeadlessConsole*>(console.get()) != nullptr)
      std::fputs(ScreenText(console->Screen()).c_str(), stderr);
  }
  console->Restore();
  return code;
}
