// The FOSSIL serial driver (INT 14h) as the door uses it: initialise, status, transmit with
// wait, receive with wait, each for a port number 0-7 (COM1-COM8).
//
// Port n is connected to what the setting QBOTE_COM<n+1> names: a device path (a serial tty
// or a pty), "fd:N" (an inherited descriptor: socket or tty) or "stdio"; unset, /dev/ttyS<n>.
// Real back end: SerialFossil (platform/linux). Tests use FakeFossil (platform/fake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qb {

// Status reply of function 03h: line status in the high byte (AH), modem status in the low
// byte (AL).
namespace fossil {
constexpr uint16_t kDataReady = 0x0100;   // AH bit 0
constexpr uint16_t kOverrun = 0x0200;     // AH bit 1
constexpr uint16_t kTxRoom = 0x2000;      // AH bit 5
constexpr uint16_t kTxEmpty = 0x4000;     // AH bit 6
constexpr uint16_t kTimeout = 0x8000;     // AH bit 7
constexpr uint16_t kCts = 0x0010;         // AL bit 4
constexpr uint16_t kDsr = 0x0020;         // AL bit 5
constexpr uint16_t kRing = 0x0040;        // AL bit 6
constexpr uint16_t kCarrier = 0x0080;     // AL bit 7
constexpr uint16_t kInitAnswer = 0x1954;  // AX after function 04h when a driver is there
}  // namespace fossil

// What an inherited descriptor handed to a port must be (Fossil::UseHandle).
enum class HandleKind : uint8_t {
  Tty,     // a terminal: a serial line or a pty
  Socket,  // a socket (a telnet caller's TCP connection)
};

// What a port's line is, as far as the door's defaults care: telnet is spoken on sockets only.
enum class LineKind : uint8_t {
  Unknown,  // not open, or not told
  Tty,      // a terminal device that is not a pty (a serial line)
  Pty,      // a pseudo-terminal
  Socket,
  Pipe,  // a pipe or FIFO (or another file)
};

class Fossil {
 public:
  virtual ~Fossil() = default;
  // Function 04h: returns AX (1954h when the port can be used).
  [[nodiscard]] virtual uint16_t Init(uint16_t port) = 0;
  // Function 03h.
  [[nodiscard]] virtual uint16_t Status(uint16_t port) = 0;
  // Function 01h: transmit with wait (returns once the byte is taken or the carrier is gone).
  virtual void Transmit(uint16_t port, uint8_t ch) = 0;
  // A block write, for a driver that can hand several bytes to its line at once: sends
  // `bytes` in order, waiting for room as Transmit does, and returns how many the line took
  // (fewer only when the carrier is gone or the send timed out). nullopt: the driver has no
  // block write, and the caller sends byte by byte with Transmit.
  [[nodiscard]] virtual std::optional<size_t> TransmitBlock(uint16_t port,
                                                            std::span<const uint8_t> bytes) {
    (void)port;
    (void)bytes;
    return std::nullopt;
  }
  // Function 02h: receive with wait (returns 0 when the carrier is gone).
  [[nodiscard]] virtual uint8_t Receive(uint16_t port) = 0;
  // A descriptor that becomes readable when the caller sends or hangs up (-1: none).
  [[nodiscard]] virtual int InputFd(uint16_t port) = 0;
  // Connects port `port` to descriptor `fd`, inherited from the BBS, in place of what the
  // port's setting names; a line already open on the port is closed first. Nothing is
  // checked here: the next Init answers 1954h only when `fd` is open for reading and writing
  // and is of the kind `expected`.
  virtual void UseHandle(uint16_t port, int fd, HandleKind expected) = 0;
  // What the open line of `port` is; Unknown before function 04h has opened it.
  [[nodiscard]] virtual LineKind Kind(uint16_t port) {
    (void)port;
    return LineKind::Unknown;
  }
  // Every line loses its carrier for good: nothing more is sent or waited for, as when the
  // caller hangs up (the door's answer to SIGHUP). A driver without lines of its own ignores
  // it.
  virtual void DropCarrier() {}
};

}  // namespace qb
