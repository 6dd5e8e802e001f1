/*
 * Carries IPX datagrams between the members of a room by publishing sealed envelopes to an MQTT
 * broker and subscribing to the room's broadcast topic and to the topic of the own node. Detect
 * must succeed first: it reads the settings, opens the connection and waits until a probe sent to
 * the own topic has come back. From then on RelinquishControl drives everything, since the
 * library's callbacks run inside its loop calls. Messages go from OnMessage into inbox_, are
 * opened and checked by TakeInbox, wait in ready_ and are delivered one per call. A lost
 * connection leaves ok_ true; Service reconnects by the schedule while Send reports failures.
 */
#include "platform/linux/mqtt_ipx.h"

#include <errno.h>
#include <mosquitto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

namespace qb {

namespace mqtt_ipx {

namespace {

// Leaves out '/', '+' and '#', so a room is exactly one topic level and can never act as an MQTT
// wildcard in a subscription.
[[nodiscard]] bool RoomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

[[nodiscard]] bool HostChar(char c) {
  return RoomChar(c);
}

}  // namespace

// Brackets keep the colons of an IPv6 address apart from the port: host ::1 with port 1884 gives
// [::1]:1884.
std::string BrokerUrl::Where() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsBrokerUrl(std::string_view net) {
  return net.starts_with("mqtt://") || net.starts_with("mqtts://");
}

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view net, std::string& reason) {
  BrokerUrl u;
  if (net.starts_with("mqtts://")) {
    u.tls = true;
    net.remove_prefix(8);
  } else if (net.starts_with("mqtt://")) {
    net.remove_prefix(7);
  } else {
    reason = "not mqtt://host[:port]/room or mqtts://host[:port]/room";
    return std::nullopt;
  }
  const size_t slash = net.find('/');
  if (slash == std::string_view::npos) {
    reason = "no room (mqtt://host[:port]/room)";
    return std::nullopt;
  }
  std::string_view hostPort = net.substr(0, slash);
  const std::string_view room = net.substr(slash + 1);
  if (room.empty() || room.size() > 64 || !std::all_of(room.begin(), room.end(), RoomChar)) {
    reason = "a room is 1 to 64 of the characters A-Z a-z 0-9 . _ -";
    return std::nullopt;
  }
  u.room = std::string(room);
  std::string_view portText;
  if (hostPort.starts_with("[")) {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      reason = "an IPv6 address without its closing bracket";
      return std::nullopt;
    }
    // The count is close - 1 because the opening bracket is skipped: in "[::1]" close is 4 and
    // three characters are taken.
    u.host = std::string(hostPort.substr(1, close - 1));
    const std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) {
      reason = "something after the IPv6 address that is no port";
      return std::nullopt;
    }
    if (!rest.empty()) portText = rest.substr(1);
    const bool hexOrColon = std::all_of(u.host.begin(), u.host.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
    });
    if (u.host.empty() || !hexOrColon) {
      reason = "not an IPv6 address in the brackets";
      return std::nullopt;
    }
  } else {
    // Splitting at the first colon means an IPv6 address without brackets is refused: "::1" leaves
    // an empty host.
    const size_t colon = hostPort.find(':');
    u.host = std::string(hostPort.substr(0, colon));
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
    if (colon != std::string_view::npos && portText.empty()) {
      reason = "an empty port";
      return std::nullopt;
    }
    if (u.host.empty() || !std::all_of(u.host.begin(), u.host.end(), HostChar)) {
      reason = "no host name or address";
      return std::nullopt;
    }
  }
  u.port = u.tls ? kDefaultTlsPort : kDefaultPort;
  if (!portText.empty()) {
    int p = 0;
    for (char c : portText) {
      // Testing p before it is multiplied keeps it from overflowing on a long run of digits: the
      // largest value that goes on is 65535, which becomes 655359 at most. "70000" leaves the loop
      // as 70000 and is refused by the range test below; "700001" stops at its last digit with -1.
      if (c < '0' || c > '9' || p > 65535) {
        p = -1;
        break;
      }
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) {
      reason = "a port is a number from 1 to 65535";
      return std::nullopt;
    }
    u.port = p;
  }
  return u;
}

