/*
 * Carries IPX datagrams over UDP, sealed with a key that the machines share, either on the
 * loopback or on one named interface. Detect() has to succeed first; until then the driver
 * functions fail or do nothing. Send() seals a block and sends it from the unicast socket, whose
 * bound address doubles as the IPX node. RelinquishControl() drives reception: datagrams from the
 * unicast socket and the broadcast listener are checked into pending_, put in order by Release(),
 * moved to ready_ and handed to listening blocks. An eventfd next to the two sockets in the epoll
 * set stands for datagrams already taken from the kernel but not yet delivered.
 */
#include "platform/linux/udp_ipx.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace qb {

namespace {

// Datagrams taken and waiting for a block: room for a 10 kB paste from each of six lines at
// once (one datagram per key), so a receiver that falls behind a paste catches up later.
constexpr size_t kMaxReady = 65536;
constexpr int kReceiveBuffer = 1 << 20;

// Uses the realtime clock because the kernel's SO_TIMESTAMPNS stamps do too; TakeOne() and
// Complete() compare the two directly.
[[nodiscard]] uint64_t WallNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

[[nodiscard]] std::array<uint8_t, 6> NodeOf(const sockaddr_in& a) {
  std::array<uint8_t, 6> n{};
  std::memcpy(n.data(), &a.sin_addr.s_addr, 4);
  std::memcpy(n.data() + 4, &a.sin_port, 2);
  return n;
}

[[nodiscard]] sockaddr_in AddressOf(std::span<const uint8_t, 6> node) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_addr.s_addr, node.data(), 4);
  std::memcpy(&a.sin_port, node.data() + 4, 2);
  return a;
}

[[nodiscard]] std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The length compared is that of `node`, so it must not exceed the six bytes of the broadcast
// node.
[[nodiscard]] bool IsBroadcast(std::span<const uint8_t> node) {
  return std::equal(node.begin(), node.end(), ipx::kBroadcastNode.begin());
}

}  // namespace

using namespace udp_ipx;
using namespace envelope;

UdpIpx::UdpIpx(std::string programDir, Settings settings)
    : programDir_(std::move(programDir)), settings_(std::move(settings)) {}

UdpIpx::~UdpIpx() = default;

uint64_t UdpIpx::Dropped() const {
  // The 0ull start value makes the sum run in 64 bits; a plain 0 would add up in int.
  return std::accumulate(dropped_.begin(), dropped_.end(), 0ull);
}

// Keeps the reason and closes whatever was opened so far, so a half-finished start leaves no
// descriptors behind. The caller still has to return false, which is what clears ok_.
void UdpIpx::Fail(std::string problem) {
  problem_ = std::move(problem);
  unicast_.reset();
  listener_.reset();
  event_.reset();
  epoll_.reset();
}

bool UdpIpx::Detect() {
  if (!detected_) {
    // Set before the attempt, so a failed start is not repeated: later calls return the first
    // result.
    detected_ = true;
    ok_ = Start();
  }
  return ok_;
}

bool UdpIpx::Start() {
  // A return of 1 means libsodium was already initialised, so only a negative value is a failure.
  if (sodium_init() < 0) {
    Fail("libsodium cannot be started");
    return false;
  }
  // Before any socket can receive: nothing sent earlier is for this driver.
  const uint64_t startMs = WallMs();
  // Drawn anew for each start and sent with each datagram; receivers group and check sequence
  // numbers by it.
  Session session;
  randombytes_buf(session.data(), session.size());
  const std::string net = settings_("QBOTE_NET").value_or("");
  const std::string named = settings_("QBOTE_NET_KEY").value_or("");
  if (!net.empty() && named.empty()) {
    Fail("QBOTE_NET=" + net + " needs QBOTE_NET_KEY naming the key file shared by all machines");
    return false;
  }
  Key key;
  if (!envelope::LoadKey(programDir_, named, key, keyPath_, problem_)) {
    // Fail() takes its argument by value, so passing the member it is about to overwrite works.
    Fail(problem_);
    return false;
  }
  rx_ = Receiver(key, session, NotBefore(startMs, net.empty()));
  return OpenSockets(net);
}

