#include "platform/console/terminal_console.h"

namespace qb {

struct TerminalConsole::Impl {};

std::unique_ptr<TerminalConsole> TerminalConsole::Open(const ConsoleOptions&, std::string* error) {
  if (error) *error = "terminal renderer not built yet";
  return nullptr;
}

TerminalConsole::TerminalConsole(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TerminalConsole::~TerminalConsole() = default;
void TerminalConsole::Present() {}
bool TerminalConsole::KeyWaiting() {
  return false;
}
std::optional<PcKey> TerminalConsole::ReadKey() {
  return std::nullopt;
}
std::optional<InputEvent> TerminalConsole::ReadEvent() {
  return std::nullopt;
}
int TerminalConsole::InputFd() {
  return -1;
}
uint32_t TerminalConsole::PendingMs() {
  return 0;
}
void TerminalConsole::Restore() {}
int TerminalConsole::Colours() const {
  return 0;
}
void TerminalConsole::Pump() {}

}  // namespace qb
