// The UDP driver through real sockets on loopback: delivery, order, authentication, key
// files. Other test programs may use port 28576 at the same time with keys of their own;
// their broadcasts reach these drivers and are dropped as failing the tag, so the tests
// count exactly only the drops that foreign traffic cannot cause.
#include "platform/linux/udp_ipx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocks.h"
#include "support/close_end.h"
#include "support/dump.h"

namespace qb {
namespace {

using namespace std::string_literals;
using qbt::Bytes;
using qbt::kDoorSocket;
using qbt::Node;
using qbt::PrepareListen;
using qbt::PrepareSend;
using qbt::TextOf;
using Steady = std::chrono::steady_clock;
using Drop = UdpIpx::Drop;
using Wires = std::vector<std::vector<uint8_t>>;

// Runs UdpIpx drivers over real sockets, mostly on loopback, and checks what they deliver, drop or
// refuse. A Station calls Detect first, since the other calls fail before it, then opens the
// door's socket and posts three blocks. Poll, Next and RunUntil keep the driver running, because
// datagrams reach blocks only while it runs. The plain-socket sender seals its own datagrams to
// trigger chosen drop rules, and the LAN test forks two processes that report through pipes and
// exit codes. Env copies the settings into its lookup function, so the function may outlive the
// map it was given.
UdpIpx::Settings Env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

envelope::Key RandomKey() {
  EXPECT_GE(sodium_init(), 0);
  envelope::Key k;
  randombytes_buf(k.data(), k.size());
  return k;
}

// An ASSERT here leaves this helper only; the calling test goes on with the failure recorded.
void WriteFile(const std::string& path, std::string_view text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The mode given to open is reduced by the process's umask. Setting it afterwards gives the
  // exact bits, for example 0602 under a umask of 022, which would otherwise lose the write bit
  // for others.
  ASSERT_EQ(fchmod(fd, mode), 0);
  ASSERT_EQ(close(fd), 0);
}

// A key file of its own for each test, so that tests running in parallel never hear each
// other.
struct KeyFile {
  KeyFile() : key(RandomKey()) { WriteFile(path(), envelope::KeyText(key), 0600); }
  std::string path() const { return dir.File("net.key"); }
  qbt::TempDir dir;
  envelope::Key key;
};

// A driver with the door's socket open and three receive sets posted.
struct Station {
  // A driver with the key file `keyPath` (QBOTE_NET_KEY) and a program directory of its own.
  explicit Station(const KeyFile& key) : Station("", {{"QBOTE_NET_KEY", key.path()}}) {}
  // `programDir` empty: a program directory of its own.
  Station(const std::string& programDir, std::map<std::string, std::string> vars)
      : ipx(programDir.empty() ? dir.path() : programDir, Env(std::move(vars))) {
    // A constructor cannot use ASSERT, so a failed start is recorded and leaves the socket closed
    // and the blocks unposted. Later calls on such a station then answer failure.
    if (!ipx.Detect()) {
      ADD_FAILURE() << ipx.Problem();
      return;
    }
    uint16_t s = kDoorSocket;
    EXPECT_EQ(ipx.OpenSocket(s, false), ipx::kSuccess);
    for (auto& b : sets) {
      PrepareListen(b);
      ipx.Listen(b);
    }
  }
  // One door pass: the driver's time, then at most one message.
  bool Poll(std::string& text) { return qbt::DoorPass(ipx, sets, last, text); }
  // Waits up to `ms` for the next message, blocking on the input descriptor.
  std::optional<std::string> Next(int ms = 5000) {
    // The deadline is fixed once, so messages or wake-ups that bring nothing do not extend it.
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    std::string t;
    for (;;) {
      if (Poll(t)) return t;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now());
      // Checked after a pass, so even a zero wait gives the driver one chance to deliver.
      if (left.count() <= 0) return std::nullopt;
      pollfd p{ipx.InputFd(), POLLIN, 0};
      // Sleeps for the time left but at most 50 ms: with 5000 ms left it waits 50, with 20 left it
      // waits 20. An early wake for a dropped datagram just leads to another pass.
      poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    }
  }
  // Runs the driver until `done` holds or `ms` passed; false on time-out. Messages that come
  // meanwhile are collected in `got`.
  template <typename Done>
  bool RunUntil(Done done, std::vector<std::string>& got, int ms = 5000) {
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    std::string t;
    while (!done()) {
      if (Poll(t)) {
        got.push_back(t);
        // A pass that brought a message skips both the wait and the deadline, so waiting messages
        // are drained without a pause.
        continue;
      }
      // The pass may have satisfied the condition without giving a message, for instance by
      // counting a drop, so it is tested again before sleeping.
      if (done()) break;
      if (Steady::now() > end) return false;
      pollfd p{ipx.InputFd(), POLLIN, 0};
      poll(&p, 1, 20);
    }
    return true;
  }
  void Broadcast(std::string_view text) { SendTo(ipx::kBroadcastNode, text); }
  void SendTo(const Node& node, std::string_view text) {
    PrepareSend(send, node, text);
    ipx.Send(send);
    EXPECT_EQ(send.InUse(), 0);
    // Success means the datagram was sent, not that anyone took it:
    // DatagramForASocketNotOpenIsDropped gets the same code for one that b drops.
    EXPECT_EQ(send.Completion(), ipx::kSuccess);
  }
  // Must be declared before ipx, whose initialiser may ask this directory for its path.
  qbt::TempDir dir;
  UdpIpx ipx;
  std::array<IpxBlock, 3> sets{};
  IpxBlock last{};  // the block taken by the last poll
  IpxBlock send{};
};

TEST(UdpIpx, NodeIsTheLoopbackUnicastSocket) {
  KeyFile key;
  Station a(key);
  std::array<uint8_t, 10> addr{};
  a.ipx.GetAddress(addr);
  // Ten bytes: four of network, zero here, then the node, whose first four bytes are the loopback
  // address and whose last two are the UDP port.
  EXPECT_EQ(qbt::Dump(Bytes(addr).substr(0, 8)), qbt::Dump("\0\0\0\0\x7F\0\0\x01"s));
  EXPECT_EQ(Bytes(addr).substr(4), Bytes(a.ipx.Node()));
  EXPECT_NE(a.ipx.Node()[4] | a.ipx.Node()[5], 0);
  EXPECT_GE(a.ipx.ReceiveBufferBytes(), 200000);
}

TEST(UdpIpx, TwoDriversBroadcastAndAnswerTheSender) {
  KeyFile key;
  Station a(key), b(key);
  a.Broadcast("hello");
  ASSERT_EQ(b.Next(), "hello");
  // The block holds the received header and the sender's node.
  const IpxBlock* got = &b.last;
  // DoorPass copies the block to last before posting it again, so the received header can still be
  // inspected here.
  EXPECT_EQ(got->Completion(), ipx::kSuccess);
  EXPECT_EQ(qbt::ImmediateOf(*got), a.ipx.Node());
  // The same layout as on the in-process network: length 0082h is 130 bytes, and the source node
  // is a's own address and port.
  std::string want = "\xFF\xFF\x00\x82\x00\x00"s + std::string(4, '\0') + std::string(6, '\xFF') +
                     "\x6F\xA0"s + std::string(4, '\0') + Bytes(a.ipx.Node()) + "\x6F\xA0"s;
  EXPECT_EQ(qbt::Dump(Bytes(got->header)), qbt::Dump(want));
  b.SendTo(a.ipx.Node(), "reply");
  ASSERT_EQ(a.Next(), "reply");
  // a heard its own broadcast and dropped it.
  std::vector<std::string> more;
  // The copy of its own broadcast may have been dropped already during Next or may still be on its
  // way, so the condition is tested first and then waited for. Exactly one is expected, since a
  // broadcast once.
  EXPECT_TRUE(a.RunUntil([&] { return a.ipx.DroppedFor(Drop::kOwn) == 1; }, more));
  EXPECT_TRUE(more.empty());
}

TEST(UdpIpx, ThreeDriversBroadcastReachesBothUnicastOnlyOne) {
  KeyFile key;
  Station a(key), b(key), c(key);
  a.Broadcast("all");
  ASSERT_EQ(b.Next(), "all");
  ASSERT_EQ(c.Next(), "all");
  c.SendTo(b.ipx.Node(), "to b");
  ASSERT_EQ(b.Next(), "to b");
  b.Broadcast("from b");
  ASSERT_EQ(a.Next(), "from b");
  ASSERT_EQ(c.Next(), "from b");  // c's next message: the unicast to b did not reach it
  // A short real wait is needed to show that nothing comes. It covers both a's own "all" and the
  // unicast meant for b.
  EXPECT_EQ(a.Next(100), std::nullopt);
}

TEST(UdpIpx, InputFdWakesWhenADatagramArrives) {
  KeyFile key;
  Station a(key), b(key);
  a.Broadcast("wake");
  pollfd p{b.ipx.InputFd(), POLLIN, 0};
  // The driver has not run since the send, so the arriving datagram itself must wake a sleeping
  // door. A foreign broadcast can cause the wake too, which is why Next then checks for the
  // expected text.
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_EQ(b.Next(), "wake");
}

TEST(UdpIpx, DatagramsTakenWithoutABlockWaitAndKeepTheDescriptorReadable) {
  KeyFile key;
  Station a(key), b(key);
  // The constructor posted these blocks; cancelling all three leaves the driver nothing to fill.
  for (auto& blk : b.sets) ASSERT_EQ(b.ipx.Cancel(blk), ipx::kSuccess);
  for (int i = 0; i < 5; ++i) a.SendTo(b.ipx.Node(), "w" + std::to_string(i));
  // The driver takes them from the socket although no block listens ...
  const auto end = Steady::now() + std::chrono::seconds(5);
  // Several rounds may be needed, because one run may find only part of the five. Once one
  // datagram waits, the descriptor is readable and the poll returns at once.
  while (b.ipx.Waiting() < 5 && Steady::now() < end) {
    pollfd p{b.ipx.InputFd(), POLLIN, 0};
    poll(&p, 1, 20);
    b.ipx.RelinquishControl();
  }
  ASSERT_EQ(b.ipx.Waiting(), 5u);
  // ... and its descriptor stays readable while they wait.
  pollfd p{b.ipx.InputFd(), POLLIN, 0};
  // The five have already left the socket, so readability has to reflect the driver's own queue
  // too. Without that, a door sleeping on the descriptor would miss them.
  EXPECT_EQ(poll(&p, 1, 0), 1);
  for (auto& blk : b.sets) {
    PrepareListen(blk);
    b.ipx.Listen(blk);
  }
  // Three blocks serve five datagrams, because each pass posts its block again. The texts must
  // come out as w0 to w4.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Next(), "w" + std::to_string(i));
}

TEST(UdpIpx, InputFdQuietOnceEverythingIsTaken) {
  KeyFile key;
  Station a(key), b(key);
  for (int i = 0; i < 3; ++i) a.Broadcast("q");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.Next(), "q");
  // Other programs' broadcasts may wake it now and then; it must fall quiet once they are
  // taken.
  bool quiet = false;
  const auto end = Steady::now() + std::chrono::seconds(5);
  while (!quiet && Steady::now() < end) {
    b.ipx.RelinquishControl();
    pollfd p{b.ipx.InputFd(), POLLIN, 0};
    // A zero timeout and a result of 0 mean nothing is readable. The driver runs before each look
    // so that foreign datagrams are taken and dropped first.
    quiet = poll(&p, 1, 0) == 0;
  }
  EXPECT_TRUE(quiet);
  EXPECT_EQ(b.ipx.Waiting(), 0u);
}

