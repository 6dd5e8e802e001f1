// MqttIpx: the IPX driver through an MQTT broker (Eclipse Mosquitto's client library), for
// chats between BBSes that cannot reach each other's UDP: the setting
// QBOTE_NET=mqtt://host[:port]/<room> (port 1883 by default) or mqtts://host[:port]/<room>
// (TLS, port 8883; QBOTE_NET_CA names the CA file, else the system's certificate store).
//
// Every door of a room is one client of the broker (or of one of several bridged brokers).
// Its node address is 6 random bytes a driver start, its network number 0, so the door's
// addressing works as on UDP. Topics (node addresses as 12 lower-case hexadecimal digits):
//   qbote/<room>/all/<sender>           broadcasts; every door subscribes qbote/<room>/all/+
//   qbote/<room>/node/<dest>/<sender>   datagrams to one node; each door subscribes its own
//                                        qbote/<room>/node/<node>/+
// so a broker's access list confines an account to its room with one rule (qbote/<room>/#).
// The payload is the datagram in the envelope of platform/linux/net_envelope.h, sealed under
// the network key exactly as on UDP (QBOTE_NET_KEY is required): the broker reads nothing and
// cannot forge. The sender's node in the topic is only a hint; the envelope checks it against
// the sealed header, and takes nothing stamped before the driver's start (less the clock
// tolerance between machines).
//
// Delivery: QoS 1 on one connection with one subscription request for both topics. The
// publisher keeps each message until the broker has it and the broker until the subscriber
// acknowledged it, and MQTT keeps the messages of one connection in order, so while the
// connection holds no datagram is lost or reordered; a message sent again after a lost
// acknowledgement is dropped by the envelope's sequence test. Own broadcasts come back and
// are dropped as the driver's own.
//
// Account: QBOTE_NET_USER and the password file QBOTE_NET_PASSWORD_FILE (the rules of every
// secret file; its first line is the password). The password never comes from the
// environment.
//
// Connection: Detect() connects, subscribes and sees a probe of its own come back through the
// broker (so the access list lets the account read and write the room), waiting at most 5 s;
// otherwise it fails with a Problem() line naming the broker and the reason (refused, TLS,
// account, time-out). Later
// the connection is driven only from RelinquishControl with the library's non-blocking calls;
// InputFd() is an epoll set of the broker's socket, a timer (keep-alive, reconnect, connect
// time-out) and an event for datagrams taken but not yet completed. A lost connection is
// tried again after growing pauses (1 s doubling to at most 30 s, each attempt given 5 s);
// sends meanwhile are lost, as a datagram into a dead network is. Each connection that comes
// back counts in Reconnects(), from which the door knows to join its chat anew.
//
// The broker's host name is resolved by the system's resolver at each connection (a broker
// given by IP address or in /etc/hosts never waits on it).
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

#include "platform/clock.h"
#include "platform/ipx.h"
#include "platform/ipx_blocks.h"
#include "platform/linux/net_envelope.h"
#include "platform/unique_fd.h"

struct mosquitto;
struct mosquitto_message;

