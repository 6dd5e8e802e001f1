/*
 * Carries bytes between the door and the FOSSIL driver, translating driver status words into the
 * door's bits and failures into lastError_. Status questions pass through PortStatus, which, while
 * line_ is active, also moves waiting input into its queue, so a mere query can consume driver
 * bytes and send telnet answers. Sending polls DriverStatus instead, which keeps a send begun
 * inside Pump from re-entering it. ReceiveChar and PurgeInput build on the same pumped status, so
 * they see decoded bytes rather than raw ones.
 */
#include "door/term/port.h"

namespace qb {

uint16_t SerialStatusFromDriver(uint16_t ax) {
  struct Bit {
    uint16_t driver, status;
  };
  static constexpr Bit kMap[] = {
      {fossil::kDataReady, serial_status::kDataWaiting},
      {fossil::kOverrun, serial_status::kOverrun},
      {fossil::kTxRoom, serial_status::kRoomToSend},
      {fossil::kTxEmpty, serial_status::kTxEmpty},
      {fossil::kTimeout, serial_status::kTimeout},
      {fossil::kCts, serial_status::kClearToSend},
      {fossil::kDsr, serial_status::kDataSetReady},
      {fossil::kRing, serial_status::kRing},
      {fossil::kCarrier, serial_status::kCarrier},
  };
  uint16_t s = 0;
  // Driver bits without an entry in kMap are dropped, and several may be set at once: kDataReady
  // with kCarrier gives 0001h | 0040h = 0041h.
  for (const Bit& b : kMap)
    if (ax & b.driver) s |= b.status;
  return s;
}

uint16_t Port::DriverStatus(int port) {
  return SerialStatusFromDriver(fossil_.Status(static_cast<uint16_t>(port)));
}

uint16_t Port::PortStatus(int port) {
  if (!Valid(port)) {
    lastError_ = port_error::kBadPort;
    return 0;
  }
  const uint16_t s = DriverStatus(port);
  // The line's answers go out through DriverStatus, never back through here.
  return line_.Active() ? Pump(port, s) : s;
}

uint16_t Port::Pump(int port, uint16_t s) {
  using namespace serial_status;
  // The status is read anew after each byte, so Receive is called only while the driver reports
  // data. Once the queue is full, the remaining bytes stay with the driver.
  while ((s & kDataWaiting) && (s & kCarrier) && !(s & kTimeout) && line_.Queued() < kLineQueue) {
    line_.Take(fossil_.Receive(static_cast<uint16_t>(port)));
    s = DriverStatus(port);
  }
  // Must precede the Queued() test below, since ending the batch can release held bytes into the
  // queue.
  line_.EndOfBatch();
  // Sent raw because the encoder would double the FFh that starts each telnet command.
  if (const std::string replies = line_.TakeReplies(); !replies.empty()) SendRaw(port, replies);
  // The driver's own bit no longer counts: a batch holding just a telnet command leaves nothing to
  // read, and bytes queued earlier may wait while the driver has none.
  s = static_cast<uint16_t>(s & ~kDataWaiting);
  if (line_.Queued() > 0) s |= kDataWaiting;
  return s;
}

bool Port::CarrierPresent(int port) {
  if (port == -1) return true;
  return (PortStatus(port) & serial_status::kCarrier) != 0;
}

bool Port::RoomToSend(int port) {
  if (port == -1) return true;
  return (PortStatus(port) & serial_status::kRoomToSend) != 0;
}

bool Port::PortTimedOut(int port) {
  if (port == -1) return false;
  return (PortStatus(port) & serial_status::kTimeout) != 0;
}

bool Port::DataWaiting(int port) {
  if (port == -1) return false;
  return (PortStatus(port) & serial_status::kDataWaiting) != 0;
}

void Port::PortInit(int port) {
  if (!Valid(port)) {
    lastError_ = port_error::kBadPort;
    return;
  }
  if (fossil_.Init(static_cast<uint16_t>(port)) != fossil::kInitAnswer)
    lastError_ = port_error::kNoDriver;
}

bool Port::ReadyToSend(int port) {
  if (!Valid(port)) {
    lastError_ = port_error::kBadPort;
    return false;
  }
  uint16_t s;
  do {
    // The driver paces this loop: its status request waits briefly while the line has no
    // room, so the loop blocks rather than spins.
    s = DriverStatus(port);
  } while ((s & serial_status::kCarrier) && !(s & serial_status::kRoomToSend) &&
           !(s & serial_status::kTimeout));
  // Time-out is tested before carrier, so a status showing both faults stores 4, not 8.
  if (s & serial_status::kTimeout) {
    lastError_ = port_error::kTimeout;
    return false;
  }
  if (!(s & serial_status::kCarrier)) {
    lastError_ = port_error::kCarrierLost;
    return false;
  }
  return true;
}

void Port::SendText(int port, std::string_view text) {
  if (text.empty()) return;
  if (line_.Active()) {
    SendRaw(port, line_.Encode(text));
    return;
  }
  SendRaw(port, text);
}

void Port::SendRaw(int port, std::string_view text) {
  if (text.empty()) return;
  // A driver with a block write takes the text in one call once the line is ready: the
  // same bytes in the same order, without a status request and a system call per byte.
  // When it takes fewer, the line has timed out or lost its carrier, which the status
  // then reports.
  if (!ReadyToSend(port)) return;
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (std::optional<size_t> taken = fossil_.TransmitBlock(static_cast<uint16_t>(port), bytes)) {
    // Called only to store the error; the unsent rest is dropped.
    if (*taken < text.size()) (void)ReadyToSend(port);
    return;
  }
  // The poll above already covers this byte, so three bytes cost three polls, not four.
  fossil_.Transmit(static_cast<uint16_t>(port), bytes[0]);
  for (size_t i = 1; i < bytes.size(); ++i) {
    if (!ReadyToSend(port)) return;
    fossil_.Transmit(static_cast<uint16_t>(port), bytes[i]);
  }
}

uint8_t Port::ReceiveChar(int port) {
  if (!Valid(port)) {
    lastError_ = port_error::kBadPort;
    return 0;
  }
  uint16_t s = PortStatus(port);
  // Tested first, so a lost carrier with nothing waiting gives 16, not 8.
  if (!(s & serial_status::kDataWaiting)) {
    lastError_ = port_error::kNothingToReceive;
    return 0;
  }
  if (s & serial_status::kTimeout) {
    lastError_ = port_error::kTimeout;
    return 0;
  }
  if (!(s & serial_status::kCarrier)) {
    lastError_ = port_error::kCarrierLost;
    return 0;
  }
  // A non-empty queue keeps the line active, so bytes decoded before the codecs were switched off
  // still come out ahead of newer ones.
  if (line_.Active()) return line_.Queued() > 0 ? line_.Next() : 0;
  return fossil_.Receive(static_cast<uint16_t>(port));
}

void Port::PurgeInput(int port) {
  if (port == -1) return;
  // The loop stops on any stored error, so an old one would prevent the purge.
  lastError_ = port_error::kNone;
  while (lastError_ == port_error::kNone && DataWaiting(port)) {
    (void)ReceiveChar(port);  // purged: the characters are dropped
  }
}

FailureFlag Port::OpenRemote() {
  lastError_ = port_error::kNone;
  if (portNumber_ == -1) {
    remoteActive_ = false;
    return false;
  }
  PortInit(portNumber_);
  // Taken before CarrierPresent, whose pumping may send answers and overwrite lastError_.
  bool failed = lastError_ == port_error::kBadPort || lastError_ == port_error::kNoDriver;
  if (!CarrierPresent(portNumber_)) {
    remoteActive_ = false;
    return true;
  }
  remoteActive_ = true;
  return failed;
}

// Bytes already in the line's queue have left the driver, so check DataWaiting before waiting on
// this descriptor.
int Port::InputFd() {
  if (!Valid(portNumber_)) return -1;
  return fossil_.InputFd(static_cast<uint16_t>(portNumber_));
}

}  // namespace qb
