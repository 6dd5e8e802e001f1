// UdpIpx: the IPX driver on UDP/IPv4, the real back end.
//
// Each driver has two UDP sockets: a broadcast listener on port 28576, shared by every
// driver of the host (SO_REUSEADDR), and a unicast socket on a free port. The station's
// node is the unicast socket's IPv4 address and port (6 bytes, network order), its network
// number 0. A datagram to node FF FF FF FF FF FF goes from the unicast socket to the
// broadcast address; any other goes to the node in the ECB's immediate address.
//   Loopback (default): unicast socket on 127.0.0.1, listener bound to 127.255.255.255,
//     broadcasts sent there; nothing is reachable from outside the host.
//   LAN (setting QBOTE_NET=<interface>): unicast socket on the interface's IPv4 address,
//     broadcasts to the multicast group 239.255.111.160 with TTL 1 on that interface.
//
// Every datagram is sealed: the 30-byte header (source fields filled by the sender) and the
// data (0 to 100 bytes) travel encrypted and authenticated in the envelope of
// platform/linux/net_envelope.h (session, sequence and time stamp in the clear, then the
// sealed header and data and the tag, under the network key). A receiver drops and counts
// (Dropped, DroppedFor) what fails the tag, repeats or goes back in a session's sequence,
// lies more than 30 s off its own clock, was stamped before the driver started, has the
// wrong size or header, or comes from its own session.
//
// The start cut-off: the driver reads its wall clock before it binds its sockets and takes
// no datagram stamped earlier (a datagram of an ended door, replayed by whoever captured it,
// never reaches a door started after it). On loopback all drivers read one clock and the
// cut-off is the start itself; in LAN mode it is envelope::kPeerClockToleranceMs (2 s)
// earlier, for machines whose clocks NTP keeps in step.
//
// The key comes from the file the setting QBOTE_NET_KEY names, else from QBOTE.KEY in the
// program directory (envelope::LoadKey); one that cannot be used makes Detect() false with
// a Problem() line naming the file and the reason. LAN mode needs QBOTE_NET_KEY (the key
// shared by all machines).
//
// Received datagrams are taken from the sockets and completed into the listen blocks when
// the door gives the driver its time (RelinquishControl): in the order of their arrival on
// the host (kernel receive time stamps across both sockets, each sender's sequence within
// it), one completed block at a time as ipx.h describes. A call takes at most
// udp_ipx::kMaxTakenPerCall datagrams from the two sockets together, one from each in turn,
// so that no flood (garbage or not) keeps the door's loop from its caller, keyboard and
// clock; what is left waits in the kernel's buffers (1 MiB asked for each) for the next call.
// What is taken waits in the driver until a block is listening. InputFd() is one descriptor
// (an epoll set of both sockets, level-triggered, and an event for datagrams taken but not
// yet completed) that is readable while anything waits, in a socket or in the driver.
//
// The merge of the two sockets: a taken datagram is handed on only when no datagram that
// arrived before it can still be in either socket. A socket's queue is in arrival order, so
// that holds for a socket once a datagram that arrived no earlier was taken from it, or once
// the socket was found empty after the datagram was taken (this also covers a clock set
// back). A datagram left in a flooded socket is therefore never overtaken by a later one
// from the other socket.
//
// Detect() does the setting up (key, sockets) on its first call; before it, and when it
// failed, every call answers FFh.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipx.h"
#include "platform/ipx_blocks.h"
#include "platform/linux/net_envelope.h"
#include "platform/unique_fd.h"

namespace qb {

namespace udp_ipx {
constexpr uint16_t kBroadcastPort = 28576;
constexpr const char* kLoopbackBroadcast = "127.255.255.255";
constexpr const char* kMulticastGroup = "239.255.111.160";
// Datagrams one RelinquishControl call reads from its two sockets at most. The door calls it
// for each message it takes (up to 32 a pass) and stops at a call that completes nothing, so
// a flood of garbage costs a pass one call's reads.
constexpr size_t kMaxTakenPerCall = 64;
}  // namespace udp_ipx

class UdpIpx : public Ipx {
 public:
  using Settings = std::function<std::optional<std::string>(std::string_view)>;

  // Why a received datagram was dropped.
  enum class Drop {
    kTag,          // the tag does not match (forged, altered, cut, or another key)
    kReplay,       // its sequence number is not above the last one of its session
    kStale,        // its time stamp is more than 30 s off this host's clock
    kBeforeStart,  // within 30 s, but stamped before this driver's start cut-off
    kMalformed,    // wrong size, or a header whose length or source node does not fit
    kOwn,          // sent by this driver itself (its own broadcasts come back)
    kNoSocket,     // for a socket that is not open
    kOverflow,     // more than 65536 datagrams waiting for a block
    kCount
  };

  // `programDir`: host path of the program directory (where QBOTE.KEY is looked for);
  // `settings` answers QBOTE_NET and QBOTE_NET_KEY (nullopt or empty: not set).
  UdpIpx(std::string programDir, Settings settings);
  ~UdpIpx() override;
  UdpIpx(const UdpIpx&) = delete;
  UdpIpx& operator=(const UdpIpx&) = delete;