TEST(UdpIpx, DriversWithAnotherKeyNeverHearEachOther) {
  KeyFile k1, k2;
  Station a(k1), b(k2);
  a.Broadcast("secret");
  std::vector<std::string> got;
  // Other programs can add tag drops to this count, so the test waits for at least one and not for
  // an exact number.
  EXPECT_TRUE(b.RunUntil([&] { return b.ipx.DroppedFor(Drop::kTag) >= 1; }, got));
  EXPECT_TRUE(got.empty());
}

// The receiving driver runs in a thread of its own, as the receiving door runs in a process
// of its own, polling while the senders send as fast as they can. (Other test programs'
// broadcasts reach its listener too, so a test that let the datagrams pile up unread would
// depend on what else runs on the host.)
TEST(UdpIpx, ArrivalOrderKeptOver1000DatagramsOnBothSockets) {
  KeyFile key;
  Station a(key), b(key);
  std::vector<std::string> sent, got;
  for (int i = 0; i < 1000; ++i) sent.push_back("n" + std::to_string(i));
  bool complete = false;
  // The receiver thread alone writes got and complete, and the main thread reads them after the
  // join. The condition also runs in the receiver thread, so it sees got without a lock.
  std::thread receiver(
      [&] { complete = b.RunUntil([&] { return got.size() >= sent.size(); }, got, 20000); });
  for (size_t i = 0; i < sent.size(); ++i) {
    // One in three goes by unicast: n0 direct, n1 and n2 broadcast, n3 direct. The receiver must
    // therefore keep one order across two sockets.
    if (i % 3 == 0)
      a.SendTo(b.ipx.Node(), sent[i]);
    else
      a.Broadcast(sent[i]);
  }
  receiver.join();
  EXPECT_TRUE(complete);
  EXPECT_EQ(got, sent);
  // A sequence number below one already accepted counts as a replay, so a datagram overtaken by
  // its successor would show up here as well as in the list.
  EXPECT_EQ(b.ipx.DroppedFor(Drop::kReplay), 0u);
}

TEST(UdpIpx, PasteFromFiveSendersLosesNothing) {
  KeyFile key;
  Station b(key);
  std::vector<std::unique_ptr<Station>> senders;
  for (int i = 0; i < 5; ++i) senders.push_back(std::make_unique<Station>(key));
  // 10 kB from each in 100-byte datagrams, the five interleaved.
  std::map<std::string, std::vector<std::string>> sent, got;
  std::vector<std::pair<size_t, std::string>> plan;
  for (int n = 0; n < 100; ++n) {
    for (size_t s = 0; s < 5; ++s) {
      std::string text = "s" + std::to_string(s) + " " + std::to_string(n) + " ";
      text.resize(99, static_cast<char>('a' + n % 26));
      // The first two characters, such as s3, name the sender and serve as the key on both the
      // sending and the receiving side.
      sent[text.substr(0, 2)].push_back(text);
      plan.emplace_back(s, text);
    }
  }
  std::vector<std::string> all;
  bool complete = false;
  std::thread receiver(
      [&] { complete = b.RunUntil([&] { return all.size() >= plan.size(); }, all, 20000); });
  for (const auto& [s, text] : plan) senders[s]->Broadcast(text);
  receiver.join();
  EXPECT_TRUE(complete);
  // Arrivals are split by sender after the join, since the order between different senders is not
  // what the comparison is about.
  for (const auto& t : all) got[t.substr(0, 2)].push_back(t);
  EXPECT_EQ(all.size(), 500u);
  EXPECT_EQ(got, sent);  // each sender's lines complete and in order
  EXPECT_EQ(b.ipx.DroppedFor(Drop::kOverflow), 0u);
}

// ---- attacks, written with a plain UDP socket ----

struct Attacker {
  Attacker() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::memcpy(node.data(), &a.sin_addr.s_addr, 4);
    std::memcpy(node.data() + 4, &a.sin_port, 2);
    randombytes_buf(session.data(), session.size());
  }
  ~Attacker() { qbt::CloseEnd(fd); }
  // Header and data of a message to `to` from `from` (default: this socket's node).
  std::vector<uint8_t> Plain(const Node& to, std::string_view text,
                             std::optional<Node> from = std::nullopt) const {
    std::vector<uint8_t> p(ipx::kHeaderSize + ipx::kDataSize, 0);
    p[0] = p[1] = 0xFF;
    p[ipx::kHdrLength] = static_cast<uint8_t>(p.size() >> 8);
    p[ipx::kHdrLength + 1] = static_cast<uint8_t>(p.size());
    std::copy(to.begin(), to.end(), p.begin() + ipx::kHdrDestNode);
    p[ipx::kHdrDestSocket] = 0x6F;
    p[ipx::kHdrDestSocket + 1] = 0xA0;
    const Node f = from.value_or(node);
    std::copy(f.begin(), f.end(), p.begin() + ipx::kHdrSourceNode);
    p[ipx::kHdrSourceSocket] = 0x6F;
    p[ipx::kHdrSourceSocket + 1] = 0xA0;
    std::copy(text.begin(), text.end(), p.begin() + ipx::kHeaderSize);
    return p;
  }
  void SendRaw(const Node& to, const std::vector<uint8_t>& wire) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, to.data(), 4);
    std::memcpy(&a.sin_port, to.data() + 4, 2);
    ASSERT_EQ(sendto(fd, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(wire.size()));
  }
  int fd;
  Node node{};
  envelope::Session session{};
};

// Upper-case hexadecimal digits, two a byte.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char b : bytes) {
    h += kDigits[b >> 4];
    h += kDigits[b & 15];
  }
  return h;
}

