// The door's layer over the IPX driver: blocks prepared byte by byte, three receive blocks
// kept posted and polled in order, one send block rebuilt for every send.
#include <algorithm>

#include "common/bytes.h"
#include "door/net/net.h"
#include "door/task.h"

namespace qb {
namespace {

// Builds ECB and header images field by field and hands them to the platform driver, which is
// reached through one lookup that yields null until detection has succeeded. Control runs from
// detection to opening the socket to posting the receives: sending and posting are refused without
// SocketOpen, and polling without ReceivesPosted. A poll copies a completed block into the task's
// net state, where the message layer reads it, and a send takes its payload from Outgoing there.
// Cancelling clears both flags, so later sends and polls do nothing until the socket is opened and
// the receives are posted again.
[[nodiscard]] Ipx* Driver(Task& t) {
  return t.net.DriverFound ? t.platform.ipx : nullptr;
}

// Socket numbers go into headers, blocks and driver requests high byte first.
void PutSocket(std::span<uint8_t> bytes, size_t off, uint16_t socket) {
  // DoorSocket, 0x6FA0, is stored as 6F then A0, whatever the host's byte order.
  bytes[off] = static_cast<uint8_t>(socket >> 8);
  bytes[off + 1] = static_cast<uint8_t>(socket & 0xFF);
}

// The ECB fields common to sends and receives: socket and the two fragments (header, data).
void PrepareBlock(uint16_t socket, IpxBlock& block) {
  // Wipes everything left from the block's previous use, the immediate address included, so that
  // address can only be filled in after this call.
  block.ecb.fill(0);
  PutSocket(block.ecb, ipx::kEcbSocket, socket);
  PutU16(block.ecb, ipx::kEcbFragmentCount, 2);
  PutU16(block.ecb, ipx::kEcbFragment1Size, static_cast<uint16_t>(ipx::kHeaderSize));
  PutU16(block.ecb, ipx::kEcbFragment2Size, static_cast<uint16_t>(NodeMessage::kSize));
}

}  // namespace

// The high half of each byte comes first: the all-tasks address gives "00000000.FFFFFFFFFFFF". The
// socket is not part of the text.
std::string IpxAddressText(const NetAddress& a) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  auto put = [&](uint8_t b) {
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
  };
  for (uint8_t b : a.network) put(b);
  s += '.';
  for (uint8_t b : a.node) put(b);
  return s;
}

bool IpxDetect(Task& t) {
  t.net.IpxStatus = kIpxOk;
  t.net.DriverFound = t.platform.ipx != nullptr && t.platform.ipx->Detect();
  if (!t.net.DriverFound) t.net.IpxStatus = kIpxFailure;
  return t.net.DriverFound;
}

// Asks the platform's driver directly, because Driver() returns null after a failed detection,
// which is just when the reason is wanted.
std::string IpxProblem(const Task& t) {
  return t.platform.ipx != nullptr ? t.platform.ipx->Problem() : std::string();
}

bool IpxGetAddress(Task& t, NetAddress& out) {
  t.net.IpxStatus = kIpxOk;
  Ipx* d = Driver(t);
  if (d == nullptr) {
    t.net.IpxStatus = kIpxFailure;
    return false;
  }
  std::array<uint8_t, 10> reply{};
  d->GetAddress(reply);
  out = NetAddress{};
  // The reply holds the network in bytes 0 to 3 and the node in bytes 4 to 9.
  std::copy_n(reply.begin(), 4, out.network.begin());
  std::copy_n(reply.begin() + 4, 6, out.node.begin());
  out.socket = 0;
  t.net.OwnAddress = out;
  return true;
}

bool IpxOpenSocket(Task& t) {
  t.net.IpxStatus = kIpxOk;
  Ipx* d = Driver(t);
  if (d == nullptr) {
    t.net.IpxStatus = kIpxAlreadyOpen;  // completion code FFh
    return false;
  }
  uint16_t socket = DoorSocket;
  const uint8_t code = d->OpenSocket(socket, /*longLived=*/false);
  if (code == ipx::kSocketFull)
    t.net.IpxStatus = kIpxSocketTableFull;
  else if (code != ipx::kSuccess)
    t.net.IpxStatus = kIpxAlreadyOpen;
  t.net.SocketOpen = code == ipx::kSuccess;
  return t.net.SocketOpen;
}

bool IpxGetLocalTarget(Task& t, const NetAddress& destination, std::array<uint8_t, 6>& immediate) {
  Ipx* d = Driver(t);
  if (d == nullptr) {
    t.net.IpxStatus = kIpxFailure;
    return false;
  }
  std::array<uint8_t, 12> request{};
  std::copy(destination.network.begin(), destination.network.end(), request.begin());
  std::copy(destination.node.begin(), destination.node.end(), request.begin() + 4);
  // Completes the 12-byte request: network at 0, node at 4, socket at 10.
  PutSocket(request, 10, destination.socket);
  std::array<uint8_t, 6> reply{};
  uint16_t ticks = 0;
  const uint8_t code = d->GetLocalTarget(request, reply, ticks);
  if (code == ipx::kSuccess) {
    immediate = reply;
    t.net.IpxStatus = kIpxOk;
    return true;
  }
  t.net.IpxStatus = code == ipx::kNoPath ? kIpxNoRoute : kIpxFailure;
  return false;
}

