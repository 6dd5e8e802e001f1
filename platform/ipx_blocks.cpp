#include "platform/ipx_blocks.h"

#include <algorithm>

namespace qb::ipx {

namespace {
uint16_t Le16(const IpxBlock& b, size_t at) {
  return static_cast<uint16_t>(b.ecb[at] | (b.ecb[at + 1] << 8));
}
}  // namespace

uint16_t EcbSocket(const IpxBlock& block) {
  return static_cast<uint16_t>((block.ecb[kEcbSocket] << 8) | block.ecb[kEcbSocket + 1]);
}

std::optional<size_t> SendDataLength(const IpxBlock& block) {
  const uint16_t count = Le16(block, kEcbFragmentCount);
  if (count < 1 || count > 2) return std::nullopt;
  if (Le16(block, kEcbFragment1Size) != kHeaderSize) return std::nullopt;
  if (count == 1) return size_t{0};
  const size_t size = Le16(block, kEcbFragment2Size);
  if (size > kDataSize) return std::nullopt;
  return size;
}

size_t ReceiveCapacity(const IpxBlock& block) {
  if (Le16(block, kEcbFragmentCount) < 2) return 0;
  return std::min<size_t>(Le16(block, kEcbFragment2Size), kDataSize);
}

std::array<uint8_t, kHeaderSize> ReceivedHeader(std::span<const uint8_t, kHeaderSize> sent,
                                                size_t dataLength,
                                                std::span<const uint8_t, 6> sourceNode,
                                                uint16_t sourceSocket) {
  std::array<uint8_t, kHeaderSize> h{};
  std::copy(sent.begin(), sent.end(), h.begin());
  const size_t length = kHeaderSize + dataLength;
  h[kHdrChecksum] = 0xFF;
  h[kHdrChecksum + 1] = 0xFF;
  h[kHdrLength] = static_cast<uint8_t>(length >> 8);
  h[kHdrLength + 1] = static_cast<uint8_t>(length);
  h[kHdrTransport] = 0;
  std::fill_n(h.begin() + kHdrSourceNetwork, 4, uint8_t{0});
  std::copy(sourceNode.begin(), sourceNode.end(), h.begin() + kHdrSourceNode);
  h[kHdrSourceSocket] = static_cast<uint8_t>(sourceSocket >> 8);
  h[kHdrSourceSocket + 1] = static_cast<uint8_t>(sourceSocket);
  return h;
}

void CompleteReceive(IpxBlock& block, std::span<const uint8_t, kHeaderSize> header,
                     std::span<const uint8_t> data, std::span<const uint8_t, 6> from) {
  std::copy(header.begin(), header.end(), block.header.begin());
  const size_t room = ReceiveCapacity(block);
  const size_t n = std::min(room, data.size());
  std::copy_n(data.begin(), n, block.data.begin());
  std::copy(from.begin(), from.end(), block.ecb.begin() + kEcbImmediate);
  Finish(block, data.size() > room ? kMalformed : kSuccess);
}

}  // namespace qb::ipx