namespace qb {

namespace mqtt_ipx {

constexpr int kDefaultPort = 1883;
constexpr int kDefaultTlsPort = 8883;
constexpr uint32_t kConnectLimitMs = 5000;  // for the connection and its subscription
constexpr int kKeepAliveSeconds = 10;

using Node = std::array<uint8_t, 6>;

// QBOTE_NET for a broker: mqtt://host[:port]/<room> or mqtts://... A room is 1 to 64 of
// A-Z a-z 0-9 . _ -; a host is a name or an IPv4 address, or an IPv6 address in brackets.
struct BrokerUrl {
  bool tls = false;
  std::string host;
  int port = 0;
  std::string room;
  // "host:port" ("[v6]:port"), as messages name the broker.
  [[nodiscard]] std::string Where() const;
};
// Whether QBOTE_NET names a broker (begins with mqtt:// or mqtts://).
[[nodiscard]] bool IsBrokerUrl(std::string_view net);
// nullopt with `reason` when `net` is no usable broker URL.
[[nodiscard]] std::optional<BrokerUrl> ParseBrokerUrl(std::string_view net, std::string& reason);

// A node as 12 lower-case hexadecimal digits, and back (nullopt for anything else).
[[nodiscard]] std::string NodeText(const Node& node);
[[nodiscard]] std::optional<Node> NodeFromText(std::string_view text);

// The topic a datagram from `sender` to `dest` is published on (a broadcast when `dest` is
// FF FF FF FF FF FF), and the two subscriptions of `own`.
[[nodiscard]] std::string TopicFor(const std::string& room, const Node& dest, const Node& sender);
[[nodiscard]] std::string BroadcastSubscription(const std::string& room);
[[nodiscard]] std::string NodeSubscription(const std::string& room, const Node& own);
// The sender named by a topic received on one of `own`'s subscriptions; nullopt for a topic
// that is neither a broadcast nor addressed to `own`.
[[nodiscard]] std::optional<Node> SenderOfTopic(const std::string& room, const Node& own,
                                                std::string_view topic);

// When to try a lost connection again: the first attempt 1 s after the loss, each failed
// attempt doubling the pause up to 30 s; a connection made starts it from 1 s again.
class ReconnectSchedule {
 public:
  static constexpr uint32_t kFirstPauseMs = 1000;
  static constexpr uint32_t kLongestPauseMs = 30000;

  // The connection was lost at `nowMs`.
  void Lost(uint64_t nowMs);
  // The attempt begun by the last Due() failed at `nowMs`.
  void Failed(uint64_t nowMs);
  // An attempt succeeded: nothing is due until the next loss.
  void Connected();
  // Whether an attempt is due at `nowMs`.
  [[nodiscard]] bool Due(uint64_t nowMs) const { return waiting_ && nowMs >= nextMs_; }
  [[nodiscard]] bool Waiting() const { return waiting_; }
  [[nodiscard]] uint64_t NextAttemptMs() const { return nextMs_; }
  // The pause before the attempt that is waiting.
  [[nodiscard]] uint32_t PauseMs() const { return pauseMs_; }

 private:
  bool waiting_ = false;
  uint32_t pauseMs_ = 0;
  uint64_t nextMs_ = 0;
};

}  // namespace mqtt_ipx

class MqttIpx : public Ipx {
 public:
  using Settings = std::function<std::optional<std::string>(std::string_view)>;

  // Why a received datagram was dropped.
  enum class Drop {
    kTag,        // the tag does not match (forged, altered, another key)
    kReplay,     // its sequence number is not above the last one of its session
    kStale,      // its time stamp is too far off this host's clock
    kMalformed,  // wrong size, a topic or header that does not fit
    kOwn,        // sent by this driver itself
    kNoSocket,   // for a socket that is not open
    kOverflow,   // too many datagrams waiting for a block
    kCount
  };
  // Where the connection stands.
  enum class State { kIdle, kConnecting, kSubscribing, kProbing, kUp, kDown, kFailed };

  // `programDir`: host path of the program directory (for the key's rules); `settings`
  // answers QBOTE_NET, QBOTE_NET_KEY, QBOTE_NET_USER, QBOTE_NET_PASSWORD_FILE and
  // QBOTE_NET_CA; `clock` times the connection and the reconnect pauses.
  MqttIpx(std::string programDir, Settings settings, Clock& clock);
  ~MqttIpx() override;
  MqttIpx(const MqttIpx&) = delete;
  MqttIpx& operator=(const MqttIpx&) = delete;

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
  [[nodiscard]] uint64_t Reconnects() const override { return reconnects_; }

