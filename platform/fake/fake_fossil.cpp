/*
 * Answers each driver call from switches and buffers held in the object, which a test sets and
 * Status turns into reply bits.
 */
#include "platform/fake/fake_fossil.h"

namespace qb {

uint16_t FakeFossil::Init(uint16_t port) {
  Count(port);
  if (attached_ && attached_->port == port &&
      (attached_->fd != openHandle_ || attached_->kind != openKind_))
    return 0;
  return initAnswer_;
}

void FakeFossil::UseHandle(uint16_t port, int fd, HandleKind expected) {
  attached_ = Attached{port, fd, expected};
}

uint16_t FakeFossil::Status(uint16_t port) {
  Count(port);
  ++statusCalls_;
  // Runs first, so bytes the hook feeds or a carrier it drops show in this very reply.
  if (onStatus_) onStatus_();
  if (rawStatus_) return *rawStatus_;
  uint16_t ax = 0;
  bool room = room_;
  if (noRoomPolls_ > 0) {
    --noRoomPolls_;
    room = false;
  }
  if (!rx_.empty()) ax |= fossil::kDataReady;
  if (room) ax |= fossil::kTxRoom | fossil::kTxEmpty;
  if (timeout_) ax |= fossil::kTimeout;
  if (carrier_) ax |= fossil::kCarrier | fossil::kDsr | fossil::kCts;
  return ax;
}

void FakeFossil::Transmit(uint16_t port, uint8_t ch) {
  Count(port);
  if (!carrier_) return;
  sent_ += static_cast<char>(ch);
  if (dropAfter_) {
    // The byte is already in sent_: with 2 set, the second byte goes out and then the carrier
    // drops; 0 acts like 1.
    if (*dropAfter_ <= 1) {
      carrier_ = false;
      dropAfter_.reset();
    } else {
      --*dropAfter_;
    }
  }
}

uint8_t FakeFossil::Receive(uint16_t port) {
  Count(port);
  if (rx_.empty()) return 0;
  uint8_t b = rx_.front();
  rx_.pop_front();
  return b;
}

int FakeFossil::InputFd(uint16_t) {
  return inputFd_;
}

}  // namespace qb
