/*
 * Moves datagrams between drivers of one process by direct calls. Send checks the block, builds
 * the datagram as the receiver will see it and has the network queue a copy at each addressee; the
 * receiver's RelinquishControl later moves it into a listening block. Whatever changes a queue
 * ends in UpdateReadiness, which keeps the eventfd in step with it.
 */
#include "platform/fake/inprocess_ipx.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/ipx_blocks.h"

namespace qb {

// ---- InProcessNetwork ----

void InProcessNetwork::Detach(InProcessIpx* driver) {
  drivers_.erase(std::remove(drivers_.begin(), drivers_.end(), driver), drivers_.end());
}

// The first driver gets 02 00 00 00 00 01. Detach gives no number back, so a driver created later
// does not take over the node of a destroyed one.
std::array<uint8_t, 6> InProcessNetwork::NextNode() {
  const uint32_t n = nextNode_++;
  return {0x02,
          0x00,
          static_cast<uint8_t>(n >> 24),
          static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n)};
}

bool InProcessNetwork::Deliver(const InProcessIpx& from, const std::array<uint8_t, 6>& immediate,
                               const Datagram& d) {
  // Either address is enough: the destination node in the header or the block's immediate address.
  const bool broadcast = std::equal(ipx::kBroadcastNode.begin(), ipx::kBroadcastNode.end(),
                                    d.header.begin() + ipx::kHdrDestNode) ||
                         immediate == ipx::kBroadcastNode;
  bool delivered = false;
  for (InProcessIpx* to : drivers_) {
    if (to == &from || !to->installed_ || !to->IsOpen(d.socket)) continue;
    if (!broadcast && to->node_ != immediate) continue;
    to->Arrive(d);
    delivered = true;
  }
  // A broadcast succeeds even with no receiver. A unicast that Arrive then drops still counts as
  // delivered, so its sender sees success.
  return broadcast || delivered;
}

// ---- InProcessIpx ----

InProcessIpx::InProcessIpx(InProcessNetwork& network)
    : network_(network), node_(network.NextNode()) {
  sender_[0] = 'I';
  sender_[1] = 'P';
  std::copy(node_.begin(), node_.end(), sender_.begin() + 2);
  eventFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!eventFd_) throw std::runtime_error("eventfd failed");
  // Comes last: if the eventfd fails, the destructor does not run, and an earlier Attach would
  // leave a dangling pointer in the network.
  network_.Attach(this);
}

InProcessIpx::~InProcessIpx() {
  network_.Detach(this);
}

void InProcessIpx::SetInstalled(bool installed, std::string problem) {
  installed_ = installed;
  problem_ = std::move(problem);
}

uint8_t InProcessIpx::OpenSocket(uint16_t& socket, bool /*longLived*/) {
  if (!installed_) return ipx::kFailure;
  // Tested before the duplicate check, so a full table gives this code even for a socket that is
  // already open.
  if (sockets_.size() >= socketTableSize_) return ipx::kSocketFull;
  if (socket == 0) {
    while (sockets_.count(nextDynamicSocket_) != 0) ++nextDynamicSocket_;
    // The caller learns the chosen number through the reference; the first one is 4000h unless
    // that is already open.
    socket = nextDynamicSocket_++;
  } else if (sockets_.count(socket) != 0) {
    return ipx::kFailure;
  }
  sockets_.insert(socket);
  return ipx::kSuccess;
}

void InProcessIpx::CloseSocket(uint16_t socket) {
  if (sockets_.erase(socket) == 0) return;
  blocks_.Close(socket);
  // Without this, a socket opened again under the same number would receive datagrams meant for
  // its earlier use.
  std::erase_if(queue_, [&](const InProcessNetwork::Datagram& d) { return d.socket == socket; });
  UpdateReadiness();
}

uint8_t InProcessIpx::GetLocalTarget(std::span<const uint8_t, 12> request,
                                     std::span<uint8_t, 6> immediate, uint16_t& ticks) {
  if (!installed_) return ipx::kFailure;
  return ipx::LocalTargetOnNetworkZero(request, immediate, ticks);
}

void InProcessIpx::Send(IpxBlock& block) {
  const uint16_t socket = ipx::EcbSocket(block);
  if (!installed_ || !IsOpen(socket)) return ipx::Finish(block, ipx::kFailure);
  const auto length = ipx::SendDataLength(block);
  if (!length) return ipx::Finish(block, ipx::kMalformed);
  if (!connected_) return ipx::Finish(block, ipx::kSocketFull);
  InProcessNetwork::Datagram d;
  d.header = ipx::ReceivedHeader(block.header, *length, node_, socket);
  d.data.assign(block.data.begin(), block.data.begin() + static_cast<ptrdiff_t>(*length));
  d.sourceNode = node_;
  d.sender = sender_;
  // High byte first: bytes 40h 01h give socket 4001h.
  d.socket = static_cast<uint16_t>((block.header[ipx::kHdrDestSocket] << 8) |
                                   block.header[ipx::kHdrDestSocket + 1]);
  std::array<uint8_t, 6> immediate{};
  std::copy_n(block.ecb.begin() + ipx::kEcbImmediate, 6, immediate.begin());
  const bool delivered = network_.Deliver(*this, immediate, d);
  ipx::Finish(block, delivered ? ipx::kSuccess : ipx::kSocketFull);
}

void InProcessIpx::Listen(IpxBlock& block) {
  blocks_.Listen(block, installed_ && IsOpen(ipx::EcbSocket(block)));
}

uint8_t InProcessIpx::Cancel(IpxBlock& block) {
  return blocks_.Cancel(block);
}

void InProcessIpx::GetAddress(std::span<uint8_t, 10> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  // Bytes 0-3 are the network number and stay zero; the node fills bytes 4-9. A driver not
  // installed reports ten zeros.
  if (installed_) std::copy(node_.begin(), node_.end(), out.begin() + 4);
}

void InProcessIpx::RelinquishControl() {
  if (!installed_) return;
  while (!queue_.empty() && !IsOpen(queue_.front().socket)) queue_.pop_front();
  if (!queue_.empty()) {
    const InProcessNetwork::Datagram& d = queue_.front();
    // Nothing overtakes a datagram that waits for a block.
    if (blocks_.Complete(d.socket, d.header, d.data, d.sourceNode, d.sender)) queue_.pop_front();
  }
  UpdateReadiness();
}

void InProcessIpx::Arrive(const InProcessNetwork::Datagram& d) {
  if (dropIncoming_ || !connected_) {
    ++dropped_;
    return;
  }
  queue_.push_back(d);
  UpdateReadiness();
}

void InProcessIpx::UpdateReadiness() {
  const bool want = !queue_.empty();
  // Three arrivals in a row write once, so a single read makes the descriptor unreadable again.
  if (want == signalled_) return;
  if (want) {
    const uint64_t one = 1;
    // Cannot fail on an eventfd counter that holds at most 1; `signalled_` keeps the state.
    (void)!write(eventFd_.get(), &one, sizeof one);
  } else {
    uint64_t value;
    // Resets the counter; a counter already 0 (EAGAIN) is the state wanted as well.
    (void)!read(eventFd_.get(), &value, sizeof value);
  }
  signalled_ = want;
}

}  // namespace qb
