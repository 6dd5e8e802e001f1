#include "door/core/caller_line_setup.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "common/cp437.h"
#include "door/task.h"

namespace qb {
namespace {

[[nodiscard]] std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

[[nodiscard]] CallerLine::Telnet TelnetSetting(Task& t, LineKind kind) {
  const std::string v = Lower(t.dos.GetEnv("QBOTE_TELNET").value_or(""));
  if (v == "off") return CallerLine::Telnet::Off;
  if (v == "on") return CallerLine::Telnet::On;
  if (v == "auto") return CallerLine::Telnet::Auto;
  return kind == LineKind::Socket ? CallerLine::Telnet::Auto : CallerLine::Telnet::Off;
}

enum class Charset { Cp437, Utf8, Auto };

[[nodiscard]] Charset CharsetSetting(Task& t) {
  const std::string v = Lower(t.dos.GetEnv("QBOTE_CHARSET").value_or(""));
  if (v == "cp437") return Charset::Cp437;
  if (v == "utf8" || v == "utf-8") return Charset::Utf8;
  if (v == "auto") return Charset::Auto;
  return t.terminal.IsAnsiMode() ? Charset::Auto : Charset::Cp437;
}

[[nodiscard]] CodeSet CodesOf(TerminalMode mode) {
  switch (mode) {
    case TerminalMode::Ansi:
      return CodeSet::Ansi;
    case TerminalMode::Avatar:
      return CodeSet::Avatar;
    case TerminalMode::Plain:
      break;
  }
  return CodeSet::Plain;
}

// Reads the caller's answers until `done` holds, the carrier is gone or `ms` have passed.
template <typename Done>
void WaitForAnswers(Task& t, uint32_t ms, Done done) {
  Port& port = t.port;
  const int n = port.PortNumber();
  // Short slices, so that a clock whose waits do not end on input (a test's) still sees an
  // answer soon after it arrives.
  constexpr uint64_t kSliceMs = 25;
  const uint64_t deadline = t.clock.MonotonicMs() + ms;
  for (;;) {
    (void)port.DataWaiting(n);  // takes what has arrived into the line's decoders
    // Keys typed before the answer are purged after the wait anyway; dropping them here
    // keeps the decoders reading, so a flood cannot hide the answer.
    if (port.Line().Queued() >= Port::kLineQueue) port.Line().ClearQueue();
    if (done() || !port.CarrierPresent(n)) return;
    const uint64_t now = t.clock.MonotonicMs();
    if (now >= deadline) return;
    const int fd = port.InputFd();
    t.clock.WaitReadable(std::span<const int>(&fd, 1),
                         static_cast<uint32_t>(std::min(deadline - now, kSliceMs)));
  }
}

}  // namespace

std::string SmallWindowNotice(WindowSize size) {
  return FromUtf8("Ihr Bildschirm ist mit " + std::to_string(size.width) + "x" +
                  std::to_string(size.height) +
                  " Zeichen kleiner als 80x24, die Anzeige wird unvollständig sein...\r\n");
}

void PrepareCallersLine(Task& t) {
  Port& port = t.port;
  if (!port.RemoteActive()) return;
  const int n = port.PortNumber();
  CallerLine& line = port.Line();
  const CallerLine::Telnet telnet = TelnetSetting(t, t.fossil.Kind(static_cast<uint16_t>(n)));
  line.SetTelnet(telnet);
  Charset charset = CharsetSetting(t);

  const bool negotiate = telnet == CallerLine::Telnet::On;
  const bool probe = charset == Charset::Auto;
  if (negotiate) port.SendRaw(n, TelnetNegotiation());
  if (probe) {
    line.ArmProbe();
    line.SetHoldPartial(true);
    port.SendRaw(n, kCharsetProbe);
  }
  if (negotiate || probe) {
    WaitForAnswers(t, kCharsetProbeMs, [&] {
      return (!probe || line.ReportedColumn()) && (!negotiate || line.TelnetState().NawsSettled());
    });
  }
  if (probe) {
    // A report that comes later is still taken out of the input (never a key), but the
    // decision stands.
    line.SetHoldPartial(false);
    port.SendRaw(n, kCharsetProbeWipe);
    const std::optional<int> column = line.ReportedColumn();
    charset = column && ProbeSaysUtf8(*column) ? Charset::Utf8 : Charset::Cp437;
  }
  if (charset == Charset::Utf8) line.SetUtf8(true, CodesOf(t.terminal.Mode()));

  // A window size the client reported before the line was opened (a BBS's telnet layer may
  // pass it on) waits in the driver still.
  if (telnet != CallerLine::Telnet::Off) (void)port.DataWaiting(n);
  const std::optional<WindowSize> size = line.TelnetState().Size();
  if (size && size->width > 0 && size->height > 0 && (size->width < 80 || size->height < 24)) {
    port.SendText(n, SmallWindowNotice(*size));
    t.clock.DelayMs(kSmallWindowNoticeMs);
  }
}

}  // namespace qb
