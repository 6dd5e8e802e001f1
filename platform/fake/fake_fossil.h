// A FOSSIL driver for unit tests, played from the caller's side: the test feeds the bytes the
// caller "types", reads what the door transmitted, and controls the carrier, the answer to
// function 04h, the time-out bit and the room in the transmit buffer. Every port 0-7 talks to
// the same single line; Calls() counts every driver call so a test can check that none was
// made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fossil.h"

namespace qb {

class FakeFossil : public Fossil {
 public:
  [[nodiscard]] uint16_t Init(uint16_t port) override;
  [[nodiscard]] uint16_t Status(uint16_t port) override;
  void Transmit(uint16_t port, uint8_t ch) override;
  [[nodiscard]] uint8_t Receive(uint16_t port) override;
  [[nodiscard]] int InputFd(uint16_t port) override;
  // Records the handle. Init of that port then answers 0 unless the handle is the
  // descriptor SetOpenHandle names, of the kind it names (and otherwise as SetInitAnswer
  // says).
  void UseHandle(uint16_t port, int fd, HandleKind expected) override;
  [[nodiscard]] LineKind Kind(uint16_t) override { return kind_; }

  // Caller's side.
  void Feed(std::string_view bytes) { rx_.insert(rx_.end(), bytes.begin(), bytes.end()); }
  [[nodiscard]] size_t Pending() const { return rx_.size(); }
  const std::string& Sent() const { return sent_; }
  [[nodiscard]] std::string TakeSent() {
    std::string s;
    s.swap(sent_);
    return s;
  }
  void SetCarrier(bool on) { carrier_ = on; }
  // The carrier drops (SetCarrier(true) brings it back, unlike on a real line).
  void DropCarrier() override { carrier_ = false; }
  [[nodiscard]] bool Carrier() const { return carrier_; }
  // The value returned by function 04h (default 1954h).
  void SetInitAnswer(uint16_t ax) { initAnswer_ = ax; }
  void SetTimeout(bool on) { timeout_ = on; }
  void SetRoom(bool on) { room_ = on; }
  // The next `polls` status calls report no room to send; room returns afterwards.
  void NoRoomForPolls(unsigned polls) { noRoomPolls_ = polls; }
  // The carrier drops once `bytes` more bytes have been transmitted.
  void DropCarrierAfter(size_t bytes) { dropAfter_ = bytes; }
  // Replaces the whole status reply of function 03h (AH:AL) until reset with nullopt.
  void SetRawStatus(std::optional<uint16_t> ax) { rawStatus_ = ax; }
  // Called at every status request, before the reply is built.
  void OnStatus(std::function<void()> hook) { onStatus_ = std::move(hook); }
  void SetInputFd(int fd) { inputFd_ = fd; }
  // What Kind() answers (default Pty: a line on which the door speaks no telnet).
  void SetKind(LineKind kind) { kind_ = kind; }

  // The handle that UseHandle attached, with its port and kind (nullopt: none).
  struct Attached {
    uint16_t port;
    int fd;
    HandleKind kind;
  };
  [[nodiscard]] const std::optional<Attached>& AttachedHandle() const { return attached_; }
  // The descriptor that counts as open in the fake, and its kind (-1: none is open).
  void SetOpenHandle(int fd, HandleKind kind) {
    openHandle_ = fd;
    openKind_ = kind;
  }

  // Driver calls (functions 01h-04h) made so far, and the port of the last one.
  [[nodiscard]] unsigned Calls() const { return calls_; }
  [[nodiscard]] unsigned StatusCalls() const { return statusCalls_; }
  [[nodiscard]] int LastCallPort() const { return lastPort_; }

 private:
  void Count(uint16_t port) {
    ++calls_;
    lastPort_ = port;
  }

  std::deque<uint8_t> rx_;
  std::string sent_;
  bool carrier_ = true;
  bool timeout_ = false;
  bool room_ = true;
  unsigned noRoomPolls_ = 0;
  std::optional<size_t> dropAfter_;
  std::optional<uint16_t> rawStatus_;
  std::function<void()> onStatus_;
  uint16_t initAnswer_ = fossil::kInitAnswer;
  int inputFd_ = -1;
  std::optional<Attached> attached_;
  int openHandle_ = -1;
  HandleKind openKind_ = HandleKind::Tty;
  LineKind kind_ = LineKind::Pty;
  unsigned calls_ = 0, statusCalls_ = 0;
  int lastPort_ = -1;
};

}  // namespace qb