  // ---- diagnostics and tests ----
  [[nodiscard]] uint64_t DroppedFor(Drop reason) const {
    return dropped_[static_cast<size_t>(reason)];
  }
  [[nodiscard]] State ConnectionState() const { return state_; }
  [[nodiscard]] const mqtt_ipx::Node& NodeAddress() const { return node_; }
  [[nodiscard]] const envelope::Session& SessionId() const { return session_; }
  // Why the connection was lost or the last attempt failed (empty while it holds).
  [[nodiscard]] const std::string& LastFault() const { return fault_; }
  [[nodiscard]] size_t Waiting() const { return inbox_.size() + ready_.size(); }

 private:
  struct Arrival {
    envelope::Session session{};
    std::array<uint8_t, ipx::kHeaderSize> header{};
    std::vector<uint8_t> data;
    mqtt_ipx::Node from{};
    uint16_t socket = 0;
  };
  struct Raw {
    mqtt_ipx::Node from{};
    std::vector<uint8_t> wire;
  };

  [[nodiscard]] bool Start();
  void Fail(std::string problem);
  // Begins a connection (the first or a later one); false with fault_ when it cannot start.
  [[nodiscard]] bool BeginConnect();
  // One round of the connection's work: reads, writes, keep-alive, the state's deadlines.
  void Service();
  // Reads what the socket (and the TLS layer) holds, at most a bounded number of packets.
  void ReadSome();
  void Lost(const std::string& why);
  // The subscription is granted: a probe to the own node's topic must come back through the
  // broker before the connection counts (an access list may grant a subscription and still
  // deliver nothing, or drop what the account publishes).
  void StartProbe();
  void BecomeUp();
  [[nodiscard]] bool Attempting() const {
    return state_ == State::kConnecting || state_ == State::kSubscribing ||
           state_ == State::kProbing;
  }
  // The connection's socket and the timer set to the state (epoll interest, next deadline).
  void Rearm();
  void TakeInbox();
  void UpdateReadiness();
  void Count(Drop reason) { ++dropped_[static_cast<size_t>(reason)]; }
  [[nodiscard]] bool IsOpen(uint16_t socket) const { return sockets_.count(socket) != 0; }
  [[nodiscard]] bool TlsPending() const;
  [[nodiscard]] std::string BrokerText() const;

  static void OnConnect(mosquitto* m, void* self, int rc);
  static void OnDisconnect(mosquitto* m, void* self, int rc);
  static void OnSubscribe(mosquitto* m, void* self, int mid, int count, const int* granted);
  static void OnMessage(mosquitto* m, void* self, const mosquitto_message* msg);

  std::string programDir_;
  Settings settings_;
  Clock& clock_;
  bool detected_ = false;
  bool ok_ = false;
  bool libraryStarted_ = false;
  std::string problem_;
  std::string fault_;

  mqtt_ipx::BrokerUrl url_;
  envelope::Key key_{};
  envelope::Session session_{};
  uint64_t sequence_ = 0;
  mqtt_ipx::Node node_{};
  std::string broadcastTopic_, nodeTopic_;

  mosquitto* client_ = nullptr;
  State state_ = State::kIdle;
  uint64_t deadlineMs_ = 0;  // of a connection attempt (connecting, subscribing)
  int subscribeMid_ = 0;
  std::array<uint8_t, 16> probe_{};
  std::string probeTopic_;
  bool attempted_ = false;  // connect_async has been called once
  bool everUp_ = false;
  uint64_t reconnects_ = 0;
  mqtt_ipx::ReconnectSchedule schedule_;

  UniqueFd epoll_;
  UniqueFd timer_;
  UniqueFd event_;
  int watchedFd_ = -1;
  uint32_t watchedEvents_ = 0;
  bool signalled_ = false;

  std::set<uint16_t> sockets_;
  ipx::ReceiveBlocks blocks_;
  std::deque<Raw> inbox_;      // taken from the broker, not yet opened
  std::deque<Arrival> ready_;  // opened, in arrival order, waiting for a block
  // Opens what comes in: key, own session, the start cut-off, the sequence memory.
  envelope::Receiver receiver_;
  std::array<uint64_t, static_cast<size_t>(Drop::kCount)> dropped_{};
};

}  // namespace qb
