// The IPX network driver as the door uses it: detect, open and close a socket, the local
// target of a destination, send, listen, cancel, the station's own address, and the driver's
// share of processor time in which it completes receive blocks.
//
// The blocks keep their DOS byte layouts: a 48-byte event control block (ECB) and a 30-byte
// header, with the message buffer as the second fragment. A Linux address does not fit the
// ECB's 4-byte fragment addresses, so the two fragments travel with the ECB in one IpxBlock;
// the driver reads the fragment sizes from the ECB and the bytes from the block's arrays, and
// leaves the address fields as the door wrote them.
//
// Real back ends: UdpIpx (two UDP sockets a task, every datagram authenticated) and MqttIpx
// (the same sealed datagrams through an MQTT broker). Tests use InProcessIpx: several drivers
// on one in-process network.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qb {

namespace ipx {
constexpr size_t kHeaderSize = 30;
constexpr size_t kEcbSize = 48;
constexpr size_t kDataSize = 100;  // the door's messages; the largest second fragment

// ECB field offsets.
constexpr size_t kEcbLink = 0;              // 4 bytes
constexpr size_t kEcbServiceRoutine = 4;    // 4 bytes, far address
constexpr size_t kEcbInUse = 8;             // 1 byte: non-zero while the driver holds the block
constexpr size_t kEcbCompletion = 9;        // 1 byte
constexpr size_t kEcbSocket = 10;           // 2 bytes, high byte first
constexpr size_t kEcbWorkspace = 12;        // 4 bytes
constexpr size_t kEcbDriverWorkspace = 16;  // 12 bytes
constexpr size_t kEcbImmediate = 28;        // 6 bytes: node to hand to / node it came from
constexpr size_t kEcbFragmentCount = 34;    // 2 bytes, little-endian
constexpr size_t kEcbFragment1 = 36;        // 4-byte address, 2-byte size at 40
constexpr size_t kEcbFragment1Size = 40;
constexpr size_t kEcbFragment2 = 42;  // 4-byte address, 2-byte size at 46
constexpr size_t kEcbFragment2Size = 46;

// Header field offsets.
constexpr size_t kHdrChecksum = 0;        // 2 bytes
constexpr size_t kHdrLength = 2;          // 2 bytes
constexpr size_t kHdrTransport = 4;       // 1 byte
constexpr size_t kHdrPacketType = 5;      // 1 byte
constexpr size_t kHdrDestNetwork = 6;     // 4 bytes
constexpr size_t kHdrDestNode = 10;       // 6 bytes
constexpr size_t kHdrDestSocket = 16;     // 2 bytes, high byte first
constexpr size_t kHdrSourceNetwork = 18;  // 4 bytes
constexpr size_t kHdrSourceNode = 22;     // 6 bytes
constexpr size_t kHdrSourceSocket = 28;   // 2 bytes, high byte first

// Completion codes.
constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kCannotCancel = 0xF9;
constexpr uint8_t kNoPath = 0xFA;
constexpr uint8_t kCancelled = 0xFC;
constexpr uint8_t kMalformed = 0xFD;   // a datagram larger than the block's fragments
constexpr uint8_t kSocketFull = 0xFE;  // opening: socket table full; sending: no listener
constexpr uint8_t kFailure = 0xFF;     // socket not open, block not in use, no driver

// The node address of a broadcast.
constexpr std::array<uint8_t, 6> kBroadcastNode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace ipx

// One ECB with its two fragments (header, data).
struct IpxBlock {
  std::array<uint8_t, ipx::kEcbSize> ecb{};
  std::array<uint8_t, ipx::kHeaderSize> header{};
  std::array<uint8_t, ipx::kDataSize> data{};
  // Not part of the DOS layout: set by the driver when it completes a receive block, who
  // sent the datagram. The same 8 bytes for every datagram of one start of the sending
  // driver and never those of another start (on UDP the sender's session), so a receiver can
  // tell a line's door from an earlier or a forged one that uses the same node address.
  std::array<uint8_t, 8> sender{};

  [[nodiscard]] uint8_t InUse() const { return ecb[ipx::kEcbInUse]; }
  [[nodiscard]] uint8_t Completion() const { return ecb[ipx::kEcbCompletion]; }
};

class Ipx {
 public:
  virtual ~Ipx() = default;

  // Multiplex 2Fh, AX = 7A00h: true when a usable driver is installed.
  [[nodiscard]] virtual bool Detect() = 0;
  // When Detect() found no usable driver: one line saying why (a key file, a setting, a
  // socket), for the start-up screen and the log. Empty when there is nothing to add.
  [[nodiscard]] virtual std::string Problem() const { return {}; }

  // Function 00h. `socket` is a number (the driver's byte order is its own business); 0 asks
  // for a free socket, which is stored back. Completion code: 0 opened, FEh socket table
  // full, FFh already open (or no driver).
  [[nodiscard]] virtual uint8_t OpenSocket(uint16_t& socket, bool longLived) = 0;
  // Function 01h: closes the socket and releases every block still held on it (their in-use
  // flags become 0, completion code FCh).
  virtual void CloseSocket(uint16_t socket) = 0;
  // Function 02h. `request`: network (4), node (6), socket (2, high byte first). On success
  // (0) `immediate` holds the node to hand the datagram to and `ticks` the transport time;
  // FAh: no path (nothing is written to `immediate`).
  [[nodiscard]] virtual uint8_t GetLocalTarget(std::span<const uint8_t, 12> request,
                                               std::span<uint8_t, 6> immediate,
                                               uint16_t& ticks) = 0;
  // Function 03h: sends the datagram the block describes (header and data, to the header's
  // destination, handed to the ECB's immediate address). The send is complete (in-use 0,
  // completion code set) when the call returns.
  virtual void Send(IpxBlock& block) = 0;
  // Function 04h: the driver holds the block (in-use non-zero) until a datagram for the
  // block's socket fills it, it is cancelled, or its socket is closed. The block must not
  // move or be destroyed while it is held.
  virtual void Listen(IpxBlock& block) = 0;
  // Function 06h: 0 cancelled (in-use 0, completion code FCh); FFh the block is not held.
  [[nodiscard]] virtual uint8_t Cancel(IpxBlock& block) = 0;
  // Function 09h: network (4) and node (6) of this station.
  virtual void GetAddress(std::span<uint8_t, 10> out) = 0;
  // Function 0Ah: the driver's work that a DOS driver does at interrupt time. It completes
  // at most one held receive block from a datagram that has arrived, and only when no block
  // it completed earlier is still unclaimed (not yet listened again or cancelled), so that
  // the door, which takes the lowest-numbered completed block first, sees the datagrams in
  // their arrival order.
  virtual void RelinquishControl() = 0;
  // A descriptor that is readable while a datagram may be waiting; -1 when there is none.
  [[nodiscard]] virtual int InputFd() = 0;
  // Datagrams received and dropped unhandled (forged, replayed, stale, unauthenticated,
  // malformed), for diagnostics.
  [[nodiscard]] virtual uint64_t Dropped() const { return 0; }
  // How often the driver's connection to the network has come back after it was lost (a
  // broker's connection); 0 for a network that cannot be lost. Datagrams sent to this
  // station meanwhile are lost and the other stations may have taken it for gone, so the
  // door joins its chat anew when the count changes.
  [[nodiscard]] virtual uint64_t Reconnects() const { return 0; }
};

}  // namespace qb
