// Blocks prepared the way the door prepares them, for the driver tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ipx.h"

namespace qbt {

constexpr uint16_t kDoorSocket = 0x6FA0;
using Node = std::array<uint8_t, 6>;

inline void PutFragments(qb::IpxBlock& b, uint16_t dataSize) {
  b.ecb[qb::ipx::kEcbFragmentCount] = 2;
  b.ecb[qb::ipx::kEcbFragment1Size] = qb::ipx::kHeaderSize;
  b.ecb[qb::ipx::kEcbFragment2Size] = static_cast<uint8_t>(dataSize);
  b.ecb[qb::ipx::kEcbFragment2Size + 1] = static_cast<uint8_t>(dataSize >> 8);
}

inline void PrepareListen(qb::IpxBlock& b, uint16_t socket = kDoorSocket,
                          uint16_t dataSize = qb::ipx::kDataSize) {
  b = qb::IpxBlock{};
  b.ecb[qb::ipx::kEcbSocket] = static_cast<uint8_t>(socket >> 8);
  b.ecb[qb::ipx::kEcbSocket + 1] = static_cast<uint8_t>(socket);
  PutFragments(b, dataSize);
}

// A send block for `text` (padded with zero bytes to 100) to `node` on network 0; the
// immediate address is the node itself, as the local-target query gives it.
inline void PrepareSend(qb::IpxBlock& b, const Node& node, std::string_view text,
                        uint16_t socket = kDoorSocket, uint16_t dataSize = qb::ipx::kDataSize) {
  b = qb::IpxBlock{};
  std::copy(node.begin(), node.end(), b.header.begin() + qb::ipx::kHdrDestNode);
  b.header[qb::ipx::kHdrDestSocket] = static_cast<uint8_t>(socket >> 8);
  b.header[qb::ipx::kHdrDestSocket + 1] = static_cast<uint8_t>(socket);
  b.ecb[qb::ipx::kEcbSocket] = static_cast<uint8_t>(socket >> 8);
  b.ecb[qb::ipx::kEcbSocket + 1] = static_cast<uint8_t>(socket);
  std::copy(node.begin(), node.end(), b.ecb.begin() + qb::ipx::kEcbImmediate);
  PutFragments(b, dataSize);
  std::copy_n(text.begin(), std::min(text.size(), b.data.size()), b.data.begin());
}

inline Node ImmediateOf(const qb::IpxBlock& b) {
  Node n{};
  std::copy_n(b.ecb.begin() + qb::ipx::kEcbImmediate, 6, n.begin());
  return n;
}

// The data of a block up to its first zero byte.
inline std::string TextOf(const qb::IpxBlock& b) {
  auto end = std::find(b.data.begin(), b.data.end(), uint8_t{0});
  return std::string(b.data.begin(), end);
}

// The bytes of an address, a node or a part of a block as a string, to compare and dump.
inline std::string Bytes(const auto& a) {
  return std::string(a.begin(), a.end());
}

// One pass of the door over its receive sets on `ipx`: the driver's time, then the first
// block (lowest number) whose in-use flag is 0 is copied to `last` and posted again. Whether
// a block was complete; its text in `text`.
template <size_t N>
bool DoorPass(qb::Ipx& ipx, std::array<qb::IpxBlock, N>& sets, qb::IpxBlock& last,
              std::string& text) {
  ipx.RelinquishControl();
  for (auto& b : sets) {
    if (b.InUse() != 0) continue;
    last = b;
    text = TextOf(b);
    PrepareListen(b);
    ipx.Listen(b);
    return true;
  }
  text.clear();
  return false;
}

}  // namespace qbt