  [[nodiscard]] bool Detect() override;
  [[nodiscard]] std::string Problem() const override { return problem_; }
  [[nodiscard]] uint8_t OpenSocket(uint16_t& socket, bool longLived) override;
  void CloseSocket(uint16_t socket) override;
  [[nodiscard]] uint8_t GetLocalTarget(std::span<const uint8_t, 12> request,
                                       std::span<uint8_t, 6> immediate, uint16_t& ticks) override;
  void Send(IpxBlock& block) override;
  void Listen(IpxBlock& block) override;
  [[nodiscard]] uint8_t Cancel(IpxBlock& block) override;
  void GetAddress(std::span<uint8_t, 10> out) override;
  void RelinquishControl() override;
  [[nodiscard]] int InputFd() override { return epoll_.get(); }
  [[nodiscard]] uint64_t Dropped() const override;

  // ---- diagnostics and tests ----
  [[nodiscard]] uint64_t DroppedFor(Drop reason) const {
    return dropped_[static_cast<size_t>(reason)];
  }
  const std::array<uint8_t, 6>& Node() const { return node_; }
  const envelope::Session& SessionId() const { return rx_.session(); }
  // The start cut-off (wall clock ms): datagrams stamped earlier are dropped.
  [[nodiscard]] uint64_t NotBeforeMs() const { return rx_.notBeforeMs(); }
  // The key file used (after Detect).
  const std::string& KeyPath() const { return keyPath_; }
  // The receive buffer the kernel granted the unicast socket, in bytes.
  [[nodiscard]] int ReceiveBufferBytes() const { return rcvbuf_; }
  // Datagrams taken from the sockets and not yet completed into a block.
  [[nodiscard]] size_t Waiting() const { return pending_.size() + ready_.size(); }
  // Datagrams (kept or dropped) the last RelinquishControl call read from the sockets.
  [[nodiscard]] size_t TakenLastCall() const { return takenLastCall_; }

 private:
  struct Arrival {
    uint64_t arrivedNs = 0;  // kernel receive time
    uint64_t taken = 0;      // the ordinal of its read among all reads from the sockets
    envelope::Session session{};
    uint64_t sequence = 0;
    std::array<uint8_t, ipx::kHeaderSize> header{};
    std::vector<uint8_t> data;
    std::array<uint8_t, 6> from{};
    uint16_t socket = 0;  // destination socket
  };

  [[nodiscard]] bool Start();
  // `net`: the setting QBOTE_NET ("" when not set: loopback).
  [[nodiscard]] bool OpenSockets(const std::string& net);
  void Fail(std::string problem);
  // One of the two sockets with what is known of its queue.
  struct Queue {
    int fd = -1;
    uint64_t horizonNs = 0;  // every datagram that arrived by then has been read from it
    uint64_t emptyAt = 0;    // taken_ when it was last found empty
  };
  // Reads one datagram from `q` into pending_ (unless dropped); false when `q` is empty.
  // `nowNs`: the wall clock read before this call's first read.
  [[nodiscard]] bool TakeOne(Queue& q, uint64_t nowNs);
  // Checks one wire datagram from `from` (network order address); true when it is kept.
  [[nodiscard]] bool Accept(std::span<const uint8_t> wire, const std::array<uint8_t, 6>& from,
                            uint64_t arrivedNs, Arrival& out);
  // True when nothing that arrived before `a` can still wait in a socket.
  [[nodiscard]] bool Complete(const Arrival& a) const;
  // Moves the pending datagrams up to the first one not Complete, in arrival order, to
  // ready_.
  void Release();
  // False (and counted) when the session's sequence does not go forward.
  [[nodiscard]] bool SequenceForward(const envelope::Session& session, uint64_t sequence);
  void Count(Drop reason) { ++dropped_[static_cast<size_t>(reason)]; }
  void UpdateReadiness();
  [[nodiscard]] bool IsOpen(uint16_t socket) const { return sockets_.count(socket) != 0; }

  std::string programDir_;
  Settings settings_;
  bool detected_ = false;
  bool ok_ = false;
  std::string problem_;
  std::string keyPath_;
  envelope::Receiver rx_;  // key, own session, start cut-off, sequence memory
  uint64_t sequence_ = 0;
  std::array<uint8_t, 6> node_{};
  std::array<uint8_t, 6> broadcastTo_{};  // IPv4 and port the broadcasts are sent to
  int rcvbuf_ = 0;

  UniqueFd unicast_;
  UniqueFd listener_;
  UniqueFd event_;
  UniqueFd epoll_;
  bool signalled_ = false;

  std::set<uint16_t> sockets_;
  ipx::ReceiveBlocks blocks_;
  std::vector<Arrival> pending_;  // taken from the sockets, later than the last cut-off
  std::deque<Arrival> ready_;     // in arrival order, waiting for a block
  std::array<Queue, 2> queues_;   // listener, unicast
  uint64_t taken_ = 0;            // reads from the sockets so far
  size_t takenLastCall_ = 0;
  std::array<uint64_t, static_cast<size_t>(Drop::kCount)> dropped_{};
};

}  // namespace qb
