// The node-message handler (HandleMessage, run by the main loop's passes) of two door tasks
// with a task table, on an in-process network: task A (line 2) is in the chat, task B
// (line 5) in the chat or on its selection screen, and a raw station on the network sends the
// fuzz input as a sequence of 100-byte messages (a short last one is filled with zeros).
// Input: byte 0 bit 0 "B is in the chat too", bit 1 "send to A's node alone", bit 2 "the
// messages come from A's start-up on" (they then meet its start-up query and window fetch);
// the rest the messages, one every other millisecond.
#include <cstdint>
#include <memory>
#include <vector>

#include "door_rig.h"
#include "fuzz_support.h"
#include "platform/fake/inprocess_ipx.h"

namespace {

using namespace qb;
using qbfuzz::Line;
using qbfuzz::Net;

void Send(InProcessIpx& raw, const std::array<uint8_t, 6>& node, const uint8_t* bytes) {
  IpxBlock b;
  std::copy_n(node.begin(), 6, b.header.begin() + ipx::kHdrDestNode);
  b.header[ipx::kHdrDestSocket] = DoorSocket >> 8;
  b.header[ipx::kHdrDestSocket + 1] = DoorSocket & 0xFF;
  b.ecb[ipx::kEcbSocket] = DoorSocket >> 8;
  b.ecb[ipx::kEcbSocket + 1] = DoorSocket & 0xFF;
  std::copy_n(node.begin(), 6, b.ecb.begin() + ipx::kEcbImmediate);
  b.ecb[ipx::kEcbFragmentCount] = 2;
  b.ecb[ipx::kEcbFragment1Size] = ipx::kHeaderSize;
  b.ecb[ipx::kEcbFragment2Size] = NodeMessage::kSize;
  std::copy_n(bytes, NodeMessage::kSize, b.data.begin());
  raw.Send(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 40 * NodeMessage::kSize) return 0;
  const uint8_t mode = data[0];
  Net net("/door");
  Line& a = net.Add(2, "Erika Muster");
  Line& b = net.Add(5, "Otto Normal");
  InProcessIpx raw(net.network);
  uint16_t socket = DoorSocket;
  qbfuzz::Check(raw.OpenSocket(socket, false) == 0, "raw station's socket");
  const std::array<uint8_t, 6> to =
      (mode & 2) ? a.Node() : std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The raw station sends its next message every other millisecond of the clock, also while
  // a task waits (its start-up query, a window fetch), so that its messages answer those
  // waits too.
  size_t at = 1;
  bool odd = false;
  auto feed = [&] {
    odd = !odd;
    if (odd || at >= size) return;
    std::array<uint8_t, NodeMessage::kSize> m{};
    std::copy_n(data + at, std::min(NodeMessage::kSize, size - at), m.begin());
    at += NodeMessage::kSize;
    Send(raw, to, m.data());
  };
  net.RunUnderFeed(a, b, mode, feed, [&] { return at < size; });
  return 0;
}