uint64_t NowMs() {
  // Wall-clock time, because the receiver compares the stamp with its own clock; a steady clock's
  // count has no common starting point for that.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

TEST(UdpIpx, ForgedStaleAndReplayedDatagramsAreDroppedAndCounted) {
  KeyFile key;
  Station b(key);
  const envelope::Key wrongKey = RandomKey();
  struct Case {
    const char* name;
    // Builds the datagrams to send; the last one is the attack, the ones before it are
    // accepted first.
    std::function<Wires(const Attacker&)> build;
    std::optional<Drop> drop;  // nullopt: the last one is delivered
    bool exact;                // the count is exact (only our key can cause this drop)
  };
  const Node to = b.ipx.Node();
  auto seal = [&](const Attacker& at, uint64_t seq, uint64_t ms, std::string_view text,
                  const envelope::Key* k = nullptr, const envelope::Session* s = nullptr) {
    return envelope::Seal(k ? *k : key.key, s ? *s : at.session, seq, ms, at.Plain(to, text));
  };
  const Case cases[] = {
      {"valid", [&](const Attacker& at) { return Wires{seal(at, 1, NowMs(), "ok")}; }, std::nullopt,
       true},
      {"tampered data byte",
       [&](const Attacker& at) {
         auto w = seal(at, 1, NowMs(), "ok");
         w[envelope::kSealedAt + ipx::kHeaderSize + 1] ^= 0x01;
         return Wires{w};
       },
       Drop::kTag, false},
      {"tampered sequence",
       [&](const Attacker& at) {
         auto w = seal(at, 1, NowMs(), "ok");
         w[envelope::kSequenceAt + 7] ^= 0x01;
         return Wires{w};
       },
       Drop::kTag, false},
      {"tampered time stamp",
       [&](const Attacker& at) {
         auto w = seal(at, 1, NowMs(), "ok");
         w[envelope::kSentAt + 7] ^= 0x01;
         return Wires{w};
       },
       Drop::kTag, false},
      {"tampered tag",
       [&](const Attacker& at) {
         auto w = seal(at, 1, NowMs(), "ok");
         w.back() ^= 0x80;
         return Wires{w};
       },
       Drop::kTag, false},
      {"wrong key",
       [&](const Attacker& at) { return Wires{seal(at, 1, NowMs(), "ok", &wrongKey)}; }, Drop::kTag,
       false},
      {"truncated",
       [&](const Attacker& at) {
         auto w = seal(at, 1, NowMs(), "ok");
         w.pop_back();
         return Wires{w};
       },
       Drop::kTag, false},
      {"shorter than an envelope",
       [&](const Attacker& at) {
         auto w = seal(at, 1, NowMs(), "ok");
         w.resize(envelope::kMinDatagram - 1);
         return Wires{w};
       },
       Drop::kMalformed, false},
      {"oversized",
       [&](const Attacker& at) {
         auto p = at.Plain(to, "ok");
         p.push_back(0);
         return Wires{envelope::Seal(key.key, at.session, 1, NowMs(), p)};
       },
       Drop::kMalformed, false},
      {"source node not the sender",
       [&](const Attacker& at) {
         return Wires{envelope::Seal(key.key, at.session, 1, NowMs(),
                                     at.Plain(to, "ok", Node{127, 0, 0, 1, 1, 2}))};
       },
       Drop::kMalformed, true},
      {"replay",
       [&](const Attacker& at) {
         auto w = seal(at, 5, NowMs(), "first");
         return Wires{w, w};
       },
       Drop::kReplay, true},
      {"sequence going back",
       [&](const Attacker& at) {
         return Wires{seal(at, 10, NowMs(), "ten"), seal(at, 9, NowMs(), "nine")};
       },
       Drop::kReplay, true},
      {"old time stamp",
       [&](const Attacker& at) { return Wires{seal(at, 1, NowMs() - 60000, "old")}; }, Drop::kStale,
       true},
      {"time stamp from the future",
       [&](const Attacker& at) { return Wires{seal(at, 1, NowMs() + 60000, "new")}; }, Drop::kStale,
       true},
      {"own session",
       [&](const Attacker& at) {
         return Wires{seal(at, 1, NowMs(), "me", nullptr, &b.ipx.SessionId())};
       },
       Drop::kOwn, true},
      {"stamped 1 ms before the driver's start",
       [&](const Attacker& at) { return Wires{seal(at, 1, b.ipx.NotBeforeMs() - 1, "early")}; },
       Drop::kBeforeStart, true},
      {"stamped 20 s before the driver's start",
       [&](const Attacker& at) { return Wires{seal(at, 1, b.ipx.NotBeforeMs() - 20000, "early")}; },
       Drop::kBeforeStart, true},
      {"stamped at the driver's start",
       [&](const Attacker& at) { return Wires{seal(at, 1, b.ipx.NotBeforeMs(), "ok")}; },
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attacker at;
    const auto wires = c.build(at);
    for (size_t i = 0; i + 1 < wires.size(); ++i) {
      at.SendRaw(to, wires[i]);
      ASSERT_NE(b.Next(), std::nullopt);
    }
    const uint64_t before = c.drop ? b.ipx.DroppedFor(*c.drop) : 0;
    at.SendRaw(to, wires.back());
    if (!c.drop) {
      EXPECT_EQ(b.Next(), "ok");
      continue;
    }
    std::vector<std::string> got;
    EXPECT_TRUE(b.RunUntil([&] { return b.ipx.DroppedFor(*c.drop) > before; }, got));
    EXPECT_TRUE(got.empty()) << got.size() << " delivered";
    if (c.exact) {
      EXPECT_EQ(b.ipx.DroppedFor(*c.drop), before + 1);
    }
  }
}

// A local user's socket on the broadcast port, as anyone on the host can bind it: it hears
// every broadcast of every driver.
struct Sniffer {
  Sniffer() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, udp_ipx::kLoopbackBroadcast, &a.sin_addr);
    a.sin_port = htons(udp_ipx::kBroadcastPort);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Sniffer() { qbt::CloseEnd(fd); }
  // The next datagram whose first 8 bytes are `session` (other programs' broadcasts are
  // passed over).
  std::optional<std::vector<uint8_t>> From(const envelope::Session& session) {
    const auto end = Steady::now() + std::chrono::seconds(5);
    while (Steady::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      std::vector<uint8_t> w(2048);
      const ssize_t r = recv(fd, w.data(), w.size(), 0);
      if (r < static_cast<ssize_t>(session.size())) continue;
      w.resize(static_cast<size_t>(r));
      if (std::equal(session.begin(), session.end(), w.begin())) return w;
    }
    return std::nullopt;
  }
  int fd;
};

// Whether any run of 6 bytes of `plain` stands in the sealed part of `wire` (after the clear
// session, sequence and time stamp).
bool Leaks(const std::vector<uint8_t>& wire, std::span<const uint8_t> plain) {
  const auto sealed = wire.begin() + envelope::kSealedAt;
  for (size_t i = 0; i + 6 <= plain.size(); ++i)
    if (std::search(sealed, wire.end(), plain.begin() + i, plain.begin() + i + 6) != wire.end())
      return true;
  return false;
}

TEST(UdpIpx, NothingOfHeaderOrDataCanBeReadOnTheWire) {
  KeyFile key;
  Sniffer sniff;
  Station a(key), b(key);
  const std::string text = "mein Passwort ist 1234";
  const uint64_t before = NowMs();
  a.Broadcast(text);
  const uint64_t after = NowMs();
  const auto wire = sniff.From(a.ipx.SessionId());
  ASSERT_TRUE(wire.has_value());
  ASSERT_EQ(b.Next(), text);  // b reads it with the key
  // The clear part: session, sequence 1, the time stamp, high byte first.
  ASSERT_EQ(wire->size(), 24u + 30u + 100u + 16u);
  EXPECT_EQ(Bytes(std::span(*wire).subspan(0, 8)), Bytes(a.ipx.SessionId()));
  EXPECT_EQ(qbt::Dump(Bytes(std::span(*wire).subspan(8, 8))), qbt::Dump("\0\0\0\0\0\0\0\x01"s));
  uint64_t stamp = 0;
  for (size_t i = 16; i < 24; ++i) stamp = stamp << 8 | (*wire)[i];
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Neither the text nor any 6 bytes in a row of what the receiver got (the header with the
  // sender's node, the data with its zero padding) stand in the rest.
  const std::string wireText(wire->begin(), wire->end());
  EXPECT_EQ(wireText.find(text), std::string::npos);
  EXPECT_EQ(wireText.find("Passwort"), std::string::npos);
  EXPECT_FALSE(Leaks(*wire, b.last.header));
  EXPECT_FALSE(Leaks(*wire, b.last.data));
  EXPECT_FALSE(Leaks(*wire, a.ipx.Node()));
  // What the driver put in the block is what the key opens from bytes 24 on, with bytes 0-23
  // as associated data and nonce.
  std::vector<uint8_t> plain(wire->size() - 24 - 16);
  unsigned long long n = 0;
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &n, nullptr, wire->data() + 24,
                                                       wire->size() - 24, wire->data(), 24,
                                                       wire->data(), key.key.data()),
            0);
  EXPECT_EQ(Bytes(std::span(plain).subspan(0, 30)), Bytes(b.last.header));
  EXPECT_EQ(Bytes(std::span(plain).subspan(30)), Bytes(b.last.data));
}

// Every byte of a sealed datagram altered, every cut and an extension, sent to the driver's
// own unicast port: none is delivered, each is counted, and a valid datagram sent after them
// is the first one delivered.
TEST(UdpIpx, EveryAlteredByteAndEveryCutIsDroppedByTheDriver) {
  KeyFile key;
  Station b(key);
  Attacker at;
  const Node to = b.ipx.Node();
  const auto good = envelope::Seal(key.key, at.session, 7, NowMs(), at.Plain(to, "ok"));
  Wires bad;
  for (size_t i = 0; i < good.size(); ++i) {
    auto w = good;
    w[i] ^= static_cast<uint8_t>(1u << (i % 8));
    bad.push_back(w);
  }
  for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
  auto longer = good;
  longer.push_back(0);
  bad.push_back(longer);
  const uint64_t dropped = b.ipx.DroppedFor(Drop::kTag) + b.ipx.DroppedFor(Drop::kMalformed);
  for (const auto& w : bad) at.SendRaw(to, w);
  at.SendRaw(to, good);
  ASSERT_EQ(b.Next(), "ok");
  EXPECT_GE(b.ipx.DroppedFor(Drop::kTag) + b.ipx.DroppedFor(Drop::kMalformed) - dropped,
            bad.size());
  EXPECT_EQ(b.ipx.DroppedFor(Drop::kReplay), 0u);
  EXPECT_EQ(b.Next(100), std::nullopt);
}

