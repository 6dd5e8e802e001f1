// Sealed datagrams reaching the door's node-message handler through the real UDP driver: two
// door tasks with real UdpIpx drivers on loopback, in a network namespace of the target's
// own, task A (line 2) in the chat, task B (line 5) in the chat or on its selection screen;
// a station that holds the network key seals the fuzz input as node messages (100 bytes each,
// a short last one filled with zeros) and sends them one every other millisecond of the
// tasks' clock, so that every byte past the tag reaches the handler as a remote sender
// could make it. Input: byte 0 bit 0 "B is in the chat too", bit 1 "send to A's node alone",
// bit 2 "the messages come from A's start-up on" (they then meet its start-up query and
// window fetch), bit 3 "every third message is sent twice" (a replay), bit 4 "the station's
// clock is 40 s behind"; the rest the messages.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "door_rig.h"
#include "fuzz_network.h"
#include "fuzz_support.h"

namespace {

using namespace qb;

// The wire form of one node message from `station` to `to` (a node or the broadcast node).
std::vector<uint8_t> Sealed(const qbfuzz::Station& station, const std::array<uint8_t, 6>& to,
                            uint64_t sequence, uint64_t stamp, const uint8_t* message) {
  std::vector<uint8_t> plain(ipx::kHeaderSize + NodeMessage::kSize, 0);
  plain[ipx::kHdrLength] = static_cast<uint8_t>(plain.size() >> 8);
  plain[ipx::kHdrLength + 1] = static_cast<uint8_t>(plain.size() & 0xFF);
  plain[ipx::kHdrPacketType] = 4;
  std::copy(to.begin(), to.end(), plain.begin() + ipx::kHdrDestNode);
  plain[ipx::kHdrDestSocket] = DoorSocket >> 8;
  plain[ipx::kHdrDestSocket + 1] = DoorSocket & 0xFF;
  std::copy(station.Node().begin(), station.Node().end(), plain.begin() + ipx::kHdrSourceNode);
  plain[ipx::kHdrSourceSocket] = DoorSocket >> 8;
  plain[ipx::kHdrSourceSocket + 1] = DoorSocket & 0xFF;
  std::copy_n(message, NodeMessage::kSize, plain.begin() + ipx::kHeaderSize);
  const envelope::Session session{0x5E, 0xA1, 0xED, 1, 2, 3, 4, 5};
  return envelope::Seal(qbfuzz::FuzzKey(), session, sequence, stamp, plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 40 * NodeMessage::kSize) return 0;
  const uint8_t mode = data[0];
  qbfuzz::Net net("/door");
  qbfuzz::Line& a = net.Add(qbfuzz::LoopbackDriver(), 2, "Erika Muster");
  qbfuzz::Line& b = net.Add(qbfuzz::LoopbackDriver(), 5, "Otto Normal");
  qbfuzz::Station station;
  const bool unicast = mode & 2;
  // The station's clock: the drivers' own, or 40 s behind (its datagrams are then stale).
  const int64_t skew = (mode & 16) ? -40000 : 0;
  size_t at = 1;
  uint64_t sequence = 0;
  int sentCount = 0;
  bool odd = false;
  std::vector<uint8_t> last;
  auto feed = [&] {
    odd = !odd;
    if (odd || at >= size) return;
    std::array<uint8_t, NodeMessage::kSize> m{};
    std::copy_n(data + at, std::min(NodeMessage::kSize, size - at), m.begin());
    at += NodeMessage::kSize;
    const std::array<uint8_t, 6> node = unicast ? a.Node() : ipx::kBroadcastNode;
    const uint64_t stamp = static_cast<uint64_t>(static_cast<int64_t>(qbfuzz::WallMs()) + skew);
    last = Sealed(station, node, ++sequence, stamp, m.data());
    const std::array<uint8_t, 6> to = a.Node();
    station.Send(last, unicast ? &to : nullptr);
    if ((mode & 8) && ++sentCount % 3 == 0) station.Send(last, unicast ? &to : nullptr);
  };
  net.RunUnderFeed(a, b, mode, feed, [&] { return at < size; });
  return 0;
}
