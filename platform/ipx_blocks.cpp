/*
 * Moves receive blocks through two lists and translates between ECB bytes and the values a driver
 * works with. Listen puts a block in held_, Complete fills it and notes it in unclaimed_, and a
 * later Listen, Cancel or Close removes that note. While a note remains, Complete returns false
 * for every socket and stores nothing, so the datagram stays with the caller. The free functions
 * keep no state of their own; OpenInTable changes the set it is given.
 */
#include "platform/ipx_blocks.h"

#include <algorithm>

namespace qb::ipx {

namespace {
[[nodiscard]] uint16_t Le16(const IpxBlock& b, size_t at) {
  return static_cast<uint16_t>(b.ecb[at] | (b.ecb[at + 1] << 8));
}
}  // namespace

uint16_t EcbSocket(const IpxBlock& block) {
  return static_cast<uint16_t>((block.ecb[kEcbSocket] << 8) | block.ecb[kEcbSocket + 1]);
}

std::optional<size_t> SendDataLength(const IpxBlock& block) {
  const uint16_t count = Le16(block, kEcbFragmentCount);
  if (count < 1 || count > 2) return std::nullopt;
  // Checked before the one-fragment return, so a block without data also needs a 30-byte first
  // fragment.
  if (Le16(block, kEcbFragment1Size) != kHeaderSize) return std::nullopt;
  if (count == 1) return size_t{0};
  const size_t size = Le16(block, kEcbFragment2Size);
  if (size > kDataSize) return std::nullopt;
  return size;
}

size_t ReceiveCapacity(const IpxBlock& block) {
  if (Le16(block, kEcbFragmentCount) < 2) return 0;
  // The clamp keeps a large size in the ECB from causing writes past the data array: 512 gives
  // 100.
  return std::min<size_t>(Le16(block, kEcbFragment2Size), kDataSize);
}

std::array<uint8_t, kHeaderSize> ReceivedHeader(std::span<const uint8_t, kHeaderSize> sent,
                                                size_t dataLength,
                                                std::span<const uint8_t, 6> sourceNode,
                                                uint16_t sourceSocket) {
  std::array<uint8_t, kHeaderSize> h{};
  // The whole header is copied first, so the packet type and destination survive; the lines below
  // overwrite the rest.
  std::copy(sent.begin(), sent.end(), h.begin());
  const size_t length = kHeaderSize + dataLength;
  h[kHdrChecksum] = 0xFF;
  h[kHdrChecksum + 1] = 0xFF;
  h[kHdrLength] = static_cast<uint8_t>(length >> 8);
  // 100 data bytes make a length of 130, stored as 00h 82h.
  h[kHdrLength + 1] = static_cast<uint8_t>(length);
  h[kHdrTransport] = 0;
  std::fill_n(h.begin() + kHdrSourceNetwork, 4, uint8_t{0});
  std::copy(sourceNode.begin(), sourceNode.end(), h.begin() + kHdrSourceNode);
  h[kHdrSourceSocket] = static_cast<uint8_t>(sourceSocket >> 8);
  h[kHdrSourceSocket + 1] = static_cast<uint8_t>(sourceSocket);
  return h;
}

uint8_t LocalTargetOnNetworkZero(std::span<const uint8_t, 12> request,
                                 std::span<uint8_t, 6> immediate, uint16_t& ticks) {
  // Only the four network bytes decide; on failure `ticks` is left unwritten too.
  if (!std::all_of(request.begin(), request.begin() + 4, [](uint8_t b) { return b == 0; }))
    return kNoPath;
  std::copy(request.begin() + 4, request.begin() + 10, immediate.begin());
  ticks = 1;
  return kSuccess;
}

uint8_t OpenInTable(std::set<uint16_t>& open, uint16_t& socket) {
  if (socket == 0) {
    // With 4000h and 4001h open, the search ends at 4002h.
    socket = 0x4000;
    while (open.count(socket) != 0) ++socket;
  } else if (open.count(socket) != 0) {
    return kFailure;
  }
  open.insert(socket);
  return kSuccess;
}

void CompleteReceive(IpxBlock& block, std::span<const uint8_t, kHeaderSize> header,
                     std::span<const uint8_t> data, std::span<const uint8_t, 6> from,
                     std::span<const uint8_t, 8> sender) {
  std::copy(header.begin(), header.end(), block.header.begin());
  const size_t room = ReceiveCapacity(block);
  // With room for 100 and 120 bytes arriving, 100 are copied and the code is FDh. After a shorter
  // datagram, the rest of the data array keeps its old bytes.
  const size_t n = std::min(room, data.size());
  std::copy_n(data.begin(), n, block.data.begin());
  std::copy(from.begin(), from.end(), block.ecb.begin() + kEcbImmediate);
  std::copy(sender.begin(), sender.end(), block.sender.begin());
  Finish(block, data.size() > room ? kMalformed : kSuccess);
}

void ReceiveBlocks::Claim(const IpxBlock& block) {
  std::erase_if(unclaimed_, [&](const Completed& c) { return c.block == &block; });
}

void ReceiveBlocks::Listen(IpxBlock& block, bool socketOpen) {
  Claim(block);
  // A second entry for the same block would let another datagram overwrite it after it had been
  // completed.
  std::erase_if(held_, [&](const HeldBlock& h) { return h.block == &block; });
  if (!socketOpen) return Finish(block, kFailure);
  block.ecb[kEcbCompletion] = 0;
  block.ecb[kEcbInUse] = kInUseListening;
  // The socket is noted now, so later changes to the ECB do not affect matching.
  held_.push_back(HeldBlock{&block, EcbSocket(block)});
}

uint8_t ReceiveBlocks::Cancel(IpxBlock& block) {
  // Cancelling a completed block returns FFh and keeps its completion code, but this claim lets
  // the next datagram in.
  Claim(block);
  auto it = std::find_if(held_.begin(), held_.end(),
                         [&](const HeldBlock& h) { return h.block == &block; });
  if (it == held_.end()) return kFailure;
  held_.erase(it);
  Finish(block, kCancelled);
  return kSuccess;
}

void ReceiveBlocks::Close(uint16_t socket) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->socket == socket) {
      Finish(*it->block, kCancelled);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  // A note left behind for a closed socket could hold up completion on all the others.
  std::erase_if(unclaimed_, [&](const Completed& c) { return c.socket == socket; });
}

bool ReceiveBlocks::Listening(uint16_t socket) const {
  return std::any_of(held_.begin(), held_.end(),
                     [&](const HeldBlock& h) { return h.socket == socket; });
}

bool ReceiveBlocks::Complete(uint16_t socket, std::span<const uint8_t, kHeaderSize> header,
                             std::span<const uint8_t> data, std::span<const uint8_t, 6> from,
                             std::span<const uint8_t, 8> sender) {
  if (!MayComplete()) return false;
  auto it = std::find_if(held_.begin(), held_.end(),
                         [&](const HeldBlock& h) { return h.socket == socket; });
  if (it == held_.end()) return false;
  // Taken before the erase, which invalidates `it`; the block itself lives outside the list.
  IpxBlock& block = *it->block;
  held_.erase(it);
  CompleteReceive(block, header, data, from, sender);
  unclaimed_.push_back(Completed{&block, socket});
  return true;
}

}  // namespace qb::ipx