// Two lower-case digits per byte, high half first, so a node always has the same 12 characters.
// Topics are compared as text and depend on that.
std::string NodeText(const Node& node) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : node) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// The exact inverse of NodeText: upper-case digits and any length but 12 are refused, so no node
// can appear under two spellings.
std::optional<Node> NodeFromText(std::string_view text) {
  if (text.size() != 12) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Node n{};
  for (size_t i = 0; i < n.size(); ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    n[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return n;
}

// The sender is the last level in both forms, which is the level the subscriptions leave open with
// '+' and SenderOfTopic reads back. In room "lab" a broadcast from 020000000007 goes to
// qbote/lab/all/020000000007.
std::string TopicFor(const std::string& room, const Node& dest, const Node& sender) {
  if (dest == ipx::kBroadcastNode) return "qbote/" + room + "/all/" + NodeText(sender);
  return "qbote/" + room + "/node/" + NodeText(dest) + "/" + NodeText(sender);
}

std::string BroadcastSubscription(const std::string& room) {
  return "qbote/" + room + "/all/+";
}

std::string NodeSubscription(const std::string& room, const Node& own) {
  return "qbote/" + room + "/node/" + NodeText(own) + "/+";
}

// What follows the prefix must be a node's 12 digits and nothing else, so a topic with a further
// level gives nullopt. The result is only what the topic claims; TakeInbox hands it to the
// receiver together with the envelope.
std::optional<Node> SenderOfTopic(const std::string& room, const Node& own,
                                  std::string_view topic) {
  const std::string all = "qbote/" + room + "/all/";
  const std::string mine = "qbote/" + room + "/node/" + NodeText(own) + "/";
  if (topic.starts_with(all)) return NodeFromText(topic.substr(all.size()));
  if (topic.starts_with(mine)) return NodeFromText(topic.substr(mine.size()));
  return std::nullopt;
}

// For a connection that was up: the pause starts again at its shortest, whatever earlier failures
// had raised it to.
void ReconnectSchedule::Lost(uint64_t nowMs) {
  waiting_ = true;
  pauseMs_ = kFirstPauseMs;
  nextMs_ = nowMs + pauseMs_;
}

// For an attempt that failed: the pauses run kFirstPauseMs, twice that, four times that, and so on
// up to kLongestPauseMs. A pause of 0 means no failure since the last connection, and doubling it
// would stay 0.
void ReconnectSchedule::Failed(uint64_t nowMs) {
  waiting_ = true;
  pauseMs_ = pauseMs_ == 0 ? kFirstPauseMs : std::min(pauseMs_ * 2, kLongestPauseMs);
  nextMs_ = nowMs + pauseMs_;
}

void ReconnectSchedule::Connected() {
  waiting_ = false;
  pauseMs_ = 0;
  nextMs_ = 0;
}

}  // namespace mqtt_ipx

using namespace mqtt_ipx;

namespace {

// Datagrams taken and waiting for a block (as on UDP: a paste from every line at once).
constexpr size_t kMaxWaiting = 65536;
// Packets read from the broker in one round at most, so a flood through the broker cannot
// hold a pass; the rest waits in the socket for the next round.
constexpr int kPacketsPerRound = 64;
// How often the connection's keep-alive is looked after while nothing else is due.
constexpr uint32_t kServiceMs = 1000;
// QoS 1 is "at least once", so the broker may deliver a message twice; TakeInbox counts what
// Receiver::Forward refuses as kReplay.
constexpr int kQos = 1;

// `node` must not be longer than a node address, because std::equal reads the second range as far
// as the first one reaches.
[[nodiscard]] bool IsBroadcast(std::span<const uint8_t> node) {
  return std::equal(node.begin(), node.end(), ipx::kBroadcastNode.begin());
}

// Why a library call failed, in a few words; `err` is errno right after the call.
[[nodiscard]] std::string Reason(int rc, int err) {
  // `err` matters only for MOSQ_ERR_ERRNO. Callers set errno to 0 before the library call, so a 0
  // here means the system gave no cause, not a leftover from earlier.
  switch (rc) {
    case MOSQ_ERR_ERRNO:
      if (err == ECONNREFUSED) return "refused the connection (nothing listens there)";
      if (err == 0) return "connection failed";
      return std::string("connection failed: ") + std::strerror(err);
    case MOSQ_ERR_EAI:
      return "host name not found";
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
      return "TLS failed (certificate not trusted, wrong host name, or no TLS there)";
    case MOSQ_ERR_CONN_LOST:
      return "connection lost";
    case MOSQ_ERR_CONN_REFUSED:
      return "refused the connection";
    case MOSQ_ERR_KEEPALIVE:
      return "no answer to the keep-alive";
    case MOSQ_ERR_PROTOCOL:
      return "not an MQTT broker";
    default:
      return mosquitto_strerror(rc);
  }
}

// Keeps the line end of a password file out of the password: "abc\r\n" gives "abc". Without a line
// end the whole text is taken.
[[nodiscard]] std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

MqttIpx::MqttIpx(std::string programDir, Settings settings, Clock& clock)
    : programDir_(std::move(programDir)), settings_(std::move(settings)), clock_(clock) {}

MqttIpx::~MqttIpx() {
  // The order matters: the disconnect packet is only queued until a loop call writes it, the
  // client must exist for that, and the library may be cleaned up only after its last client is
  // destroyed.
  if (client_ != nullptr) {
    if (state_ == State::kUp) {
      // Best effort: the broker learns at once that this door is gone.
      (void)mosquitto_disconnect(client_);
      (void)mosquitto_loop_write(client_, 1);
    }
    mosquitto_destroy(client_);
  }
  if (libraryStarted_) mosquitto_lib_cleanup();
}

// The 0ull start value makes the sum 64 bits wide; a plain 0 would add up in int.
uint64_t MqttIpx::Dropped() const {
  return std::accumulate(dropped_.begin(), dropped_.end(), 0ull);
}

std::string MqttIpx::BrokerText() const {
  return "MQTT broker " + url_.Where();
}

// Ends the driver for good: Lost and Service do nothing in kFailed, and the closed descriptors
// make Rearm and UpdateReadiness return early. The text is taken by value because Start passes
// problem_ itself, which must be copied before it is assigned to.
void MqttIpx::Fail(std::string problem) {
  problem_ = std::move(problem);
  if (client_ != nullptr) {
    mosquitto_destroy(client_);
    client_ = nullptr;
  }
  state_ = State::kFailed;
  epoll_.reset();
  timer_.reset();
  event_.reset();
  watchedFd_ = -1;
}

// The start is tried once; later calls return the same answer, so a failed start is not repeated
// and a successful one keeps its node and session.
bool MqttIpx::Detect() {
  if (!detected_) {
    detected_ = true;
    ok_ = Start();
  }
  return ok_;
}

// Settings are all checked before the library is started or a connection opened. Each failure goes
// through Fail, so problem_ holds the text and nothing half-made stays behind.
bool MqttIpx::Start() {
  if (sodium_init() < 0) {
    Fail("libsodium cannot be started");
    return false;
  }
  randombytes_buf(session_.data(), session_.size());
  // Neither reserved value may become the own node: TopicFor would send datagrams for the
  // broadcast node to everybody, and an all-zero address is what GetAddress reports when there is
  // no network.
  do {
    randombytes_buf(node_.data(), node_.size());
  } while (node_ == ipx::kBroadcastNode ||
           std::all_of(node_.begin(), node_.end(), [](uint8_t b) { return b == 0; }));

  const std::string net = settings_("QBOTE_NET").value_or("");
  std::string reason;
  const std::optional<BrokerUrl> url = ParseBrokerUrl(net, reason);
  if (!url) {
    Fail("QBOTE_NET=" + net + ": " + reason);
    return false;
  }
  url_ = *url;
  // Both topics stay valid across reconnects because the node does not change; OnConnect passes
  // these same strings each time.
  broadcastTopic_ = BroadcastSubscription(url_.room);
  nodeTopic_ = NodeSubscription(url_.room, node_);

  const std::string named = settings_("QBOTE_NET_KEY").value_or("");
  if (named.empty()) {
    Fail("QBOTE_NET=" + net + " needs QBOTE_NET_KEY naming the key file of the room");
    return false;
  }
  std::string keyPath;
  if (!envelope::LoadKey(programDir_, named, key_, keyPath, problem_)) {
    Fail(problem_);
    return false;
  }

  // The peers of a room read the clocks of their own machines.
  receiver_ = envelope::Receiver(key_, session_,
                                 envelope::NotBefore(envelope::WallMs(), /*oneClock=*/false));

  const std::string user = settings_("QBOTE_NET_USER").value_or("");
  const std::string passwordFile = settings_("QBOTE_NET_PASSWORD_FILE").value_or("");
  std::string password;
  // A user without a password file is allowed and logs in with no password at all; a password file
  // without a user is an error.
  if (!passwordFile.empty()) {
    if (user.empty()) {
      Fail("QBOTE_NET_PASSWORD_FILE needs QBOTE_NET_USER, the account it belongs to");
      return false;
    }
    std::string text;
    if (!envelope::ReadSecretFile(passwordFile, 4096, text, reason)) {
      Fail("QBOTE_NET_PASSWORD_FILE: " + passwordFile + ": " + reason);
      return false;
    }
    password = FirstLine(text);
  }
  const std::string ca = settings_("QBOTE_NET_CA").value_or("");
  if (!ca.empty() && !url_.tls) {
    Fail("QBOTE_NET_CA needs a broker with TLS (mqtts://)");
    return false;
  }

  mosquitto_lib_init();
  libraryStarted_ = true;
  // A broker closes the older connection when a second client uses the same id, so the id is built
  // from the random node. With a clean session the broker remembers no subscriptions, which is why
  // OnConnect subscribes after every connection.
  const std::string id = "qbote-" + NodeText(node_);
  client_ = mosquitto_new(id.c_str(), /*clean_session=*/true, this);
  if (client_ == nullptr) {
    Fail(BrokerText() + ": the client cannot be made");
    return false;
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Turns off Nagle's algorithm, which could hold small packets back until earlier ones are
  // acknowledged.
  mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  mosquitto_subscribe_callback_set(client_, OnSubscribe);
  mosquitto_message_callback_set(client_, OnMessage);
  if (!user.empty() && mosquitto_username_pw_set(
                           client_, user.c_str(),
                           passwordFile.empty() ? nullptr : password.c_str()) != MOSQ_ERR_SUCCESS) {
    Fail("QBOTE_NET_USER: the account cannot be used");
    return false;
  }
  // The server is checked either against the given CA file alone or, without one, against the
  // system's certificates. This has to be set before the first connect.
  if (url_.tls) {
    int rc;
    if (!ca.empty())
      rc = mosquitto_tls_set(client_, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    else
      rc = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
      Fail(ca.empty() ? BrokerText() + ": the system's certificates cannot be used"
                      : "QBOTE_NET_CA: " + ca + ": cannot be read as a CA file");
      return false;
    }
  }

  epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  event_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!epoll_ || !timer_ || !event_) {
    Fail(BrokerText() + ": " + std::strerror(errno));
    return false;
  }
  // Timer and event stay in the set for the life of the driver; the socket joins and leaves
  // through Rearm because it changes with each connection. The set is level-triggered, so it stays
  // readable until the counters are read.
  for (int fd : {timer_.get(), event_.get()}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &e) != 0) {
      Fail(BrokerText() + ": epoll_ctl: " + std::strerror(errno));
      return false;
    }
  }

  // The start-up waits here, before the door's loop runs, for the broker to take the
  // connection and both subscriptions.
  if (!BeginConnect()) {
    Fail(BrokerText() + ": " + fault_);
    return false;
  }
  // Each round sleeps until the socket has something, then lets Service advance the attempt
  // through the callbacks. The loop ends when the connection is up, when Lost has put it down, or
  // at the deadline.
  while (Attempting()) {
    const uint64_t now = clock_.MonotonicMs();
    if (now >= deadlineMs_) break;
    const int sock = mosquitto_socket(client_);
    pollfd p{sock, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0};
    // Data already decrypted inside OpenSSL does not make the socket readable, so waiting then
    // could stall. The wait is at most 100 ms, or less near the deadline: with 30 ms left it is
    // 30.
    if (sock >= 0 && !TlsPending())
      (void)clock_.WaitEvents(std::span<pollfd>(&p, 1),
                              static_cast<uint32_t>(std::min<uint64_t>(deadlineMs_ - now, 100)));
    Service();
  }
  // Leaving the loop by the deadline keeps the attempt's state, and that state picks the text.
  // After Lost the state is kDown and fault_ already holds the reason.
  if (state_ != State::kUp) {
    if (state_ == State::kProbing)
      fault_ = "account refused: no access to qbote/" + url_.room + "/ (access list)";
    else if (Attempting())
      fault_ = "time-out: no answer within " + std::to_string(kConnectLimitMs / 1000) + " s";
    Fail(BrokerText() + ": " + fault_);
    return false;
  }
  Rearm();
  return true;
}

