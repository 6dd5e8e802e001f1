// Block handling shared by the IPX drivers: reading the fields a driver takes from an ECB and
// filling a receive block from a datagram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/ipx.h"

namespace qb::ipx {

// The socket of the ECB (stored high byte first).
[[nodiscard]] uint16_t EcbSocket(const IpxBlock& block);
// The number of data bytes a send block describes: 0 with one fragment, the second
// fragment's size with two. nullopt when the block is malformed (no fragment, more than
// two, a first fragment other than the 30-byte header, a second fragment larger than the
// block's data array).
[[nodiscard]] std::optional<size_t> SendDataLength(const IpxBlock& block);
// How many data bytes a listen block takes (its second fragment's size, at most kDataSize;
// 0 with fewer than two fragments).
[[nodiscard]] size_t ReceiveCapacity(const IpxBlock& block);

// The header a receiver sees for a datagram sent with `sent` as its header: checksum FFFFh,
// length 30 + `dataLength` (high byte first), transport control 0, packet type and the
// destination fields as sent, source network 0, the given source node and socket.
[[nodiscard]] std::array<uint8_t, kHeaderSize> ReceivedHeader(
    std::span<const uint8_t, kHeaderSize> sent, size_t dataLength,
    std::span<const uint8_t, 6> sourceNode, uint16_t sourceSocket);

// Completes a held listen block with a datagram: header, data (as much as the block takes),
// immediate address := `from`, sender := `sender`, completion code 0 (FDh when the data did
// not fit), in-use 0.
void CompleteReceive(IpxBlock& block, std::span<const uint8_t, kHeaderSize> header,
                     std::span<const uint8_t> data, std::span<const uint8_t, 6> from,
                     std::span<const uint8_t, 8> sender);

// Function 02h on a driver whose stations all stand on network 0 and reach each other
// directly: the node asked for is the immediate address, one tick away; any other network
// has no path (FAh, `immediate` untouched).
[[nodiscard]] uint8_t LocalTargetOnNetworkZero(std::span<const uint8_t, 12> request,
                                               std::span<uint8_t, 6> immediate, uint16_t& ticks);

// Function 00h's bookkeeping in a driver's table of open sockets: `socket` 0 takes the first
// free number from 4000h on (stored back); a socket already open gives FFh.
[[nodiscard]] uint8_t OpenInTable(std::set<uint16_t>& open, uint16_t& socket);

// Ends a block's time with the driver: completion code `code`, in-use 0.
inline void Finish(IpxBlock& block, uint8_t code) {
  block.ecb[kEcbCompletion] = code;
  block.ecb[kEcbInUse] = 0;
}

// The in-use value of a block the driver holds for listening.
constexpr uint8_t kInUseListening = 0xFE;

// The listen blocks a driver holds and the ones it has completed that the door has not
// claimed yet, with the rule that keeps the door's view in arrival order: a new block is
// completed only while no completed block is unclaimed. A block is claimed when it is
// listened again or cancelled (or its socket is closed). Blocks are compared by address and
// a completed block is never touched again, so the door may reuse or destroy it.
class ReceiveBlocks {
 public:
  // Holds the block for its ECB socket (in-use FEh, completion 0) when `socketOpen`;
  // otherwise finishes it with FFh at once. A block held already is moved to the end.
  void Listen(IpxBlock& block, bool socketOpen);
  // 0: the held block is released with FCh; FFh: it was not held.
  [[nodiscard]] uint8_t Cancel(IpxBlock& block);
  // Releases every block held on `socket` with FCh and forgets its completed blocks.
  void Close(uint16_t socket);
  // True when a datagram may be put into a block now: every completed block is claimed.
  [[nodiscard]] bool MayComplete() const { return unclaimed_.empty(); }
  // True when a block is held on `socket`.
  [[nodiscard]] bool Listening(uint16_t socket) const;
  // Completes the block listened first on `socket` with the datagram (CompleteReceive);
  // false when none is held there or MayComplete() is false.
  [[nodiscard]] bool Complete(uint16_t socket, std::span<const uint8_t, kHeaderSize> header,
                              std::span<const uint8_t> data, std::span<const uint8_t, 6> from,
                              std::span<const uint8_t, 8> sender);
  [[nodiscard]] size_t Held() const { return held_.size(); }

 private:
  struct HeldBlock {
    IpxBlock* block;
    uint16_t socket;
  };
  struct Completed {
    const IpxBlock* block;  // compared, never dereferenced
    uint16_t socket;
  };
  void Claim(const IpxBlock& block);

  std::deque<HeldBlock> held_;        // in listen order
  std::vector<Completed> unclaimed_;  // completed, not yet listened again or cancelled
};

}  // namespace qb::ipx
