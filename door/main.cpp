// qbote, the door: picks the real back ends and runs the door task.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/door.h"
#include "door/task.h"
#include "platform/linux/open_console.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/real_dos.h"
#include "platform/linux/serial_fossil.h"
#include "platform/linux/termination_signals.h"

int main(int argc, char** argv) {
  // First, so that SIGHUP and SIGTERM wait on the signal descriptor from the start.
  qb::RealTerminationSignals signals;
  qb::RealDos dos(argc > 0 ? argv[0] : "qbote");
  qb::RealClock clock;
  std::unique_ptr<qb::Console> console = qb::OpenConsole();
  qb::SerialFossil fossil(clock, [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
  // A termination signal also ends a send that waits on a line that takes nothing.
  fossil.SetWakeFd(signals.Fd());

  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);

  int code = 0;
  {
    qb::Task task(qb::Platform{dos, clock, *console, fossil, &signals});
    code = qb::RunDoor(task, params);
  }
  console->Restore();
  return code;
}