// ---- sockets ----

bool UdpIpx::OpenSockets(const std::string& net) {
  const bool lan = !net.empty();
  in_addr local{};
  unsigned ifindex = 0;
  in_addr group{};
  if (lan) {
    // Gives 0 for an unknown name, in which case the address search is skipped and `found` stays
    // false.
    ifindex = if_nametoindex(net.c_str());
    ifaddrs* list = nullptr;
    bool found = false;
    if (ifindex != 0 && getifaddrs(&list) == 0) {
      // An interface can be listed several times, once per address, and ifa_addr may be null. The
      // first IPv4 address is used and copied out before the list is freed.
      for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && net == a->ifa_name) {
          local = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
          found = true;
          break;
        }
      }
      freeifaddrs(list);
    }
    if (!found) {
      Fail("QBOTE_NET: " + net + ": no such interface with an IPv4 address");
      return false;
    }
    inet_pton(AF_INET, kMulticastGroup, &group);
  } else {
    inet_pton(AF_INET, "127.0.0.1", &local);
    inet_pton(AF_INET, kLoopbackBroadcast, &group);
  }
  const std::string where = lan ? "QBOTE_NET=" + net + ": " : std::string("UDP loopback: ");
  auto fail = [&](const char* what) {
    // The message is built before Fail() runs, since closing the descriptors there could change
    // errno.
    Fail(where + Errno(what));
    return false;
  };
  const int one = 1;
  // Failures here are tolerated: the socket then works with a smaller buffer. Linux reports twice
  // the size it granted, so with a system limit of 212992 the first read gives 425984, below
  // 1048576, and the forced request is tried. The final size is returned.
  auto sizeBuffer = [&](int fd) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    int got = 0;
    socklen_t len = sizeof got;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len);
    if (got < kReceiveBuffer)  // above the system's limit: allowed for privileged users
      setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer);
    len = sizeof got;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len);
    // Stamps let datagrams from the two sockets be merged by arrival time instead of by the order
    // in which they were read.
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    return got;
  };

  // Unicast socket: the node address; also sends the broadcasts.
  unicast_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!unicast_) return fail("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = local;
  if (bind(unicast_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
  socklen_t alen = sizeof a;
  // The bind left the port at 0, so the kernel chose one. It must be read back before the node
  // address can be formed.
  if (getsockname(unicast_.get(), reinterpret_cast<sockaddr*>(&a), &alen) != 0)
    return fail("getsockname");
  node_ = NodeOf(a);
  // Without this option, Linux refuses a send to a broadcast address with EACCES.
  if (setsockopt(unicast_.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
    return fail("SO_BROADCAST");
  rcvbuf_ = sizeBuffer(unicast_.get());
  if (lan) {
    ip_mreqn m{};
    m.imr_address = local;
    m.imr_ifindex = static_cast<int>(ifindex);
    // A TTL of 1 keeps multicasts from passing a router. Loop lets other drivers on this host hear
    // them; this driver's own copies come back as well and are dropped as Drop::kOwn.
    const unsigned char ttl = 1, loop = 1;
    if (setsockopt(unicast_.get(), IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m) != 0)
      return fail("IP_MULTICAST_IF");
    if (setsockopt(unicast_.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
      return fail("IP_MULTICAST_TTL");
    if (setsockopt(unicast_.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
      return fail("IP_MULTICAST_LOOP");
  }

  // Broadcast listener, shared by the drivers of the host.
  listener_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_) return fail("socket");
  // Must precede the bind: it lets several drivers on one host hold the same broadcast port, each
  // receiving its own copy.
  if (setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    return fail("SO_REUSEADDR");
  sockaddr_in b{};
  b.sin_family = AF_INET;
  // Bound to the group address and not to any address, so that unicast datagrams sent to this port
  // do not land in the listener.
  b.sin_addr = group;
  b.sin_port = htons(kBroadcastPort);
  if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&b), sizeof b) != 0)
    return fail("bind to port 28576");
  if (lan) {
    ip_mreqn m{};
    m.imr_multiaddr = group;
    m.imr_address = local;
    m.imr_ifindex = static_cast<int>(ifindex);
    if (setsockopt(listener_.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0)
      return fail("IP_ADD_MEMBERSHIP");
    // By default Linux also delivers groups joined by other sockets of the host; 0 limits the
    // listener to its own membership.
    const int all = 0;
    setsockopt(listener_.get(), IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
  }
  sizeBuffer(listener_.get());
  // Kept in node form so that Send() can turn either kind of destination into a socket address
  // with AddressOf().
  broadcastTo_ = NodeOf(b);

  event_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!event_) return fail("eventfd");
  epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_) return fail("epoll");
  for (int fd : {unicast_.get(), listener_.get(), event_.get()}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &e) != 0) return fail("epoll_ctl");
  }
  queues_[0].fd = listener_.get();
  queues_[1].fd = unicast_.get();
  return true;
}

// ---- driver functions ----

uint8_t UdpIpx::OpenSocket(uint16_t& socket, bool /*longLived*/) {
  if (!ok_) return ipx::kFailure;
  return ipx::OpenInTable(sockets_, socket);
}

void UdpIpx::CloseSocket(uint16_t socket) {
  if (sockets_.erase(socket) == 0) return;
  blocks_.Close(socket);
  // Datagrams waiting for the closed socket must go, or they would hold up those behind them in
  // ready_. That may empty the queue, hence the readiness update.
  std::erase_if(ready_, [&](const Arrival& a) { return a.socket == socket; });
  UpdateReadiness();
}

uint8_t UdpIpx::GetLocalTarget(std::span<const uint8_t, 12> request,
                               std::span<uint8_t, 6> immediate, uint16_t& ticks) {
  if (!ok_) return ipx::kFailure;
  return ipx::LocalTargetOnNetworkZero(request, immediate, ticks);
}

// Each path ends in one ipx::Finish(), so the block is completed before the call returns. The
// sequence number is used up when the block is sealed, so a failed send leaves a gap.
void UdpIpx::Send(IpxBlock& block) {
  const uint16_t socket = ipx::EcbSocket(block);
  if (!ok_ || !IsOpen(socket)) return ipx::Finish(block, ipx::kFailure);
  const auto length = ipx::SendDataLength(block);
  if (!length) return ipx::Finish(block, ipx::kMalformed);
  const std::vector<uint8_t> wire =
      SealBlock(rx_.key(), rx_.session(), ++sequence_, block, *length, node_, socket);

  const std::span<const uint8_t, 6> immediate(block.ecb.data() + ipx::kEcbImmediate, 6);
  const bool broadcast =
      IsBroadcast(std::span(block.header).subspan(ipx::kHdrDestNode, 6)) || IsBroadcast(immediate);
  // A datagram that is not a broadcast goes to the immediate address, not to the destination node
  // in the header.
  const sockaddr_in to =
      AddressOf(broadcast ? std::span<const uint8_t, 6>(broadcastTo_) : immediate);
  if (to.sin_addr.s_addr == 0 || to.sin_port == 0) return ipx::Finish(block, ipx::kSocketFull);
  // A full send buffer is waited for up to 20 times, 10 ms each, so the call can block for about
  // 200 ms before it gives up. Interrupted sends also advance `tries`.
  for (int tries = 0;; ++tries) {
    const ssize_t r = sendto(unicast_.get(), wire.data(), wire.size(), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r == static_cast<ssize_t>(wire.size())) return ipx::Finish(block, ipx::kSuccess);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == ENOBUFS) && tries < 20) {
      pollfd p{unicast_.get(), POLLOUT, 0};
      poll(&p, 1, 10);  // the socket's send buffer is full for a moment
      continue;
    }
    return ipx::Finish(block, ipx::kSocketFull);
  }
}

void UdpIpx::Listen(IpxBlock& block) {
  blocks_.Listen(block, ok_ && IsOpen(ipx::EcbSocket(block)));
}

uint8_t UdpIpx::Cancel(IpxBlock& block) {
  return blocks_.Cancel(block);
}

void UdpIpx::GetAddress(std::span<uint8_t, 10> out) {
  // The first four bytes, the network number, stay zero; the node follows. Without a working
  // driver all ten bytes are zero.
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (ok_) std::copy(node_.begin(), node_.end(), out.begin() + 4);
}

// ---- receiving ----

void UdpIpx::RelinquishControl() {
  if (!ok_) return;
  // Everything that arrived by now is in one of the two socket buffers; a socket found empty
  // in this call has given up all of it.
  const uint64_t now = WallNs();
  takenLastCall_ = 0;
  std::array<bool, 2> more{true, true};
  // Takes one datagram from each socket in turn, so a flood on one cannot starve the other. The
  // limit bounds the time spent in one call; the rest stays in the kernel for the next.
  while (takenLastCall_ < kMaxTakenPerCall && (more[0] || more[1])) {
    for (size_t i = 0; i < queues_.size() && takenLastCall_ < kMaxTakenPerCall; ++i) {
      if (!more[i]) continue;
      if (TakeOne(queues_[i], now))
        ++takenLastCall_;
      else
        more[i] = false;
    }
  }
  Release();
  while (!ready_.empty() && !IsOpen(ready_.front().socket)) {
    ready_.pop_front();
    Count(Drop::kNoSocket);
  }
  // At most one datagram is delivered per call. If no block is listening for it, it stays at the
  // front.
  if (!ready_.empty()) {
    const Arrival& a = ready_.front();
    // Nothing overtakes a datagram that waits for a block.
    if (blocks_.Complete(a.socket, a.header, a.data, a.from, a.session)) ready_.pop_front();
  }
  UpdateReadiness();
}

// Returns false only when the socket is empty. Other results, including errors and rejected
// datagrams, return true and count towards the limit per call, so a repeating error cannot keep
// the loop running.
bool UdpIpx::TakeOne(Queue& q, uint64_t nowNs) {
  std::array<uint8_t, 2048> buf;
  sockaddr_in from{};
  iovec iov{buf.data(), buf.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof from;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t r;
  do {
    r = recvmsg(q.fd, &m, MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;  // an ICMP report, taken as a read
    // Whatever was taken up to this count came before the socket was seen empty; Complete() relies
    // on that.
    q.emptyAt = taken_;
    q.horizonNs = std::max(q.horizonNs, nowNs);
    return false;
  }
  ++taken_;
  std::optional<uint64_t> stamped;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      stamped =
          static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    }
  }
  const uint64_t arrived = stamped ? *stamped : WallNs();  // without a kernel time stamp: now
  // Raised even if the datagram is dropped below, because the socket has been read up to that time
  // either way. max() keeps the horizon from moving back when the clock does.
  q.horizonNs = std::max(q.horizonNs, arrived);
  if ((m.msg_flags & MSG_TRUNC) || m.msg_namelen < sizeof from || from.sin_family != AF_INET) {
    Count(Drop::kMalformed);
    return true;
  }
  Arrival a;
  if (Accept(std::span(buf.data(), static_cast<size_t>(r)), NodeOf(from), arrived, a))
    pending_.push_back(std::move(a));
  return true;
}

bool UdpIpx::Accept(std::span<const uint8_t> wire, const std::array<uint8_t, 6>& from,
                    uint64_t arrivedNs, Arrival& out) {
  envelope::Opened o;
  // The same reading goes to Open() and to the skew test below, so both judge the datagram by one
  // time.
  const uint64_t now = WallMs();
  switch (rx_.Open(now, from, wire, o)) {
    case envelope::Verdict::kOk:
      break;
    case envelope::Verdict::kTag:
      Count(Drop::kTag);
      return false;
    case envelope::Verdict::kStale:
      // Within the clock limit, so refused for the start cut-off.
      if ((o.sentMs > now ? o.sentMs - now : now - o.sentMs) <= kMaxClockSkewMs)
        Count(Drop::kBeforeStart);
      else
        Count(Drop::kStale);
      return false;
    case envelope::Verdict::kMalformed:
      Count(Drop::kMalformed);
      return false;
    case envelope::Verdict::kOwn:
      Count(Drop::kOwn);
      return false;
  }
  out.session = o.session;
  out.sequence = o.sequence;
  out.header = o.header;
  out.data.assign(o.data.begin(), o.data.end());
  out.from = from;
  out.socket = o.socket;
  out.arrivedNs = arrivedNs;
  out.taken = taken_;
  return true;
}

// Tells whether nothing older can still be in either socket. If a unicast datagram stamped 100 was
// taken as number 1 and the listener's horizon is 90, one stamped 95 may still come, so it waits.
// Reading a listener datagram stamped 120, or finding the listener empty with emptyAt at 1,
// settles it. The count also covers stamps later than the `now` of the call.
bool UdpIpx::Complete(const Arrival& a) const {
  return std::all_of(queues_.begin(), queues_.end(), [&](const Queue& q) {
    return a.arrivedNs <= q.horizonNs || q.emptyAt >= a.taken;
  });
}

// Moves the settled, oldest part of pending_ to ready_. The cut is at the first datagram that is
// not complete; it and those after it wait for a later call. Equal stamps keep the order in which
// they were taken.
void UdpIpx::Release() {
  if (pending_.empty()) return;
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Arrival& x, const Arrival& y) { return x.arrivedNs < y.arrivedNs; });
  auto end = std::find_if(pending_.begin(), pending_.end(),
                          [&](const Arrival& a) { return !Complete(a); });
  // Within the batch, each sender's datagrams keep its sequence order.
  std::map<Session, std::vector<size_t>> bySession;
  for (auto it = pending_.begin(); it != end; ++it)
    bySession[it->session].push_back(static_cast<size_t>(it - pending_.begin()));
  // Only the contents of a sender's slots are exchanged, so its place among other senders stays.
  // Arrivals A2 B1 A1 give A the slots 0 and 2 and become A1 B1 A2. This matters when one sender's
  // unicasts and broadcasts come through different sockets.
  for (auto& [session, slots] : bySession) {
    if (slots.size() < 2) continue;
    std::vector<Arrival> items;
    for (size_t s : slots) items.push_back(std::move(pending_[s]));
    std::stable_sort(items.begin(), items.end(),
                     [](const Arrival& x, const Arrival& y) { return x.sequence < y.sequence; });
    for (size_t i = 0; i < slots.size(); ++i) pending_[slots[i]] = std::move(items[i]);
  }
  for (auto it = pending_.begin(); it != end; ++it) {
    // Checked before the socket and the room, so a datagram dropped for either of those reasons
    // has still passed through the sequence check.
    if (!SequenceForward(it->session, it->sequence)) continue;
    if (!IsOpen(it->socket)) {
      Count(Drop::kNoSocket);
      continue;
    }
    // When the queue is full the new arrival is lost and those already waiting are kept.
    if (ready_.size() >= kMaxReady) {
      Count(Drop::kOverflow);
      continue;
    }
    ready_.push_back(std::move(*it));
  }
  pending_.erase(pending_.begin(), end);
}

bool UdpIpx::SequenceForward(const Session& session, uint64_t sequence) {
  if (rx_.Forward(session, sequence)) return true;
  Count(Drop::kReplay);
  return false;
}

// Datagrams in pending_ or ready_ have left the kernel, so the sockets no longer wake an epoll
// waiter for them; the eventfd does. It is touched only when the state changes, which keeps its
// counter at 0 or 1.
void UdpIpx::UpdateReadiness() {
  const bool want = !pending_.empty() || !ready_.empty();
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