// ---- the connection ----

bool MqttIpx::BeginConnect() {
  // Only starts the attempt; Service completes it. On failure the state is kDown and the schedule
  // is untouched, so the caller must record the failure, as Service does with Failed.
  fault_.clear();
  state_ = State::kConnecting;
  deadlineMs_ = clock_.MonotonicMs() + kConnectLimitMs;
  errno = 0;
  // The first attempt names the broker; later ones connect to it again.
  const int rc = attempted_ ? mosquitto_reconnect_async(client_)
                            : mosquitto_connect_async(client_, url_.host.c_str(), url_.port,
                                                      kKeepAliveSeconds);
  attempted_ = true;
  const int err = errno;
  if (rc != MOSQ_ERR_SUCCESS) {
    fault_ = Reason(rc, err);
    state_ = State::kDown;
    return false;
  }
  Rearm();
  return true;
}

// True when OpenSSL holds decrypted bytes that were already taken from the socket. Neither poll
// nor epoll can report them, so every wait has to ask here as well.
bool MqttIpx::TlsPending() const {
  if (client_ == nullptr || !url_.tls) return false;
  SSL* ssl = static_cast<SSL*>(mosquitto_ssl_get(client_));
  return ssl != nullptr && SSL_pending(ssl) > 0;
}

// One break is often reported twice, by OnDisconnect inside a library call and then by that call's
// return code. The guard lets only the first through, so its reason stands and the pause is not
// doubled twice.
void MqttIpx::Lost(const std::string& why) {
  if (!Attempting() && state_ != State::kUp) return;
  const bool wasUp = state_ == State::kUp;
  fault_ = why;
  state_ = State::kDown;
  const uint64_t now = clock_.MonotonicMs();
  if (wasUp)
    schedule_.Lost(now);
  else
    schedule_.Failed(now);
}