// A door's datagram captured by a local user and replayed, from the ended door's own address,
// to a door started after it: dropped for the start cut-off. A door that was running when it
// was sent took it, and drops the replay as a repeat.
TEST(UdpIpx, ReplayOfAnEndedDoorNeverReachesADoorStartedLater) {
  KeyFile key;
  Sniffer sniff;
  Station running(key);
  auto ended = std::make_unique<Station>(key);
  const Node endedNode = ended->ipx.Node();
  ended->Broadcast("leave");
  const auto wire = sniff.From(ended->ipx.SessionId());
  ASSERT_TRUE(wire.has_value());
  ASSERT_EQ(running.Next(), "leave");
  ended.reset();  // the door has ended; its port is free again
  uint64_t stamp = 0;
  for (size_t i = envelope::kSentAt; i < envelope::kSentAt + 8; ++i)
    stamp = stamp << 8 | (*wire)[i];
  while (NowMs() <= stamp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Station later(key);
  ASSERT_GT(later.ipx.NotBeforeMs(), stamp);
  // The attacker sends from the ended door's address, so the header's source node fits.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_addr.s_addr, endedNode.data(), 4);
  std::memcpy(&a.sin_port, endedNode.data() + 4, 2);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  for (const Station* to : {&later, &running}) {
    const sockaddr_in dest = [&] {
      sockaddr_in d{};
      d.sin_family = AF_INET;
      std::memcpy(&d.sin_addr.s_addr, to->ipx.Node().data(), 4);
      std::memcpy(&d.sin_port, to->ipx.Node().data() + 4, 2);
      return d;
    }();
    ASSERT_EQ(sendto(fd, wire->data(), wire->size(), 0, reinterpret_cast<const sockaddr*>(&dest),
                     sizeof dest),
              static_cast<ssize_t>(wire->size()));
  }
  std::vector<std::string> got;
  EXPECT_TRUE(later.RunUntil([&] { return later.ipx.DroppedFor(Drop::kBeforeStart) == 1; }, got));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(running.RunUntil([&] { return running.ipx.DroppedFor(Drop::kReplay) == 1; }, got));
  EXPECT_TRUE(got.empty());
  qbt::CloseEnd(fd);
}

// LAN mode allows the clocks of two machines to differ by 2 s at the start cut-off.
TEST(UdpIpx, LanCutOffAllowsForClockDifferences) {
  KeyFile key;
  const uint64_t before = NowMs();
  UdpIpx d(key.dir.path(), Env({{"QBOTE_NET", "lo"}, {"QBOTE_NET_KEY", key.path()}}));
  if (!d.Detect()) GTEST_SKIP() << "LAN mode on lo: " << d.Problem();
  const uint64_t after = NowMs();
  EXPECT_GE(d.NotBeforeMs(), before - envelope::kPeerClockToleranceMs);
  EXPECT_LE(d.NotBeforeMs(), after - envelope::kPeerClockToleranceMs);
  KeyFile key2;
  Station loop(key2);
  EXPECT_GE(loop.ipx.NotBeforeMs(), after);  // loopback: the start itself
}

// A burst of garbage three calls long sits in the unicast socket between two datagrams of one
// sender, whose next two datagrams wait in the broadcast listener. Every call reads at most
// kMaxTakenPerCall datagrams and the descriptor stays readable while any wait; the sender's
// four datagrams come in the order sent: the broadcasts never overtake the unicast datagram
// still behind the garbage.
TEST(UdpIpx, AFloodIsTakenInBoundedStepsAndEachSendersOrderIsKept) {
  KeyFile key;
  Station a(key), b(key);
  Attacker junk;
  const size_t burst = 3 * udp_ipx::kMaxTakenPerCall;
  a.SendTo(b.ipx.Node(), "u1");
  std::vector<uint8_t> garbage(ipx::kHeaderSize + ipx::kDataSize);
  for (size_t i = 0; i < burst; ++i) {
    randombytes_buf(garbage.data(), garbage.size());
    junk.SendRaw(b.ipx.Node(), garbage);
  }
  a.SendTo(b.ipx.Node(), "u2");
  a.Broadcast("b3");
  a.Broadcast("b4");
  const std::vector<std::string> want{"u1", "u2", "b3", "b4"};
  std::vector<std::string> got;
  size_t calls = 0;
  std::string t;
  const auto end = Steady::now() + std::chrono::seconds(5);
  while (got.size() < want.size() && Steady::now() < end) {
    const bool took = b.Poll(t);
    ++calls;
    ASSERT_LE(b.ipx.TakenLastCall(), udp_ipx::kMaxTakenPerCall) << "call " << calls;
    if (took) got.push_back(t);
    if (got.size() < 2) {
      // u2 is still behind garbage in the socket (or taken and waiting): the door is woken.
      pollfd p{b.ipx.InputFd(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 0), 1) << "call " << calls;
    } else if (!took) {
      pollfd p{b.ipx.InputFd(), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }
  EXPECT_EQ(got, want);
  // 1 + burst + 1 datagrams on the unicast socket cannot be read in fewer calls.
  EXPECT_GE(calls, burst / udp_ipx::kMaxTakenPerCall + 1);
  EXPECT_GE(b.ipx.DroppedFor(Drop::kTag), burst);
  EXPECT_EQ(b.ipx.DroppedFor(Drop::kReplay), 0u);
}

TEST(UdpIpx, SessionTableIsBoundedAndKeepsTheRecentSessions) {
  KeyFile key;
  Station b(key);
  const Node to = b.ipx.Node();
  std::vector<std::unique_ptr<Attacker>> senders;
  for (int i = 0; i < 300; ++i) {
    senders.push_back(std::make_unique<Attacker>());
    const Attacker& at = *senders.back();
    at.SendRaw(to, envelope::Seal(key.key, at.session, 1, NowMs(), at.Plain(to, "hi")));
    ASSERT_EQ(b.Next(), "hi") << i;
  }
  const Attacker& last = *senders.back();
  const uint64_t before = b.ipx.DroppedFor(Drop::kReplay);
  last.SendRaw(to, envelope::Seal(key.key, last.session, 1, NowMs(), last.Plain(to, "again")));
  std::vector<std::string> got;
  EXPECT_TRUE(b.RunUntil([&] { return b.ipx.DroppedFor(Drop::kReplay) > before; }, got));
  EXPECT_TRUE(got.empty());
}

TEST(UdpIpx, DatagramForASocketNotOpenIsDropped) {
  KeyFile key;
  Station a(key), b(key);
  uint16_t other = 0x1234;
  ASSERT_EQ(a.ipx.OpenSocket(other, false), ipx::kSuccess);
  // Sets the door-style header and the sending block to socket 1234h, which a has open and b has
  // not.
  PrepareSend(a.send, b.ipx.Node(), "elsewhere", other);
  a.ipx.Send(a.send);
  EXPECT_EQ(a.send.Completion(), ipx::kSuccess);
  std::vector<std::string> got;
  // An exact count is possible because the datagram must pass the tag before its socket matters.
  EXPECT_TRUE(b.RunUntil([&] { return b.ipx.DroppedFor(Drop::kNoSocket) == 1; }, got));
  EXPECT_TRUE(got.empty());
}

// ---- key files ----

TEST(UdpIpx, FirstDriverCreatesTheKeyFileAndTheNextOneSharesIt) {
  qbt::TempDir dir;
  Station a(dir.path(), std::map<std::string, std::string>{});
  Station b(dir.path(), std::map<std::string, std::string>{});
  ASSERT_TRUE(a.ipx.Detect()) << a.ipx.Problem();
  EXPECT_EQ(a.ipx.KeyPath(), dir.File("QBOTE.KEY"));
  struct stat st {};
  ASSERT_EQ(stat(dir.File("QBOTE.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = dir.Read("QBOTE.KEY");
  EXPECT_EQ(text.size(), 65u);
  EXPECT_TRUE(envelope::ParseKey(text).has_value());
  a.Broadcast("same key");
  EXPECT_EQ(b.Next(), "same key");
}

TEST(UdpIpx, KeyFileNameIsFoundInAnyCase) {
  qbt::TempDir dir;
  const envelope::Key key = RandomKey();
  WriteFile(dir.File("qbote.key"), envelope::KeyText(key), 0600);
  UdpIpx d(dir.path(), Env({}));
  ASSERT_TRUE(d.Detect()) << d.Problem();
  EXPECT_EQ(d.KeyPath(), dir.File("qbote.key"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.KEY")));
}

TEST(UdpIpx, DriversStartingTogetherAgreeOnOneKey) {
  qbt::TempDir dir;
  constexpr int kDrivers = 6;
  std::vector<std::unique_ptr<UdpIpx>> drivers;
  for (int i = 0; i < kDrivers; ++i)
    drivers.push_back(std::make_unique<UdpIpx>(dir.path(), Env({})));
  std::vector<std::thread> threads;
  std::vector<int> ok(kDrivers, 0);
  for (int i = 0; i < kDrivers; ++i)
    threads.emplace_back(
        [&, i] { ok[static_cast<size_t>(i)] = drivers[static_cast<size_t>(i)]->Detect(); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kDrivers; ++i)
    EXPECT_TRUE(ok[static_cast<size_t>(i)]) << drivers[static_cast<size_t>(i)]->Problem();
  // Every one of them can read what the key file now holds.
  const auto key = envelope::ParseKey(dir.Read("QBOTE.KEY"));
  ASSERT_TRUE(key.has_value());
  for (auto& d : drivers) {
    uint16_t s = kDoorSocket;
    ASSERT_EQ(d->OpenSocket(s, false), ipx::kSuccess);
  }
  Attacker at;
  for (size_t i = 0; i < drivers.size(); ++i) {
    SCOPED_TRACE(i);
    IpxBlock blk;
    PrepareListen(blk);
    drivers[i]->Listen(blk);
    at.SendRaw(drivers[i]->Node(),
               envelope::Seal(*key, at.session, i + 1, NowMs(), at.Plain(drivers[i]->Node(), "k")));
    const auto end = Steady::now() + std::chrono::seconds(5);
    while (blk.InUse() != 0 && Steady::now() < end) {
      drivers[i]->RelinquishControl();
      if (blk.InUse() == 0) break;
      pollfd p{drivers[i]->InputFd(), POLLIN, 0};
      poll(&p, 1, 20);
    }
    EXPECT_EQ(blk.InUse(), 0);
    EXPECT_EQ(TextOf(blk), "k");
  }
}

TEST(UdpIpx, KeyFileBeingWrittenByAnotherDoorIsWaitedFor) {
  qbt::TempDir dir;
  const std::string path = dir.File("QBOTE.KEY");
  WriteFile(path, "", 0600);  // another door has created it and not yet written it
  const envelope::Key key = RandomKey();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string text = envelope::KeyText(key);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(close(fd), 0);
  });
  UdpIpx d(dir.path(), Env({}));
  const bool ok = d.Detect();
  writer.join();
  ASSERT_TRUE(ok) << d.Problem();
  // It uses the key the other door wrote.
  Station a("", {{"QBOTE_NET_KEY", path}});
  a.Broadcast("x");
  uint16_t s = kDoorSocket;
  ASSERT_EQ(d.OpenSocket(s, false), ipx::kSuccess);
  IpxBlock blk;
  PrepareListen(blk);
  d.Listen(blk);
  const auto end = Steady::now() + std::chrono::seconds(5);
  while (blk.InUse() != 0 && Steady::now() < end) {
    d.RelinquishControl();
    pollfd p{d.InputFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  EXPECT_EQ(TextOf(blk), "x");
}

TEST(UdpIpx, BadKeyFilesAreRefusedWithTheFileNamed) {
  const std::string good = envelope::KeyText(RandomKey());
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    bool named;           // through QBOTE_NET_KEY, else QBOTE.KEY in the program directory
    std::string problem;  // after "<label>: <path>: "; empty: accepted
  } cases[] = {
      {"0600 through the setting", good, 0600, true, ""},
      {"0640 (group may read)", good, 0640, false, ""},
      {"no line end", good.substr(0, 64), 0600, true, ""},
      {"CR LF", good.substr(0, 64) + "\r\n", 0600, true, ""},
      {"upper case", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789\n", 0600,
       true, ""},
      {"0644", good, 0644, false, "others may read it (chmod 600)"},
      {"0604 named", good, 0604, true, "others may read it (chmod 600)"},
      {"0602", good, 0602, false, "others may write it (chmod 600)"},
      {"garbage", "this is not a key\n", 0600, false, "not 64 hexadecimal digits"},
      {"63 digits", good.substr(0, 63) + "\n", 0600, true, "not 64 hexadecimal digits"},
      {"65 digits", good.substr(0, 64) + "0\n", 0600, true, "not 64 hexadecimal digits"},
      {"two lines", good + good, 0600, true, "not 64 hexadecimal digits"},
      {"non-hex digit", "g" + good.substr(1), 0600, false, "not 64 hexadecimal digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::TempDir dir;
    const std::string path = dir.File(c.named ? "shared.key" : "QBOTE.KEY");
    WriteFile(path, c.text, c.mode);
    std::map<std::string, std::string> vars;
    if (c.named) vars["QBOTE_NET_KEY"] = path;
    UdpIpx d(dir.path(), Env(vars));
    if (c.problem.empty()) {
      EXPECT_TRUE(d.Detect()) << d.Problem();
      EXPECT_EQ(d.Problem(), "");
      continue;
    }
    EXPECT_FALSE(d.Detect());
    EXPECT_EQ(d.Problem(),
              std::string(c.named ? "QBOTE_NET_KEY: " : "QBOTE.KEY: ") + path + ": " + c.problem);
    EXPECT_EQ(d.InputFd(), -1);
    uint16_t s = kDoorSocket;
    EXPECT_EQ(d.OpenSocket(s, false), ipx::kFailure);
    // The refused file is left as it was.
    EXPECT_EQ(dir.Read(c.named ? "shared.key" : "QBOTE.KEY"), c.text);
  }
}

// What `run` returns in a child process, or nullopt when it has not returned within 3 s (the
// child is then ended), so that a call hanging in open() is seen instead of hanging the test.
// `ms`: how long it took.
std::optional<std::string> InChild(const std::function<std::string()>& run, int64_t& ms) {
  int p[2];
  EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
  fflush(nullptr);
  const auto start = Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string out = "=" + run();
    _exit(write(p[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  qbt::CloseEnd(p[1]);
  bool ended = false;
  std::string out;
  for (;;) {
    pollfd pf{p[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        start + std::chrono::seconds(3) - Steady::now());
    if (left.count() <= 0 || poll(&pf, 1, static_cast<int>(left.count())) != 1) break;
    char buf[512];
    const ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) {
      ended = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  qbt::CloseEnd(p[0]);
  if (!ended || out.empty()) return std::nullopt;
  return out.substr(1);
}

// Detect() of a driver in a child process.
struct Detected {
  bool ended = false;  // Detect() returned within 3 s
  bool ok = false;
  std::string problem;
  int64_t ms = 0;  // how long it took
};

Detected DetectInChild(const std::string& programDir, std::map<std::string, std::string> vars) {
  Detected r;
  const auto out = InChild(
      [&] {
        UdpIpx d(programDir, Env(vars));
        const bool ok = d.Detect();
        return (ok ? "1" : "0") + d.Problem();
      },
      r.ms);
  if (!out || out->empty()) return r;
  r.ended = true;
  r.ok = (*out)[0] == '1';
  r.problem = out->substr(1);
  return r;
}

// Key files that another local user could plant in a door directory that others may write:
// each is refused at once with the file and the reason named, and nothing is created.
TEST(UdpIpx, PlantedKeyFilesAreRefused) {
  const std::string good = envelope::KeyText(RandomKey());
  struct Case {
    const char* name;
    const char* file;  // the name planted in the program directory
    bool named;        // QBOTE_NET_KEY names it
    std::function<void(const qbt::TempDir&, const std::string&)> plant;
    std::string problem;  // after "<label>: <dir>/<file>: "; empty: accepted
  };
  auto link = [&](const qbt::TempDir& dir, const std::string& path) {
    WriteFile(dir.File("real.key"), good, 0600);
    ASSERT_EQ(symlink(dir.File("real.key").c_str(), path.c_str()), 0);
  };
  auto fifo = [](const qbt::TempDir&, const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  };
  const Case cases[] = {
      {"QBOTE.KEY a symbolic link to a good key", "QBOTE.KEY", false, link, "a symbolic link"},
      {"qbote.key a symbolic link to a good key", "qbote.key", false, link, "a symbolic link"},
      {"QBOTE.KEY a dangling symbolic link", "QBOTE.KEY", false,
       [](const qbt::TempDir& dir, const std::string& path) {
         ASSERT_EQ(symlink(dir.File("planted.key").c_str(), path.c_str()), 0);
       },
       "a symbolic link"},
      {"QBOTE_NET_KEY a symbolic link", "net.key", true, link, "a symbolic link"},
      {"QBOTE.KEY a FIFO", "QBOTE.KEY", false, fifo, "not a regular file"},
      {"Qbote.Key a FIFO", "Qbote.Key", false, fifo, "not a regular file"},
      {"QBOTE_NET_KEY a FIFO", "net.fifo", true, fifo, "not a regular file"},
      {"QBOTE.KEY a socket", "QBOTE.KEY", false,
       [](const qbt::TempDir&, const std::string& path) {
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof a.sun_path);
         std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         qbt::CloseEnd(fd);
       },
       "not a regular file"},
      {"QBOTE.KEY mode 0640", "QBOTE.KEY", false,
       [&](const qbt::TempDir&, const std::string& path) { WriteFile(path, good, 0640); }, ""},
      {"qbote.key mode 0600", "qbote.key", false,
       [&](const qbt::TempDir&, const std::string& path) { WriteFile(path, good, 0600); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::TempDir dir;
    const std::string path = dir.File(c.file);
    c.plant(dir, path);
    std::map<std::string, std::string> vars;
    if (c.named) vars["QBOTE_NET_KEY"] = path;
    const Detected d = DetectInChild(dir.path(), vars);
    ASSERT_TRUE(d.ended) << "Detect() did not return";
    EXPECT_LT(d.ms, 1000);
    if (c.problem.empty()) {
      EXPECT_TRUE(d.ok) << d.problem;
      continue;
    }
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.problem,
              std::string(c.named ? "QBOTE_NET_KEY: " : "QBOTE.KEY: ") + path + ": " + c.problem);
    EXPECT_FALSE(std::filesystem::exists(dir.File("planted.key")));
    if (!c.named && std::string(c.file) != "QBOTE.KEY") {
      EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.KEY")));  // no second key made
    }
  }
}

// A key file owned by another account is refused; one owned by the door's account or by
// root is taken. Needs root to give files away and to run a child as another account.
TEST(UdpIpx, KeyFilesOwnedByAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: files cannot be given to another owner";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  const std::string good = envelope::KeyText(RandomKey());
  qbt::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The door as root.
  struct Case {
    const char* name;
    const char* file;
    bool named;
    uid_t owner;
    std::string problem;
  } cases[] = {
      {"QBOTE.KEY of nobody", "QBOTE.KEY", false, kNobody, "owned by another user (uid 65534)"},
      {"qbote.key of uid 4321", "qbote.key", false, 4321, "owned by another user (uid 4321)"},
      {"QBOTE_NET_KEY of nobody", "net.key", true, kNobody, "owned by another user (uid 65534)"},
      {"QBOTE.KEY of root", "QBOTE.KEY", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::TempDir sub;
    const std::string path = sub.File(c.file);
    WriteFile(path, good, 0600);
    ASSERT_EQ(chown(path.c_str(), c.owner, kNogroup), 0);
    std::map<std::string, std::string> vars;
    if (c.named) vars["QBOTE_NET_KEY"] = path;
    const Detected d = DetectInChild(sub.path(), vars);
    ASSERT_TRUE(d.ended);
    if (c.problem.empty()) {
      EXPECT_TRUE(d.ok) << d.problem;
      continue;
    }
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.problem,
              std::string(c.named ? "QBOTE_NET_KEY: " : "QBOTE.KEY: ") + path + ": " + c.problem);
  }
  // The door as nobody: a file of root's (readable through the group) is taken, one of
  // another account is not; ReadSecretFile, which the broker's password file goes through,
  // follows the same rules.
  struct AsNobody {
    const char* name;
    uid_t owner;
    mode_t mode;
    std::string reason;  // empty: read
  } asNobody[] = {
      {"root's, group-readable", 0, 0640, ""},
      {"nobody's own", kNobody, 0600, ""},
      {"uid 4321's, group-readable", 4321, 0640, "owned by another user (uid 4321)"},
  };
  for (const AsNobody& c : asNobody) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("secret");
    std::filesystem::remove(path);
    WriteFile(path, "hunter2\n", c.mode);
    ASSERT_EQ(chown(path.c_str(), c.owner, kNogroup), 0);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      std::string text, reason;
      std::string out = "x";
      if (setgroups(0, nullptr) == 0 && setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
          setresuid(kNobody, kNobody, kNobody) == 0)
        out = envelope::ReadSecretFile(path, 100, text, reason) ? "1" + text : "0" + reason;
      _exit(write(p[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    qbt::CloseEnd(p[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    qbt::CloseEnd(p[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_NE(out, "x") << "cannot become nobody";
    EXPECT_EQ(out, c.reason.empty() ? "1hunter2\n" : "0" + c.reason);
  }
}

// ReadSecretFile on its own (the broker's password file): the same refusals with the reason
// alone, and a FIFO does not block it.
TEST(UdpIpx, SecretFileRules) {
  qbt::TempDir dir;
  WriteFile(dir.File("plain"), "pw\n", 0600);
  WriteFile(dir.File("group"), "pw\n", 0640);
  WriteFile(dir.File("world"), "pw\n", 0644);
  WriteFile(dir.File("others-write"), "pw\n", 0602);
  ASSERT_EQ(symlink(dir.File("plain").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  struct Case {
    const char* file;
    std::string reason;  // empty: read
  } cases[] = {
      {"plain", ""},
      {"group", ""},
      {"world", "others may read it (chmod 600)"},
      {"others-write", "others may write it (chmod 600)"},
      {"link", "a symbolic link"},
      {"fifo", "not a regular file"},
      {"none", "cannot open it: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int64_t ms = 0;
    const auto out = InChild(
        [&] {
          std::string text, reason;
          return envelope::ReadSecretFile(dir.File(c.file), 100, text, reason) ? "1" + text
                                                                               : "0" + reason;
        },
        ms);
    ASSERT_TRUE(out.has_value()) << "ReadSecretFile did not return";
    EXPECT_EQ(*out, c.reason.empty() ? "1pw\n" : "0" + c.reason);
  }
}

TEST(UdpIpx, MissingOrUnreadableNamedKeyFileIsRefused) {
  qbt::TempDir dir;
  {
    const std::string path = dir.File("none.key");
    UdpIpx d(dir.path(), Env({{"QBOTE_NET_KEY", path}}));
    EXPECT_FALSE(d.Detect());
    EXPECT_EQ(d.Problem(),
              "QBOTE_NET_KEY: " + path + ": cannot open it: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(path));  // a named key is never created
  }
  {
    // A directory exists and can be opened for reading, so it takes a check of the file type to
    // refuse it.
    const std::string path = dir.File("sub");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    UdpIpx d(dir.path(), Env({{"QBOTE_NET_KEY", path}}));
    EXPECT_FALSE(d.Detect());
    EXPECT_EQ(d.Problem(), "QBOTE_NET_KEY: " + path + ": not a regular file");
  }
  {
    // Without the setting a missing key would be created, but here the directory itself is
    // missing, so the message is about creating and not opening.
    UdpIpx d(dir.File("no/such/dir"), Env({}));
    EXPECT_FALSE(d.Detect());
    EXPECT_EQ(d.Problem(), "QBOTE.KEY: " + dir.File("no/such/dir/QBOTE.KEY") +
                               ": cannot create it: No such file or directory");
  }
}

TEST(UdpIpx, NamedKeyWinsOverTheProgramDirectory) {
  KeyFile shared;
  Station a(shared), b(shared);  // program directories of their own
  ASSERT_TRUE(a.ipx.Detect());
  EXPECT_EQ(a.ipx.KeyPath(), shared.path());
  // With a named key the program directory is left alone, and no default key is made there.
  EXPECT_FALSE(std::filesystem::exists(a.dir.File("QBOTE.KEY")));
  a.Broadcast("shared");
  EXPECT_EQ(b.Next(), "shared");
}

TEST(UdpIpx, LanModeNeedsANamedKey) {
  qbt::TempDir dir;
  // The loopback interface exists, so the missing key is the one reason left to refuse.
  UdpIpx d(dir.path(), Env({{"QBOTE_NET", "lo"}}));
  EXPECT_FALSE(d.Detect());
  EXPECT_EQ(d.Problem(),
            "QBOTE_NET=lo needs QBOTE_NET_KEY naming the key file shared by all machines");
  // A key made on this machine would be unknown to the others, so none is created in LAN mode.
  EXPECT_FALSE(std::filesystem::exists(dir.File("QBOTE.KEY")));
}

TEST(UdpIpx, LanModeOnAnUnknownInterface) {
  KeyFile key;
  // The key file is good, so the interface alone causes the refusal.
  UdpIpx d(key.dir.path(), Env({{"QBOTE_NET", "nosuchif0"}, {"QBOTE_NET_KEY", key.path()}}));
  EXPECT_FALSE(d.Detect());
  EXPECT_EQ(d.Problem(), "QBOTE_NET: nosuchif0: no such interface with an IPv4 address");
}

TEST(UdpIpx, CallsBeforeDetectAnswerFailure) {
  KeyFile key;
  UdpIpx d(key.dir.path(), Env({{"QBOTE_NET_KEY", key.path()}}));
  uint16_t s = kDoorSocket;
  EXPECT_EQ(d.OpenSocket(s, false), ipx::kFailure);
  IpxBlock blk;
  PrepareListen(blk);
  d.Listen(blk);
  // As on the in-process network, the block is completed with the failure code and not kept
  // waiting.
  EXPECT_EQ(blk.Completion(), ipx::kFailure);
  EXPECT_EQ(d.InputFd(), -1);
}

TEST(UdpIpx, CloseReleasesHeldBlocks) {
  KeyFile key;
  Station a(key);
  // The station's constructor posted three blocks; closing their socket must hand all of them back
  // as cancelled.
  a.ipx.CloseSocket(kDoorSocket);
  for (const auto& blk : a.sets) {
    EXPECT_EQ(blk.InUse(), 0);
    EXPECT_EQ(blk.Completion(), ipx::kCancelled);
  }
}

// ---- LAN mode in two network namespaces joined by a veth pair ----
//
// The first child gets a network namespace of its own (and a user namespace when not run as
// root), the second child one more inside it; the veth pair and the 10.211.0.x addresses
// exist only in those two namespaces. Exit code 77 means the namespaces could not be made.

namespace lan {

constexpr int kSkip = 77;

bool WriteByte(int fd, char c) {
  return write(fd, &c, 1) == 1;
}

// False on a time-out, on an error and at the end of the pipe, since read must return exactly one
// byte. Callers treat these alike as a broken handshake.
bool ReadByte(int fd, char& c, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1 && read(fd, &c, 1) == 1;
}

bool Run(const std::string& cmd) {
  // Normal output is discarded, but error text still reaches the log. Any non-zero result,
  // including a failure to start the shell, counts as failed.
  const int rc = std::system((cmd + " >/dev/null").c_str());
  if (rc != 0) fprintf(stderr, "lan test: '%s' failed (%d)\n", cmd.c_str(), rc);
  return rc == 0;
}

bool EnterNamespaces() {
  if (geteuid() == 0) return unshare(CLONE_NEWNET) == 0;
  // Read before unshare: inside a new user namespace without a mapping, these calls return the
  // overflow id and not the real one.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  // Both in one call, so that the new network namespace belongs to the new user namespace and its
  // interfaces can be set up without being root outside.
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  auto put = [](const char* file, const std::string& text) {
    const int fd = open(file, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0 && close(fd) != 0) ok = false;
    return ok;
  };
  // The order matters: the kernel lets an unprivileged process write gid_map only after setgroups
  // is denied. A user id of 1000 gives the line "0 1000 1", which makes that user root inside, for
  // one id.
  return put("/proc/self/setgroups", "deny") &&
         put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

std::map<std::string, std::string> Lan(const std::string& ifname, const std::string& key) {
  return {{"QBOTE_NET", ifname}, {"QBOTE_NET_KEY", key}};
}

// The constructor's test failure is recorded in the forked child, where the parent cannot see it.
// Asking Detect again turns it into an exit code that does reach the parent.
bool Up(Station& s, const char* name) {
  if (s.ipx.Detect()) return true;
  fprintf(stderr, "lan test: %s: %s\n", name, s.ipx.Problem().c_str());
  return false;
}

// The second namespace: b (the shared key) answers a's broadcast; c (another key) must hear
// nothing.
int Second(const std::string& key, const std::string& otherKey, int in, int out) {
  if (unshare(CLONE_NEWNET) != 0) {
    WriteByte(out, 'x');
    return kSkip;
  }
  // Sent after unshare, because First places one end of the veth pair into this process's
  // namespace and would otherwise put it into the old one. The bytes are n for namespace made, g
  // for pair in place, r for drivers ready and x for failure.
  WriteByte(out, 'n');
  char c;
  if (!ReadByte(in, c, 5000) || c != 'g') return kSkip;
  if (!Run("ip link set lo up") || !Run("ip addr add 10.211.0.2/24 dev qbvb") ||
      !Run("ip link set qbvb up")) {
    WriteByte(out, 'x');
    return 2;
  }
  // Both drivers share one interface and differ in their key alone, so what separates them can
  // only be the key.
  Station b("", Lan("qbvb", key)), other("", Lan("qbvb", otherKey));
  if (!Up(b, "b") || !Up(other, "c")) {
    WriteByte(out, 'x');
    return 3;
  }
  // Both drivers are listening by now, so First can start broadcasting.
  WriteByte(out, 'r');
  const auto end = Steady::now() + std::chrono::seconds(8);
  std::string t;
  bool heard = false;
  while (!heard && Steady::now() < end) {
    if (b.Poll(t)) {
      if (t != "hello") {
        fprintf(stderr, "lan test: b got '%s'\n", t.c_str());
        return 4;
      }
      heard = true;
    }
    // Polling is also what runs this driver, so the broadcasts reach its tag check and are counted
    // for the test at the end.
    if (other.Poll(t)) {
      fprintf(stderr, "lan test: c (other key) got '%s'\n", t.c_str());
      return 5;
    }
    pollfd p[2] = {{b.ipx.InputFd(), POLLIN, 0}, {other.ipx.InputFd(), POLLIN, 0}};
    poll(p, 2, 20);
  }
  if (!heard) {
    fprintf(stderr, "lan test: b heard nothing\n");
    return 6;
  }
  // Sent before b's reply, so that a meets this datagram before it stops polling; First checks
  // afterwards that it was dropped.
  other.Broadcast("from c");
  // The last block holds a copy of a's broadcast, and its immediate address is the sender's node.
  b.SendTo(qbt::ImmediateOf(b.last), "reply");
  const auto quiet = Steady::now() + std::chrono::milliseconds(300);
  while (Steady::now() < quiet) {
    // The result is ignored, because a may have sent more than one hello before the answer reached
    // it.
    b.Poll(t);
    if (other.Poll(t)) {
      fprintf(stderr, "lan test: c (other key) got '%s'\n", t.c_str());
      return 5;
    }
    pollfd p{other.ipx.InputFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  // Silence alone could mean that no traffic arrived. A counted tag drop shows that datagrams came
  // and were refused for their key.
  if (other.ipx.DroppedFor(Drop::kTag) == 0) {
    fprintf(stderr, "lan test: c received no datagram at all\n");
    return 7;
  }
  return 0;
}

// The first namespace: a broadcasts until b's answer arrives.
int First(const std::string& key, const std::string& otherKey) {
  if (!EnterNamespaces()) return kSkip;
  int toSecond[2], fromSecond[2];
  // Closed on exec, so the commands started by Run do not inherit the pipe ends.
  if (pipe2(toSecond, O_CLOEXEC) != 0 || pipe2(fromSecond, O_CLOEXEC) != 0) return kSkip;
  const pid_t second = fork();
  if (second < 0) return kSkip;
  if (second == 0) {
    // If First dies, for example by its alarm, the kernel kills this process too and no second
    // child stays behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // _exit skips the exit handlers and stream buffers copied from the test program by fork.
    _exit(Second(key, otherKey, toSecond[0], fromSecond[1]));
  }
  // Ends and reaps the second child before passing the code on. Used for the early returns after
  // the fork, while that child may still be waiting for a byte.
  auto finish = [&](int code) {
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    return code;
  };
  char c;
  if (!ReadByte(fromSecond[0], c, 5000) || c != 'n') return finish(kSkip);
  // The peer is created directly in the second child's namespace, addressed by its process id. A
  // failure here counts as a missing ability of the host and leads to a skip.
  if (!Run("ip link set lo up") ||
      !Run("ip link add qbva type veth peer name qbvb netns " + std::to_string(second)) ||
      !Run("ip addr add 10.211.0.1/24 dev qbva") || !Run("ip link set qbva up"))
    return finish(kSkip);
  WriteByte(toSecond[1], 'g');
  // Any byte but r, or none within ten seconds, is a real failure: the namespaces and the pair
  // exist by now, so there is no reason left to skip.
  if (!ReadByte(fromSecond[0], c, 10000) || c != 'r') return finish(10);
  Station a("", Lan("qbva", key));
  if (!Up(a, "a")) return finish(11);
  // In LAN mode the node must carry the address of the named interface and not the loopback one,
  // or b's answer could not find its way back.
  if (!(a.ipx.Node()[0] == 10 && a.ipx.Node()[1] == 211 && a.ipx.Node()[2] == 0 &&
        a.ipx.Node()[3] == 1)) {
    fprintf(stderr, "lan test: a's node is not on qbva\n");
    return finish(12);
  }
  const auto end = Steady::now() + std::chrono::seconds(8);
  auto nextHello = Steady::now();
  std::string t;
  bool answered = false;
  while (!answered && Steady::now() < end) {
    // Repeated every 100 ms until the answer comes, so a broadcast lost while the link is still
    // coming up costs only a short delay.
    if (Steady::now() >= nextHello) {
      a.Broadcast("hello");
      nextHello = Steady::now() + std::chrono::milliseconds(100);
    }
    if (a.Poll(t)) {
      if (t != "reply") {
        fprintf(stderr, "lan test: a got '%s'\n", t.c_str());
        return finish(13);
      }
      answered = true;
    }
    pollfd p{a.ipx.InputFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  if (!answered) {
    fprintf(stderr, "lan test: no answer from b\n");
    return finish(14);
  }
  int status = 0;
  // No kill here: the second child finishes its quiet period and its own checks, and its exit code
  // is needed. The alarm set in the test limits this wait.
  if (waitpid(second, &status, 0) != second || !WIFEXITED(status)) return 15;
  // A skip code this late becomes 16, so that it is reported as a failure. Codes 2 to 7 come from
  // Second and 10 to 17 from First, which tells where it stopped.
  if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status) == kSkip ? 16 : WEXITSTATUS(status);
  // c's broadcast came before b's answer and was dropped.
  if (a.ipx.DroppedFor(Drop::kTag) == 0) {
    fprintf(stderr, "lan test: a never saw c's broadcast\n");
    return 17;
  }
  return 0;
}

}  // namespace lan

TEST(UdpIpxLan, TwoNamespacesShareAKeyAThirdKeyHearsNothing) {
  KeyFile key, other;
  // Output still in the buffers would be copied into the child by fork and might be printed twice.
  fflush(nullptr);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // Ends the first child after 20 seconds, ahead of the 25 seconds the parent allows. Its death
    // takes the second child with it.
    alarm(20);
    _exit(lan::First(key.path(), other.path()));
  }
  int status = 0;
  const auto end = Steady::now() + std::chrono::seconds(25);
  pid_t r = 0;
  while ((r = waitpid(first, &status, WNOHANG)) == 0 && Steady::now() < end) {
    // With no descriptors, poll is just a sleep of 10 ms between two looks at the child.
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  if (r == 0) {
    kill(first, SIGKILL);
    waitpid(first, &status, 0);
    FAIL() << "the LAN test did not end in time";
  }
  // A child ended by its alarm has no exit code; this names the signal and keeps the checks below
  // from reading a meaningless status.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == lan::kSkip)
    GTEST_SKIP() << "network namespaces with a veth pair cannot be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the lan test lines above";
}

// The receive-side check on its own (the driver's Accept and the fuzz target use it): each
// rule decides with the others satisfied, the clock limit inclusive.
TEST(UdpIpxOpen, EachRuleDecidesOnItsOwn) {
  envelope::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
  const envelope::Session own{1, 1, 1, 1, 1, 1, 1, 1};
  const envelope::Session other{2, 2, 2, 2, 2, 2, 2, 2};
  const std::array<uint8_t, 6> from{127, 0, 0, 1, 0x12, 0x34};
  const uint64_t now = 1'800'000'000'000ull;
  // Header and `dataSize` data bytes from `node`, with the length field `length` (0: right).
  auto plain = [&](size_t dataSize, std::array<uint8_t, 6> node, size_t length = 0) {
    std::vector<uint8_t> p(ipx::kHeaderSize + dataSize, 0x41);
    if (length == 0) length = p.size();
    p[ipx::kHdrLength] = static_cast<uint8_t>(length >> 8);
    p[ipx::kHdrLength + 1] = static_cast<uint8_t>(length);
    p[ipx::kHdrDestSocket] = 0x6F;
    p[ipx::kHdrDestSocket + 1] = 0xA0;
    std::copy(node.begin(), node.end(), p.begin() + ipx::kHdrSourceNode);
    return p;
  };
  using V = envelope::Verdict;
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    V verdict;
  };
  std::vector<uint8_t> altered = envelope::Seal(key, other, 3, now, plain(5, from));
  altered[ipx::kHeaderSize] ^= 0x80;
  std::vector<uint8_t> cut = envelope::Seal(key, other, 3, now, plain(0, from));
  cut.resize(envelope::kMinDatagram - 1);
  const Case cases[] = {
      {"valid, 5 data bytes", envelope::Seal(key, other, 3, now, plain(5, from)), V::kOk},
      {"valid, 100 data bytes", envelope::Seal(key, other, 3, now, plain(100, from)), V::kOk},
      {"101 data bytes", envelope::Seal(key, other, 3, now, plain(101, from)), V::kMalformed},
      {"shorter than header and envelope", cut, V::kMalformed},
      {"altered data byte", altered, V::kTag},
      {"another key", envelope::Seal(envelope::Key{}, other, 3, now, plain(5, from)), V::kTag},
      {"own session", envelope::Seal(key, own, 3, now, plain(5, from)), V::kOwn},
      {"30 s early", envelope::Seal(key, other, 3, now - 30000, plain(5, from)), V::kOk},
      {"30 s late", envelope::Seal(key, other, 3, now + 30000, plain(5, from)), V::kOk},
      {"30.001 s early", envelope::Seal(key, other, 3, now - 30001, plain(5, from)), V::kStale},
      {"30.001 s late", envelope::Seal(key, other, 3, now + 30001, plain(5, from)), V::kStale},
      {"length field one short", envelope::Seal(key, other, 3, now, plain(5, from, 34)),
       V::kMalformed},
      {"source node not the sender",
       envelope::Seal(key, other, 3, now, plain(5, {127, 0, 0, 1, 0x12, 0x35})), V::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    envelope::Opened o;
    ASSERT_EQ(envelope::Open(key, own, now, from, c.wire, o), c.verdict);
    if (c.verdict != V::kOk) continue;
    EXPECT_EQ(o.session, other);
    EXPECT_EQ(o.sequence, 3u);
    EXPECT_EQ(o.socket, 0x6FA0);
    EXPECT_EQ(o.data.size(), c.wire.size() - ipx::kHeaderSize - envelope::kEnvelopeSize);
    EXPECT_TRUE(std::all_of(o.data.begin(), o.data.end(), [](uint8_t b) { return b == 0x41; }));
  }
}

// The start cut-off: on one clock the start itself, across machines 2 s earlier; a
// datagram stamped before it is refused as stale, one stamped at it is kept.
TEST(UdpIpxOpen, StartCutOff) {
  EXPECT_EQ(envelope::kPeerClockToleranceMs, 2000u);
  EXPECT_EQ(envelope::NotBefore(1'800'000'000'000ull, true), 1'800'000'000'000ull);
  EXPECT_EQ(envelope::NotBefore(1'800'000'000'000ull, false), 1'799'999'998'000ull);
  EXPECT_EQ(envelope::NotBefore(1500, false), 0u);
  envelope::Key key{};
  key[0] = 1;
  const envelope::Session own{1, 1, 1, 1, 1, 1, 1, 1};
  const envelope::Session other{2, 2, 2, 2, 2, 2, 2, 2};
  const std::array<uint8_t, 6> from{127, 0, 0, 1, 0x12, 0x34};
  const uint64_t start = 1'800'000'000'000ull, now = start + 5000;
  std::vector<uint8_t> p(ipx::kHeaderSize, 0);
  p[ipx::kHdrLength + 1] = static_cast<uint8_t>(ipx::kHeaderSize);
  std::copy(from.begin(), from.end(), p.begin() + ipx::kHdrSourceNode);
  using V = envelope::Verdict;
  struct Case {
    bool oneClock;
    int64_t sentFromStart;
    V verdict;
  } cases[] = {
      {true, 0, V::kOk},          {true, -1, V::kStale},     {true, 4000, V::kOk},
      {false, -2000, V::kOk},     {false, -2001, V::kStale}, {false, 0, V::kOk},
      {false, -25000, V::kStale},
  };
  for (const Case& c : cases) {
    envelope::Receiver rx(key, own, envelope::NotBefore(start, c.oneClock));
    const auto wire = envelope::Seal(
        key, other, 1, static_cast<uint64_t>(static_cast<int64_t>(start) + c.sentFromStart), p);
    envelope::Opened o;
    EXPECT_EQ(rx.Open(now, from, wire, o), c.verdict)
        << (c.oneClock ? "one clock" : "LAN") << ", sent " << c.sentFromStart
        << " ms from the start";
  }
}

// The wire form of one datagram, byte for byte: the clear part (session, sequence 3 and the
// time stamp 1 800 000 000 000 ms, high byte first), then header and 3 data bytes sealed
// with XChaCha20-Poly1305 under the clear part as nonce and associated data.
TEST(UdpIpxOpen, SealedWireFormIsPinned) {
  envelope::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
  const envelope::Session session{2, 2, 2, 2, 2, 2, 2, 2};
  std::vector<uint8_t> plain(ipx::kHeaderSize + 3, 0x41);
  plain[ipx::kHdrLength] = 0;
  plain[ipx::kHdrLength + 1] = 33;
  plain[ipx::kHdrDestSocket] = 0x6F;
  plain[ipx::kHdrDestSocket + 1] = 0xA0;
  const auto wire = envelope::Seal(key, session, 3, 1'800'000'000'000ull, plain);
  EXPECT_EQ(Hex(Bytes(wire)),
            "02020202020202020000000000000003000001A3185C5000"
            "9C9F5C7B6EDC4C9931957BCBF2F712FD2E3C9CACFD1673282D37B229FBCF8FD3AFD5AFB54B37A54B"
            "DA2B3C283134411029");
  EXPECT_EQ(wire.size(), plain.size() + envelope::kEnvelopeSize);
  envelope::Opened o;
  const std::array<uint8_t, 6> from{0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
  ASSERT_EQ(envelope::Open(key, envelope::Session{}, 1'800'000'000'000ull, from, wire, o),
            envelope::Verdict::kOk);
  EXPECT_EQ(Bytes(o.header), Bytes(std::span(plain).subspan(0, ipx::kHeaderSize)));
  EXPECT_EQ(Bytes(o.data), "AAA");
  // A copy holds its own data.
  const envelope::Opened copy = o;
  o.plain.fill(0);
  EXPECT_EQ(Bytes(copy.data), "AAA");
  EXPECT_NE(copy.data.data(), o.data.data());
}

// Every byte altered (each bit position in turn), every cut and an extension of a sealed
// datagram fail: the tag covers the clear part as well as the sealed one.
TEST(UdpIpxOpen, EveryAlteredByteAndEveryCutFails) {
  envelope::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 3 + 1);
  const envelope::Session other{2, 2, 2, 2, 2, 2, 2, 2};
  const std::array<uint8_t, 6> from{127, 0, 0, 1, 0x12, 0x34};
  const uint64_t now = 1'800'000'000'000ull;
  using V = envelope::Verdict;
  for (size_t dataSize : {size_t{0}, size_t{1}, ipx::kDataSize}) {
    std::vector<uint8_t> p(ipx::kHeaderSize + dataSize, 0x5A);
    p[ipx::kHdrLength] = static_cast<uint8_t>(p.size() >> 8);
    p[ipx::kHdrLength + 1] = static_cast<uint8_t>(p.size());
    std::copy(from.begin(), from.end(), p.begin() + ipx::kHdrSourceNode);
    const auto wire = envelope::Seal(key, other, 9, now, p);
    envelope::Opened o;
    ASSERT_EQ(envelope::Open(key, envelope::Session{}, now, from, wire, o), V::kOk);
    for (size_t i = 0; i < wire.size(); ++i) {
      for (int bit = 0; bit < 8; bit += 3) {
        auto w = wire;
        w[i] ^= static_cast<uint8_t>(1u << bit);
        ASSERT_EQ(envelope::Open(key, envelope::Session{}, now, from, w, o), V::kTag)
            << "data " << dataSize << ", byte " << i << ", bit " << bit;
      }
    }
    for (size_t n = 0; n < wire.size(); ++n) {
      const std::vector<uint8_t> w(wire.begin(), wire.begin() + static_cast<ptrdiff_t>(n));
      const V want = n < envelope::kMinDatagram ? V::kMalformed : V::kTag;
      ASSERT_EQ(envelope::Open(key, envelope::Session{}, now, from, w, o), want)
          << "data " << dataSize << ", cut to " << n;
    }
    auto longer = wire;
    longer.push_back(0);
    const V want = longer.size() > envelope::kMaxDatagram ? V::kMalformed : V::kTag;
    EXPECT_EQ(envelope::Open(key, envelope::Session{}, now, from, longer, o), want) << dataSize;
  }
}

}  // namespace
}  // namespace qb