void IpxPrepareSend(Task& t, uint16_t socket, const NetAddress& destination, IpxBlock& block) {
  block.header.fill(0);
  block.header[ipx::kHdrPacketType] = 0;
  std::copy(destination.network.begin(), destination.network.end(),
            block.header.begin() + ipx::kHdrDestNetwork);
  std::copy(destination.node.begin(), destination.node.end(),
            block.header.begin() + ipx::kHdrDestNode);
  PutSocket(block.header, ipx::kHdrDestSocket, destination.socket);
  // A failed query leaves the immediate address at zero bytes.
  std::array<uint8_t, 6> immediate{};
  (void)IpxGetLocalTarget(t, destination, immediate);
  PrepareBlock(socket, block);
  // Must follow PrepareBlock, which zeroes the whole ECB.
  std::copy(immediate.begin(), immediate.end(), block.ecb.begin() + ipx::kEcbImmediate);
}

void IpxPrepareListen(uint16_t socket, IpxBlock& block) {
  block.header.fill(0);
  PrepareBlock(socket, block);
}

// The caller fills Outgoing first. Preparing the block runs a route query that overwrites
// IpxStatus, so the status is set again after the send.
void IpxSendMessage(Task& t, const NetAddress& destination) {
  Ipx* d = Driver(t);
  t.net.IpxStatus = kIpxOk;
  if (d == nullptr || !t.net.SocketOpen) {
    t.net.IpxStatus = kIpxFailure;
    return;
  }
  // Sends complete before the driver returns, so the block is never rebuilt while held.
  IpxPrepareSend(t, DoorSocket, destination, t.net.SendBlock);
  t.net.SendBlock.data = t.net.Outgoing.bytes();
  d->Send(t.net.SendBlock);
  // The send's own status; whether the datagram went out is not looked at.
  t.net.IpxStatus = kIpxOk;
  ++t.net.Sent;
  // Only a broadcast puts off the next presence message; a reply to a single node leaves that
  // timer alone.
  if (destination == AllTasks()) t.net.LastBroadcastMs = t.clock.MonotonicMs();
}

void IpxPostReceives(Task& t) {
  Ipx* d = Driver(t);
  t.net.IpxStatus = kIpxOk;
  if (d == nullptr || !t.net.SocketOpen) {
    t.net.IpxStatus = kIpxFailure;
    return;
  }
  for (IpxBlock& b : t.net.ReceiveBlocks) {
    IpxPrepareListen(DoorSocket, b);
    d->Listen(b);
  }
  t.net.ReceivesPosted = true;
}

bool IpxPoll(Task& t) {
  Ipx* d = Driver(t);
  if (d == nullptr || !t.net.ReceivesPosted) return false;
  d->RelinquishControl();
  for (IpxBlock& b : t.net.ReceiveBlocks) {
    if (b.InUse() != 0) continue;
    const bool failed = b.Completion() != ipx::kSuccess;
    if (!failed) {
      // Copied before the block is prepared again, which zeroes its ECB. SendToSender and LastFrom
      // later read the sender's node from this copy.
      t.net.LastBlock = b.ecb;
      t.net.LastSender = b.sender;
      t.net.LastMessage = NodeMessage(std::span<const uint8_t, NodeMessage::kSize>(b.data));
    }
    IpxPrepareListen(DoorSocket, b);
    d->Listen(b);
    // A failed block ends the poll even if a later one holds a message. With block 0 failed and
    // block 1 complete, this call returns false and block 1 waits for the next poll; the Last*
    // copies keep the previous message.
    if (failed) {
      ++t.net.FailedBlocks;
      return false;
    }
    ++t.net.Received;
    return true;
  }
  return false;
}

void IpxCancelReceives(Task& t) {
  Ipx* d = Driver(t);
  if (d == nullptr) return;
  if (t.net.ReceivesPosted) {
    // Failures are of no consequence: closing the socket releases every block.
    for (IpxBlock& b : t.net.ReceiveBlocks) (void)d->Cancel(b);
  }
  t.net.ReceivesPosted = false;
  // Each step depends on its own flag, so a second call does nothing, and a socket opened without
  // posted receives is still closed.
  if (t.net.SocketOpen) d->CloseSocket(DoorSocket);
  t.net.SocketOpen = false;
}

int NetInputFd(Task& t) {
  Ipx* d = Driver(t);
  // Gives -1 until the receives are posted, even when the driver has a descriptor.
  return d != nullptr && t.net.ReceivesPosted ? d->InputFd() : -1;
}

NetAddress AllTasks() {
  NetAddress a;
  a.node = ipx::kBroadcastNode;
  a.socket = DoorSocket;
  return a;
}

}  // namespace qb
