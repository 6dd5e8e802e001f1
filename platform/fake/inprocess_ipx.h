// An in-process IPX network for tests: several InProcessIpx drivers attached to one
// InProcessNetwork object (no globals), so that several door tasks in one test process talk
// to each other deterministically.
//
// Each driver gets its own node address (02 00 and a 4-byte counter, high byte first) on
// network 0. Send delivers at once, in send order, into the queue of every receiver: a
// broadcast (destination node FF FF FF FF FF FF) to every other attached driver that has the
// destination socket open, a unicast to the driver whose node is the ECB's immediate address
// when it has the socket open. A driver never receives its own datagrams.
//
// Receive blocks are completed only in RelinquishControl, at most one per call and only when
// every block completed earlier has been claimed again (listened again or cancelled): the
// oldest queued datagram goes into the block listened first on its socket. A completed block
// holds the received header (checksum FFFFh, length 30 + data bytes high byte first,
// transport control 0, the sender's packet type and destination fields, source network 0,
// source node, source socket), the data (as much as the block's second fragment takes;
// more gives completion code FDh), the sender's node as immediate address, the sending
// driver's identity ("IP" and its node) as sender, completion code 0 and in-use 0. A datagram waits
// in the queue while no block is listening on its socket.
//
// InputFd is an eventfd that is readable exactly while the queue is not empty, so that a
// FakeClock wait on it returns as soon as something has arrived.
//
// The network must outlive its drivers. Not thread-safe: one test thread drives everything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/ipx.h"
#include "platform/ipx_blocks.h"
#include "platform/unique_fd.h"

namespace qb {

class InProcessIpx;

class InProcessNetwork {
 public:
  InProcessNetwork() = default;
  InProcessNetwork(const InProcessNetwork&) = delete;
  InProcessNetwork& operator=(const InProcessNetwork&) = delete;

  // Drivers attached now.
  [[nodiscard]] size_t Drivers() const { return drivers_.size(); }

 private:
  friend class InProcessIpx;
  struct Datagram {
    std::array<uint8_t, ipx::kHeaderSize> header{};  // as the receiver sees it
    std::vector<uint8_t> data;
    std::array<uint8_t, 6> sourceNode{};
    std::array<uint8_t, 8> sender{};
    uint16_t socket = 0;  // destination socket
  };

  void Attach(InProcessIpx* driver) { drivers_.push_back(driver); }
  void Detach(InProcessIpx* driver);
  [[nodiscard]] std::array<uint8_t, 6> NextNode();
  // Hands the datagram to its receivers; false when a unicast found none.
  [[nodiscard]] bool Deliver(const InProcessIpx& from, const std::array<uint8_t, 6>& immediate,
                             const Datagram& d);

  std::vector<InProcessIpx*> drivers_;  // in attach order
  uint32_t nextNode_ = 1;
};

class InProcessIpx : public Ipx {
 public:
  explicit InProcessIpx(InProcessNetwork& network);
  ~InProcessIpx() override;
  InProcessIpx(const InProcessIpx&) = delete;
  InProcessIpx& operator=(const InProcessIpx&) = delete;

  // ---- switches for tests ----
  // A driver that is not installed fails Detect (Problem() gives `problem`), answers every
  // call with completion code FFh and receives nothing. Installed by default.
  void SetInstalled(bool installed, std::string problem = {});
  // While on, datagrams arriving for this driver are dropped and counted in Dropped().
  void SetDropIncoming(bool on) { dropIncoming_ = on; }
  // The number of sockets that may be open at once (default 20); more give FEh.
  void SetSocketTableSize(size_t n) { socketTableSize_ = n; }
  // The identity this driver's datagrams carry from now on, as if the door had started anew
  // on the same node (or as another start forging the node).
  void SetSender(const std::array<uint8_t, 8>& sender) { sender_ = sender; }
  [[nodiscard]] const std::array<uint8_t, 8>& Sender() const { return sender_; }

  // ---- inspection ----
  const std::array<uint8_t, 6>& Node() const { return node_; }
  // Datagrams arrived and not yet put into a block.
  [[nodiscard]] size_t Queued() const { return queue_.size(); }
  // Listen blocks the driver holds.
  [[nodiscard]] size_t Held() const { return blocks_.Held(); }
  [[nodiscard]] bool IsOpen(uint16_t socket) const { return sockets_.count(socket) != 0; }

  // ---- Ipx ----
  [[nodiscard]] bool Detect() override { return installed_; }
  [[nodiscard]] std::string Problem() const override {
    return installed_ ? std::string() : problem_;
  }
  [[nodiscard]] uint8_t OpenSocket(uint16_t& socket, bool longLived) override;
  void CloseSocket(uint16_t socket) override;
  [[nodiscard]] uint8_t GetLocalTarget(std::span<const uint8_t, 12> request,
                                       std::span<uint8_t, 6> immediate, uint16_t& ticks) override;
  void Send(IpxBlock& block) override;
  void Listen(IpxBlock& block) override;
  [[nodiscard]] uint8_t Cancel(IpxBlock& block) override;
  void GetAddress(std::span<uint8_t, 10> out) override;
  void RelinquishControl() override;
  [[nodiscard]] int InputFd() override { return eventFd_.get(); }
  [[nodiscard]] uint64_t Dropped() const override { return dropped_; }

 private:
  friend class InProcessNetwork;
  // Called by the network for a datagram addressed to this driver.
  void Arrive(const InProcessNetwork::Datagram& d);
  // Makes the eventfd readable exactly while the queue is not empty.
  void UpdateReadiness();

  InProcessNetwork& network_;
  std::array<uint8_t, 6> node_{};
  std::array<uint8_t, 8> sender_{};  // "IP" and the node: unique to this driver object
  bool installed_ = true;
  std::string problem_;
  bool dropIncoming_ = false;
  size_t socketTableSize_ = 20;
  uint16_t nextDynamicSocket_ = 0x4000;
  std::set<uint16_t> sockets_;
  ipx::ReceiveBlocks blocks_;
  std::deque<InProcessNetwork::Datagram> queue_;
  uint64_t dropped_ = 0;
  UniqueFd eventFd_;
  bool signalled_ = false;
};

}  // namespace qb