// Reads on while the socket or the TLS layer has more, up to the round's limit. The socket is
// fetched again each time because a callback may have closed it.
void MqttIpx::ReadSome() {
  for (int k = 0; k < kPacketsPerRound; ++k) {
    errno = 0;
    const int rc = mosquitto_loop_read(client_, 1);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
      Lost(Reason(rc, err));
      return;
    }
    const int sock = mosquitto_socket(client_);
    if (sock < 0) return;
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 && !TlsPending()) return;
  }
}

// One step of the connection without blocking: starts a due reconnect, or writes, reads and looks
// after the keep-alive. Callbacks run within it, so state_ may change at every library call and is
// tested again afterwards.
void MqttIpx::Service() {
  const uint64_t now = clock_.MonotonicMs();
  if (state_ == State::kDown) {
    if (schedule_.Due(now) && !BeginConnect()) schedule_.Failed(now);
    return;
  }
  if (!Attempting() && state_ != State::kUp) return;
  const int sock = mosquitto_socket(client_);
  if (sock < 0) {
    Lost("connection lost");
    return;
  }
  pollfd p{sock, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0};
  (void)poll(&p, 1, 0);
  if ((p.revents & POLLOUT) != 0) {
    errno = 0;
    const int rc = mosquitto_loop_write(client_, 1);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS) return Lost(Reason(rc, err));
  }
  // A hang-up or error is also handled by reading, since the failing read supplies the reason for
  // Lost.
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 || TlsPending()) ReadSome();
  if (Attempting() || state_ == State::kUp) {
    errno = 0;
    const int rc = mosquitto_loop_misc(client_);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) return Lost(Reason(rc, err));
    if (rc == MOSQ_ERR_NO_CONN) return Lost("no answer to the keep-alive");
  }
  if (Attempting() && clock_.MonotonicMs() >= deadlineMs_) {
    // Lost comes before the disconnect so that this reason is kept: whatever OnDisconnect reports
    // afterwards finds the state kDown and is ignored.
    Lost(state_ == State::kProbing
             ? "account refused: no access to qbote/" + url_.room + "/ (access list)"
             : "time-out: no answer within " + std::to_string(kConnectLimitMs / 1000) + " s");
    // The attempt's socket goes; the next attempt opens a new one.
    (void)mosquitto_disconnect(client_);
  }
}

