// The serial driver's input on a socket pair, as from a caller on an inherited socket: the
// caller's bytes, in pieces of any size and ending with the caller going away, come out of
// the driver unchanged and in order (also through the door's Port and its key decoder), the
// carrier drops after the last one, and what the door echoes reaches the caller unchanged.
// Input: byte 0 chooses the receive buffer's size (1 to 256 bytes), byte 1 the size of the
// caller's writes (1 to 256), the rest is what the caller sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "door/screens/keys.h"
#include "door/term/port.h"
#include "fuzz_support.h"
#include "platform/fake/fake_clock.h"
#include "platform/linux/serial_fossil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  if (size < 2) return 0;
  const std::string sent(reinterpret_cast<const char*>(data) + 2, size - 2);
  int sv[2];
  qbfuzz::Check(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0, "socketpair");
  const int caller = sv[0];
  const std::string setting = "fd:" + std::to_string(sv[1]);
  FakeClock clock;
  SerialFossil::Options options;
  options.rxBufferSize = static_cast<size_t>(data[0]) + 1;
  std::string received, keys, echoed;
  char buf[4096];
  {
    SerialFossil fossil(
        clock,
        [&](std::string_view name) -> std::optional<std::string> {
          if (name == "QBOTE_COM1") return setting;
          return std::nullopt;
        },
        options);
    Port port(fossil);
    port.SetPortNumber(0);
    qbfuzz::Check(!port.OpenRemote(), "the line opens");
    const size_t piece = static_cast<size_t>(data[1]) + 1;
    std::string keyBuffer;
    for (size_t at = 0; at < sent.size(); at += piece) {
      const std::string_view part = std::string_view(sent).substr(at, piece);
      qbfuzz::Check(write(caller, part.data(), part.size()) == static_cast<ssize_t>(part.size()),
                    "caller writes");
      // The door's pass: everything waiting is received, decoded and echoed.
      while (port.DataWaiting(0)) {
        const uint8_t b = port.ReceiveChar(0);
        qbfuzz::Check(port.LastPortError() == 0, "a waiting byte is received");
        received += static_cast<char>(b);
        keyBuffer += static_cast<char>(b);
        for (std::string k; !(k = NextCallerKey(keyBuffer, 0)).empty();) keys += k;
        port.SendText(0, std::string_view(reinterpret_cast<const char*>(&b), 1));
        // The caller reads the echo as it comes (a socket holds only so many small writes).
        for (ssize_t n; (n = recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
          echoed.append(buf, static_cast<size_t>(n));
      }
      qbfuzz::Check(received == sent.substr(0, at + part.size()), "a pass takes what arrived");
    }
    for (std::string k; !(k = NextCallerKey(keyBuffer, kEscWaitTicks)).empty();) keys += k;
    qbfuzz::Check(keyBuffer.empty(), "every byte decoded");
    shutdown(caller, SHUT_WR);  // the caller hangs up
    qbfuzz::Check(!port.CarrierPresent(0), "the carrier drops when the caller is gone");
    qbfuzz::Check(port.ReceiveChar(0) == 0, "nothing more to receive");
  }
  close(sv[1]);  // the door's end, inherited: the driver leaves it open
  for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;)
    echoed.append(buf, static_cast<size_t>(n));
  close(caller);
  qbfuzz::Check(received == sent, "every byte arrives once, in order");
  qbfuzz::Check(echoed == sent, "the echo reaches the caller unchanged");
  return 0;
}
