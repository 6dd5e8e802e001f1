// The caller's serial port, driven through the FOSSIL driver (platform/fossil.h).
//
// Every operation takes the port number: 0-7 for COM1-COM8, -1 for "no caller" (local
// operation). The queries CarrierPresent, RoomToSend, PortTimedOut and DataWaiting answer
// port -1 without a driver call (carrier there, room to send, no time-out, nothing waiting);
// PurgeInput does nothing for it; OpenRemote succeeds for it with RemoteActive false. The
// driver operations PortStatus, PortInit, SendText and ReceiveChar treat -1 like any other
// number outside 0-7 (error 1, no driver call); the terminal codes (door/term/terminal.h)
// never reach them with -1.
//
// LastPortError collects the errors of a whole pass of the main loop:
//  - PortStatus and the queries built on it set error 1 for a port outside 0-7 and never
//    clear the value;
//  - SendText, ReceiveChar and PortInit store the error they meet (the latest error wins)
//    and leave the value alone when they succeed;
//  - OpenRemote and PurgeInput start from 0.
// So after a pass the value is 0 exactly when nothing since the last OpenRemote/PurgeInput
// failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "door/term/caller_line.h"
#include "platform/fossil.h"

namespace qb {

// Values of LastPortError.
namespace port_error {
constexpr uint16_t kNone = 0;
constexpr uint16_t kBadPort = 1;   // port number outside 0-7
constexpr uint16_t kNoDriver = 2;  // function 04h did not answer 1954h
constexpr uint16_t kTimeout = 4;   // the driver reported a time-out
constexpr uint16_t kCarrierLost = 8;
constexpr uint16_t kNothingToReceive = 16;
}  // namespace port_error

// Bits of SerialStatus.
namespace serial_status {
constexpr uint16_t kDataWaiting = 0x0001;
constexpr uint16_t kOverrun = 0x0002;
constexpr uint16_t kRoomToSend = 0x0004;
constexpr uint16_t kTxEmpty = 0x0008;
constexpr uint16_t kTimeout = 0x0010;
constexpr uint16_t kRing = 0x0020;
constexpr uint16_t kCarrier = 0x0040;
constexpr uint16_t kClearToSend = 0x0080;
constexpr uint16_t kDataSetReady = 0x0100;
}  // namespace serial_status

// SerialStatus of a function 03h reply (line status in AH, modem status in AL).
[[nodiscard]] uint16_t SerialStatusFromDriver(uint16_t ax);

class Port {
 public:
  // `fossil` must outlive the port.
  explicit Port(Fossil& fossil) : fossil_(fossil) {}

  // -1 (none) until set from DOOR.SYS or the command line.
  [[nodiscard]] int PortNumber() const { return portNumber_; }
  void SetPortNumber(int port) { portNumber_ = port; }
  // True once OpenRemote found the driver and a carrier.
  [[nodiscard]] bool RemoteActive() const { return remoteActive_; }
  [[nodiscard]] uint16_t LastPortError() const { return lastError_; }

  // Function 03h, mapped to SerialStatus; 0 and error 1 for a port outside 0-7.
  [[nodiscard]] uint16_t PortStatus(int port);
  [[nodiscard]] bool CarrierPresent(int port);  // true for -1
  [[nodiscard]] bool RoomToSend(int port);      // true for -1
  [[nodiscard]] bool PortTimedOut(int port);    // false for -1
  [[nodiscard]] bool DataWaiting(int port);     // false for -1

  // Function 04h: error 1 (no call) for a port outside 0-7, error 2 when the answer is not
  // 1954h.
  void PortInit(int port);
  // Sends each byte with function 01h after polling the status until the carrier is gone,
  // there is room, or the driver reports a time-out; a time-out (error 4) or lost carrier
  // (error 8) drops the rest. The bytes are sent as given, whatever their number. A driver
  // with a block write (Fossil::TransmitBlock) is polled once and takes the whole text.
  void SendText(int port, std::string_view text);
  // One received byte; 0 on any error. Nothing waiting gives error 16 at once.
  [[nodiscard]] uint8_t ReceiveChar(int port);
  // Discards received bytes while any are waiting and no error occurs; nothing for -1.
  void PurgeInput(int port);
  // Opens the line of PortNumber(): true on failure. Port -1: success, RemoteActive false.
  // A driver that does not answer 1954h makes it fail even when a carrier is present (then
  // RemoteActive becomes true all the same); no carrier: failure, RemoteActive false.
  [[nodiscard]] FailureFlag OpenRemote();

  // A descriptor that becomes readable when the caller of PortNumber() sends or hangs up,
  // for the main loop's wait; -1 when there is none (port -1 or no such descriptor).
  [[nodiscard]] int InputFd();

  // Telnet and character set on the caller's line (door/term/caller_line.h). While nothing
  // of it is on, every operation is as described above, byte for byte. Once something is
  // on, SendText sends the encoded text (UTF-8, FFh doubled), and what the driver receives
  // goes through the line's decoders first: PortStatus and the queries built on it read the
  // driver's waiting bytes into the line (at most kLineQueue decoded bytes ahead) and report
  // data waiting when a decoded byte is there, ReceiveChar takes the next decoded byte, and
  // answers the telnet filter owes the client are sent as they arise (a send that fails
  // stores its error as SendText does).
  [[nodiscard]] CallerLine& Line() { return line_; }
  [[nodiscard]] const CallerLine& Line() const { return line_; }
  // Sends bytes as they are, past the line's encoders (the door's own telnet negotiation
  // and the character-set probe); errors as SendText.
  void SendRaw(int port, std::string_view bytes);

  static constexpr size_t kLineQueue = 256;

 private:
  [[nodiscard]] static bool Valid(int port) { return port >= 0 && port <= 7; }
  // Polls the status until the line can take a byte; false (with the error stored) when
  // the port is invalid, timed out or without carrier.
  [[nodiscard]] bool ReadyToSend(int port);
  // Function 03h mapped, for a valid port, without the line's decoders.
  [[nodiscard]] uint16_t DriverStatus(int port);
  // Reads the driver's waiting bytes into the line; returns `s` with the data bit telling
  // whether a decoded byte waits.
  [[nodiscard]] uint16_t Pump(int port, uint16_t s);

  Fossil& fossil_;
  int portNumber_ = -1;
  bool remoteActive_ = false;
  uint16_t lastError_ = port_error::kNone;
  CallerLine line_;
};

}  // namespace qb