// A granted connection is not yet usable: it goes on to the subscriptions and then the probe.
// Return codes 4 and 5 are MQTT 3.1.1's refusals of the account.
void MqttIpx::OnConnect(mosquitto* m, void* self, int rc) {
  auto* d = static_cast<MqttIpx*>(self);
  if (rc != 0) {
    std::string why;
    switch (rc) {
      case 4:
        why = "account refused: wrong user name or password";
        break;
      case 5:
        why = "account refused: not authorised";
        break;
      default:
        why = std::string("refused the connection: ") + mosquitto_connack_string(rc);
        break;
    }
    d->Lost(why);
    return;
  }
  d->state_ = State::kSubscribing;
  char* topics[] = {d->broadcastTopic_.data(), d->nodeTopic_.data()};
  // The message id stored here is how OnSubscribe tells the answer to this request from any other.
  if (mosquitto_subscribe_multiple(m, &d->subscribeMid_, 2, topics, kQos, 0, nullptr) !=
      MOSQ_ERR_SUCCESS)
    d->Lost("the subscription cannot be sent");
}

// `granted` has one entry per topic: the QoS 0 to 2, or 128 for a refusal. With {1, 128} the
// attempt is given up, because both topics are needed.
void MqttIpx::OnSubscribe(mosquitto* m, void* self, int mid, int count, const int* granted) {
  auto* d = static_cast<MqttIpx*>(self);
  if (mid != d->subscribeMid_ || d->state_ != State::kSubscribing) return;
  for (int i = 0; i < count; ++i) {
    if (granted[i] < 0 || granted[i] > 2) {
      d->Lost("account refused: no access to qbote/" + d->url_.room + "/ (access list)");
      (void)mosquitto_disconnect(m);
      return;
    }
  }
  d->StartProbe();
}

void MqttIpx::StartProbe() {
  state_ = State::kProbing;
  randombytes_buf(probe_.data(), probe_.size());
  probeTopic_ = TopicFor(url_.room, node_, node_);
  if (mosquitto_publish(client_, nullptr, probeTopic_.c_str(), static_cast<int>(probe_.size()),
                        probe_.data(), kQos, false) != MOSQ_ERR_SUCCESS)
    Lost("the probe cannot be sent");
}

// The first connection is not counted in reconnects_, only those after it. Clearing the schedule
// makes the next failure start with the shortest pause.
void MqttIpx::BecomeUp() {
  state_ = State::kUp;
  fault_.clear();
  if (everUp_) ++reconnects_;
  everUp_ = true;
  schedule_.Connected();
}

void MqttIpx::OnDisconnect(mosquitto* /*m*/, void* self, int rc) {
  auto* d = static_cast<MqttIpx*>(self);
  d->Lost(rc == 0 ? "disconnected" : Reason(rc, errno));
}

void MqttIpx::OnMessage(mosquitto* /*m*/, void* self, const mosquitto_message* msg) {
  auto* d = static_cast<MqttIpx*>(self);
  // Topic, length and content must all match before the connection counts as up. Other messages
  // arriving during the probe are queued below as usual.
  if (d->state_ == State::kProbing && msg->topic != nullptr && d->probeTopic_ == msg->topic &&
      msg->payloadlen == static_cast<int>(d->probe_.size()) &&
      std::memcmp(msg->payload, d->probe_.data(), d->probe_.size()) == 0) {
    d->BecomeUp();
    return;
  }
  const std::optional<Node> from =
      SenderOfTopic(d->url_.room, d->node_, msg->topic != nullptr ? msg->topic : "");
  // The sign is tested before the cast, since a negative length would turn into a huge size_t.
  if (!from || msg->payloadlen < 0 ||
      static_cast<size_t>(msg->payloadlen) > envelope::kMaxDatagram + 64) {
    d->Count(Drop::kMalformed);
    return;
  }
  // Both queues count towards the limit because TakeInbox moves entries from one to the other.
  // When it is reached the new message is dropped and the older ones stay.
  if (d->inbox_.size() + d->ready_.size() >= kMaxWaiting) {
    d->Count(Drop::kOverflow);
    return;
  }
  const auto* p = static_cast<const uint8_t*>(msg->payload);
  // The payload must be copied: the library frees the message once the callback returns.
  d->inbox_.push_back(Raw{*from, std::vector<uint8_t>(p, p + msg->payloadlen)});
}

// Brings the epoll set and the timer in line with the connection. It has to run after anything
// that may change the socket, leave output unsent or move a deadline.
void MqttIpx::Rearm() {
  if (!epoll_) return;
  const int sock = client_ != nullptr ? mosquitto_socket(client_) : -1;
  // EPOLLOUT is asked for only while output waits; an idle socket is nearly always writable and
  // would wake the caller without end.
  const uint32_t events = EPOLLIN | (sock >= 0 && mosquitto_want_write(client_) ? EPOLLOUT : 0u);
  if (sock != watchedFd_ && watchedFd_ >= 0)
    (void)epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, watchedFd_, nullptr);
  if (sock >= 0) {
    epoll_event e{};
    e.events = events;
    e.data.fd = sock;
    // A socket closed by the library and its number taken again by the next one has left
    // the set on its own: whichever of the two calls fits takes it in.
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, sock, &e) != 0)
      (void)epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, sock, &e);
  }
  watchedFd_ = sock;
  watchedEvents_ = events;

  const uint64_t now = clock_.MonotonicMs();
  uint64_t due = now + kServiceMs;
  if (state_ == State::kDown && schedule_.Waiting()) due = schedule_.NextAttemptMs();
  if (Attempting()) due = std::min(due, deadlineMs_);
  // At least 1 ms, because a zero time disarms a timerfd instead of firing at once. 1500 ms
  // becomes 1 s and 500000000 ns.
  const uint64_t in = due > now ? due - now : 1;
  itimerspec its{};
  its.it_value.tv_sec = static_cast<time_t>(in / 1000);
  its.it_value.tv_nsec = static_cast<long>((in % 1000) * 1000000);
  (void)timerfd_settime(timer_.get(), 0, &its, nullptr);
}

// ---- driver functions ----

uint8_t MqttIpx::OpenSocket(uint16_t& socket, bool /*longLived*/) {
  if (!ok_) return ipx::kFailure;
  return ipx::OpenInTable(sockets_, socket);
}

void MqttIpx::CloseSocket(uint16_t socket) {
  // Arrivals still in inbox_ cannot be removed here, as their socket is known only once the
  // envelope is open; TakeInbox counts them as kNoSocket.
  if (sockets_.erase(socket) == 0) return;
  blocks_.Close(socket);
  std::erase_if(ready_, [&](const Arrival& a) { return a.socket == socket; });
  UpdateReadiness();
}

uint8_t MqttIpx::GetLocalTarget(std::span<const uint8_t, 12> request,
                                std::span<uint8_t, 6> immediate, uint16_t& ticks) {
  if (!ok_) return ipx::kFailure;
  return ipx::LocalTargetOnNetworkZero(request, immediate, ticks);
}

void MqttIpx::Send(IpxBlock& block) {
  const uint16_t socket = ipx::EcbSocket(block);
  // Every path out of Send finishes the block. The socket and the length are checked before the
  // connection, so a wrong request gets its own code even while the broker is away.
  if (!ok_ || !IsOpen(socket)) return ipx::Finish(block, ipx::kFailure);
  const auto length = ipx::SendDataLength(block);
  if (!length) return ipx::Finish(block, ipx::kMalformed);
  // Without a connection the datagram is lost, as into a network that is down.
  if (state_ != State::kUp) return ipx::Finish(block, ipx::kSocketFull);
  // The sequence number advances even if the publish then fails, which leaves a gap but never uses
  // a number twice.
  const std::vector<uint8_t> wire =
      envelope::SealBlock(key_, session_, ++sequence_, block, *length, node_, socket);

  const std::span<const uint8_t, 6> immediate(block.ecb.data() + ipx::kEcbImmediate, 6);
  // A broadcast in either the header or the immediate address goes to the whole room. Otherwise
  // the immediate address, not the header's node, chooses the topic.
  Node dest = ipx::kBroadcastNode;
  if (!IsBroadcast(std::span(block.header).subspan(ipx::kHdrDestNode, 6)) &&
      !IsBroadcast(immediate))
    std::copy(immediate.begin(), immediate.end(), dest.begin());
  const std::string topic = TopicFor(url_.room, dest, node_);
  // The library writes at once what the socket takes; the rest waits for the loop's wait
  // (EPOLLOUT) and the next RelinquishControl.
  const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(wire.size()),
                                   wire.data(), kQos, false);
  // kSuccess means the library accepted the datagram, not that a peer received it.
  ipx::Finish(block, rc == MOSQ_ERR_SUCCESS ? ipx::kSuccess : ipx::kSocketFull);
  Rearm();
}

void MqttIpx::Listen(IpxBlock& block) {
  blocks_.Listen(block, ok_ && IsOpen(ipx::EcbSocket(block)));
}

uint8_t MqttIpx::Cancel(IpxBlock& block) {
  return blocks_.Cancel(block);
}

void MqttIpx::GetAddress(std::span<uint8_t, 10> out) {
  // Four bytes of network number, always 0 here, followed by the six of the node. Without a
  // started driver all ten are 0.
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (ok_) std::copy(node_.begin(), node_.end(), out.begin() + 4);
}

// ---- receiving ----

void MqttIpx::TakeInbox() {
  // Each message either ends in ready_ or is counted under one Drop reason.
  while (!inbox_.empty()) {
    Raw raw = std::move(inbox_.front());
    inbox_.pop_front();
    envelope::Opened o;
    switch (receiver_.Open(envelope::WallMs(), raw.from, raw.wire, o)) {
      case envelope::Verdict::kOk:
        break;
      case envelope::Verdict::kTag:
        Count(Drop::kTag);
        continue;
      case envelope::Verdict::kStale:
        Count(Drop::kStale);
        continue;
      case envelope::Verdict::kMalformed:
        Count(Drop::kMalformed);
        continue;
      case envelope::Verdict::kOwn:
        Count(Drop::kOwn);
        continue;
    }
    // Reached only by envelopes that opened, so a forged or damaged one has no say in which
    // sequence numbers are accepted.
    if (!receiver_.Forward(o.session, o.sequence)) {
      Count(Drop::kReplay);
      continue;
    }
    if (!IsOpen(o.socket)) {
      Count(Drop::kNoSocket);
      continue;
    }
    Arrival a;
    a.session = o.session;
    a.header = o.header;
    // The arrival keeps its own copy of the data, since raw and o end with this round of the loop.
    a.data.assign(o.data.begin(), o.data.end());
    a.from = raw.from;
    a.socket = o.socket;
    ready_.push_back(std::move(a));
  }
}

// Takes in what has come and delivers at most one datagram. Rearm and UpdateReadiness stand last
// so that they see the final state of the socket and the queues; anything left over keeps event_
// readable for another call.
void MqttIpx::RelinquishControl() {
  if (!ok_) return;
  uint64_t expirations;
  // Clears the timer's readiness; nothing to clear (EAGAIN) is as good.
  (void)!read(timer_.get(), &expirations, sizeof expirations);
  Service();
  TakeInbox();
  while (!ready_.empty() && !IsOpen(ready_.front().socket)) {
    ready_.pop_front();
    Count(Drop::kNoSocket);
  }
  if (!ready_.empty()) {
    const Arrival& a = ready_.front();
    // Nothing overtakes a datagram that waits for a block.
    if (blocks_.Complete(a.socket, a.header, a.data, a.from, a.session)) ready_.pop_front();
  }
  Rearm();
  UpdateReadiness();
}

// Makes event_ readable exactly while work waits that the socket cannot show: queued datagrams or
// decrypted TLS data. It is written or read only when that changes, so the counter is never above
// 1.
void MqttIpx::UpdateReadiness() {
  const bool want = !inbox_.empty() || !ready_.empty() || TlsPending();
  if (want == signalled_ || !event_) return;
  if (want) {
    const uint64_t one = 1;
    // Cannot fail on an eventfd counter that holds at most 1; `signalled_` keeps the state.
    (void)!write(event_.get(), &one, sizeof one);
  } else {
    uint64_t value;
    // Resets the counter; a counter already 0 (EAGAIN) is the state wanted as well.
    (void)!read(event_.get(), &value, sizeof value);
  }
  signalled_ = want;
}

}  // namespace qb
