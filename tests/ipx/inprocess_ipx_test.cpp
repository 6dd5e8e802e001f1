// The in-process IPX network: delivery, the order of completed blocks, cancelling, closing.
#include "platform/fake/inprocess_ipx.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

using namespace std::string_literals;

#include "blocks.h"
#include "platform/fake/fake_clock.h"
#include "platform/ipx_blocks.h"
#include "support/dump.h"

namespace qb {
namespace {

using qbt::Bytes;
using qbt::kDoorSocket;
using qbt::Node;
using qbt::PrepareListen;
using qbt::PrepareSend;
using qbt::TextOf;

// Drives in-process IPX drivers joined to a network object that each test builds for itself, and
// checks completion codes, in-use flags and counts. Station pairs a driver with three receive
// blocks and one send block. Sending puts a datagram into the receiver's queue at once; it moves
// into a block when the receiver runs RelinquishControl, which Poll calls first. A second block is
// not filled until the completed one has been claimed by Listen or Cancel, so tests post, send and
// then poll, in that order. Readable asks the input descriptor with a zero timeout and does not
// block.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A driver with the door's socket open.
struct Station {
  // OpenSocket takes the number by reference and can write one back, as the dynamic request in
  // OpenSocketCodes shows, hence the variable. No block is posted here, so a test can choose when
  // to listen.
  explicit Station(InProcessNetwork& net) : ipx(net) {
    uint16_t s = kDoorSocket;
    EXPECT_EQ(ipx.OpenSocket(s, false), ipx::kSuccess);
  }
  // Resets and posts the blocks in index order. Tests that look at sets[0] after one driver run
  // rely on that order.
  void PostAll() {
    for (auto& b : sets) {
      PrepareListen(b);
      ipx.Listen(b);
    }
  }
  // One pass of the door: the driver's time, then at most one message.
  bool Poll(std::string& text) { return qbt::DoorPass(ipx, sets, last, text); }
  // The one send block is used again for each call. That works because Send completes it before
  // returning.
  void Broadcast(std::string_view text) {
    PrepareSend(send, ipx::kBroadcastNode, text);
    ipx.Send(send);
  }
  InProcessIpx ipx;
  // The driver fills these in place after Listen has returned, so a posted block must stay where
  // it is.
  std::array<IpxBlock, 3> sets{};
  IpxBlock last{};  // the block taken by the last poll
  IpxBlock send{};
};

TEST(InProcessIpx, NodesDifferAndAddressIsNetworkZero) {
  InProcessNetwork net;
  InProcessIpx a(net), b(net);
  EXPECT_NE(a.Node(), b.Node());
  std::array<uint8_t, 10> addr{};
  a.GetAddress(addr);
  EXPECT_EQ(qbt::Dump(Bytes(addr)), qbt::Dump(std::string(4, '\0') + Bytes(a.Node())));
  EXPECT_EQ(net.Drivers(), 2u);
}

TEST(InProcessIpx, ReceivedBroadcastFillsHeaderImmediateAndData) {
  InProcessNetwork net;
  Station a(net), b(net);
  b.PostAll();
  a.Broadcast("hello");
  EXPECT_EQ(a.send.InUse(), 0);
  EXPECT_EQ(a.send.Completion(), ipx::kSuccess);
  b.ipx.RelinquishControl();
  const IpxBlock& got = b.sets[0];
  EXPECT_EQ(got.InUse(), 0);
  EXPECT_EQ(got.Completion(), ipx::kSuccess);
  // The length field is 0082h, which is 130: 30 header bytes and 100 data bytes. The s suffix
  // keeps the zero bytes, where a plain C string would end at the first one.
  std::string want = "\xFF\xFF\x00\x82\x00\x00"s;
  want += std::string(4, '\0') + std::string(6, '\xFF') + "\x6F\xA0"s;
  want += std::string(4, '\0') + Bytes(a.ipx.Node()) + "\x6F\xA0"s;
  EXPECT_EQ(qbt::Dump(Bytes(got.header)), qbt::Dump(want));
  EXPECT_EQ(qbt::ImmediateOf(got), a.ipx.Node());
  EXPECT_EQ(TextOf(got), "hello");
  EXPECT_EQ(b.sets[1].InUse(), ipx::kInUseListening);
  EXPECT_EQ(b.sets[2].InUse(), ipx::kInUseListening);
}

TEST(InProcessIpx, OwnBroadcastIgnoredOthersHearIt) {
  InProcessNetwork net;
  Station a(net), b(net), c(net);
  for (Station* s : {&a, &b, &c}) s->PostAll();
  a.Broadcast("x");
  // These counts are read before any driver runs, so the sender is left out at the moment of
  // sending and not filtered later by its own poll.
  EXPECT_EQ(a.ipx.Queued(), 0u);
  EXPECT_EQ(b.ipx.Queued(), 1u);
  EXPECT_EQ(c.ipx.Queued(), 1u);
  std::string t;
  EXPECT_FALSE(a.Poll(t));
  ASSERT_TRUE(b.Poll(t));
  EXPECT_EQ(t, "x");
  ASSERT_TRUE(c.Poll(t));
  EXPECT_EQ(t, "x");
}

TEST(InProcessIpx, ReplyToSenderReachesOnlyTheSender) {
  InProcessNetwork net;
  Station a(net), b(net), c(net);
  for (Station* s : {&a, &b, &c}) s->PostAll();
  a.Broadcast("query");
  std::string t;
  ASSERT_TRUE(b.Poll(t));
  // b answers a unicast to the sender.
  PrepareSend(b.send, a.ipx.Node(), "reply");
  b.ipx.Send(b.send);
  EXPECT_EQ(b.send.Completion(), ipx::kSuccess);
  ASSERT_TRUE(a.Poll(t));
  EXPECT_EQ(t, "reply");
  ASSERT_TRUE(c.Poll(t));  // c's copy of the query
  EXPECT_EQ(t, "query");
  EXPECT_FALSE(c.Poll(t));
}

TEST(InProcessIpx, ImmediateAddressOfReceivedBlockAnswersTheSender) {
  InProcessNetwork net;
  Station a(net), b(net);
  a.PostAll();
  b.PostAll();
  a.Broadcast("q");
  b.ipx.RelinquishControl();
  // Read straight from the completed block: Poll would have reset and reposted sets[0], leaving
  // the address only in last.
  const Node from = qbt::ImmediateOf(b.sets[0]);
  PrepareSend(b.send, from, "r");
  b.ipx.Send(b.send);
  std::string t;
  ASSERT_TRUE(a.Poll(t));
  EXPECT_EQ(t, "r");
}

TEST(InProcessIpx, UnicastToUnknownNodeIsUndeliverable) {
  InProcessNetwork net;
  Station a(net);
  PrepareSend(a.send, Node{1, 2, 3, 4, 5, 6}, "lost");
  a.ipx.Send(a.send);
  EXPECT_EQ(a.send.InUse(), 0);
  // The code that OpenSocket returns for a full table means undeliverable on a send.
  EXPECT_EQ(a.send.Completion(), ipx::kSocketFull);
}

TEST(InProcessIpx, PollTakesMessagesInSendOrderOneBlockAtATime) {
  InProcessNetwork net;
  Station a(net), b(net), c(net);
  b.PostAll();
  for (int i = 0; i < 10; ++i) {
    // Odd numbers come from a and even ones from c, so the expected list m0 to m9 also proves the
    // order across two senders.
    Station& from = i % 2 ? a : c;
    from.Broadcast("m" + std::to_string(i));
  }
  // Without the door claiming anything, only one block completes however often the driver
  // runs.
  for (int i = 0; i < 5; ++i) b.ipx.RelinquishControl();
  EXPECT_EQ(b.sets[0].InUse(), 0);
  EXPECT_NE(b.sets[1].InUse(), 0);
  EXPECT_NE(b.sets[2].InUse(), 0);
  std::vector<std::string> got;
  std::string t;
  while (b.Poll(t)) got.push_back(t);
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) want.push_back("m" + std::to_string(i));
  EXPECT_EQ(got, want);
  // Ten messages went through three blocks. Each successful poll posted its block again, so all
  // three are held at the end.
  EXPECT_EQ(b.ipx.Held(), 3u);
}

TEST(InProcessIpx, DatagramWaitsWhileNoBlockListens) {
  InProcessNetwork net;
  Station a(net), b(net);
  // An open socket is enough for the datagram to be queued; no block has been posted yet.
  a.Broadcast("early");
  b.ipx.RelinquishControl();
  EXPECT_EQ(b.ipx.Queued(), 1u);
  b.PostAll();
  std::string t;
  ASSERT_TRUE(b.Poll(t));
  EXPECT_EQ(t, "early");
}

TEST(InProcessIpx, CancelClaimsACompletedBlockAndReleasesAHeldOne) {
  InProcessNetwork net;
  Station a(net), b(net);
  b.PostAll();
  a.Broadcast("1");
  a.Broadcast("2");
  b.ipx.RelinquishControl();
  ASSERT_EQ(b.sets[0].InUse(), 0);
  // Cancelling the completed block: not held (FFh), but it counts as claimed.
  EXPECT_EQ(b.ipx.Cancel(b.sets[0]), ipx::kFailure);
  b.ipx.RelinquishControl();
  ASSERT_EQ(b.sets[1].InUse(), 0);
  EXPECT_EQ(TextOf(b.sets[1]), "2");
  // A held block: cancelled, in-use 0, FCh; the driver no longer fills it.
  EXPECT_EQ(b.ipx.Cancel(b.sets[2]), ipx::kSuccess);
  EXPECT_EQ(b.sets[2].InUse(), 0);
  EXPECT_EQ(b.sets[2].Completion(), ipx::kCancelled);
  // A cancelled block is no longer held, so cancelling it again fails just as it does for a
  // completed one.
  EXPECT_EQ(b.ipx.Cancel(b.sets[2]), ipx::kFailure);
  EXPECT_EQ(b.ipx.Held(), 0u);
}

TEST(InProcessIpx, CloseReleasesEveryHeldBlockAndDropsWhatWaits) {
  InProcessNetwork net;
  Station a(net), b(net);
  b.PostAll();
  a.Broadcast("1");
  // The driver has not run since the broadcast, so closing meets both things at once: three held
  // blocks and one queued datagram.
  b.ipx.CloseSocket(kDoorSocket);
  for (const IpxBlock& blk : b.sets) {
    EXPECT_EQ(blk.InUse(), 0);
    EXPECT_EQ(blk.Completion(), ipx::kCancelled);
  }
  EXPECT_EQ(b.ipx.Queued(), 0u);
  EXPECT_FALSE(Readable(b.ipx.InputFd()));
  // Listening on a closed socket fails at once; nothing is delivered to it.
  PrepareListen(b.sets[0]);
  b.ipx.Listen(b.sets[0]);
  EXPECT_EQ(b.sets[0].InUse(), 0);
  EXPECT_EQ(b.sets[0].Completion(), ipx::kFailure);
  a.Broadcast("2");
  EXPECT_EQ(b.ipx.Queued(), 0u);
}

TEST(InProcessIpx, InputFdReadableWhileQueueNotEmpty) {
  InProcessNetwork net;
  Station a(net), b(net);
  b.PostAll();
  EXPECT_FALSE(Readable(b.ipx.InputFd()));
  a.Broadcast("1");
  a.Broadcast("2");
  EXPECT_TRUE(Readable(b.ipx.InputFd()));
  FakeClock clock;
  const int fd = b.ipx.InputFd();
  const uint64_t before = clock.MonotonicMs();
  // The fake clock moves only when nothing is readable. Here two datagrams wait, so no time
  // passes; with the queue empty, the same call below adds the full 1000 ms.
  clock.WaitReadable(std::span<const int>(&fd, 1), 1000);
  EXPECT_EQ(clock.MonotonicMs(), before);  // returned at once
  std::string t;
  ASSERT_TRUE(b.Poll(t));
  EXPECT_TRUE(Readable(fd));
  ASSERT_TRUE(b.Poll(t));
  EXPECT_FALSE(Readable(fd));
  clock.WaitReadable(std::span<const int>(&fd, 1), 1000);
  EXPECT_EQ(clock.MonotonicMs(), before + 1000);
}

TEST(InProcessIpx, NotInstalledAnswersFailureAndHearsNothing) {
  InProcessNetwork net;
  Station a(net);
  InProcessIpx b(net);
  b.SetInstalled(false, "no network");
  EXPECT_FALSE(b.Detect());
  EXPECT_EQ(b.Problem(), "no network");
  uint16_t s = kDoorSocket;
  EXPECT_EQ(b.OpenSocket(s, false), ipx::kFailure);
  IpxBlock blk;
  PrepareListen(blk);
  b.Listen(blk);
  // The failed listen hands the block back at once, so a caller waiting for its in-use flag to
  // clear does not hang.
  EXPECT_EQ(blk.InUse(), 0);
  EXPECT_EQ(blk.Completion(), ipx::kFailure);
  a.Broadcast("x");
  EXPECT_EQ(b.Queued(), 0u);
  EXPECT_TRUE(a.ipx.Detect());
  EXPECT_EQ(a.ipx.Problem(), "");
}

TEST(InProcessIpx, DropSwitchCountsWhatItDrops) {
  InProcessNetwork net;
  Station a(net), b(net);
  b.PostAll();
  b.ipx.SetDropIncoming(true);
  a.Broadcast("1");
  a.Broadcast("2");
  // Counted when sent, without b polling. What was dropped does not come back: after the switch is
  // off, the first text is "3".
  EXPECT_EQ(b.ipx.Dropped(), 2u);
  b.ipx.SetDropIncoming(false);
  a.Broadcast("3");
  std::string t;
  ASSERT_TRUE(b.Poll(t));
  EXPECT_EQ(t, "3");
}

TEST(InProcessIpx, DataLongerThanTheBlockIsCutAndMarked) {
  InProcessNetwork net;
  Station a(net), b(net);
  // The second fragment takes 4 bytes. Of "abcdefgh" the first four are kept, and the block still
  // completes, with the malformed code.
  PrepareListen(b.sets[0], kDoorSocket, 4);
  b.ipx.Listen(b.sets[0]);
  a.Broadcast("abcdefgh");
  b.ipx.RelinquishControl();
  EXPECT_EQ(b.sets[0].InUse(), 0);
  EXPECT_EQ(b.sets[0].Completion(), ipx::kMalformed);
  EXPECT_EQ(TextOf(b.sets[0]), "abcd");
}

TEST(InProcessIpx, MalformedSendBlocks) {
  struct Case {
    const char* name;
    uint16_t fragments, first, second;
    uint8_t want;
  } cases[] = {
      {"two fragments", 2, 30, 100, ipx::kSuccess},  {"header only", 1, 30, 0, ipx::kSuccess},
      {"no fragment", 0, 30, 100, ipx::kMalformed},  {"three", 3, 30, 100, ipx::kMalformed},
      {"short header", 2, 29, 100, ipx::kMalformed}, {"data too long", 2, 30, 101, ipx::kMalformed},
  };
  InProcessNetwork net;
  Station a(net), b(net);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareSend(a.send, ipx::kBroadcastNode, "x");
    // PrepareSend builds a valid block first, so each case spoils just the fields it names. The
    // low size byte is enough, since the sizes stay below 256.
    a.send.ecb[ipx::kEcbFragmentCount] = static_cast<uint8_t>(c.fragments);
    a.send.ecb[ipx::kEcbFragment1Size] = static_cast<uint8_t>(c.first);
    a.send.ecb[ipx::kEcbFragment2Size] = static_cast<uint8_t>(c.second);
    a.ipx.Send(a.send);
    EXPECT_EQ(a.send.Completion(), c.want);
    EXPECT_EQ(a.send.InUse(), 0);
  }
  // Two of the six cases are valid, and b has not polled, so two datagrams wait; the refused
  // blocks sent nothing.
  EXPECT_EQ(b.ipx.Queued(), 2u);
}

TEST(InProcessIpx, SendingFromAClosedSocketFails) {
  InProcessNetwork net;
  Station a(net), b(net);
  a.ipx.CloseSocket(kDoorSocket);
  a.Broadcast("x");
  EXPECT_EQ(a.send.Completion(), ipx::kFailure);
  EXPECT_EQ(b.ipx.Queued(), 0u);
}

TEST(InProcessIpx, OpenSocketCodes) {
  InProcessNetwork net;
  InProcessIpx a(net);
  // The door's socket and the dynamic one fill the two places. The refused second opening in
  // between takes none, or the dynamic request would fail.
  a.SetSocketTableSize(2);
  uint16_t s = kDoorSocket;
  EXPECT_EQ(a.OpenSocket(s, false), ipx::kSuccess);
  EXPECT_EQ(a.OpenSocket(s, false), ipx::kFailure);  // already open
  uint16_t dyn = 0;
  EXPECT_EQ(a.OpenSocket(dyn, true), ipx::kSuccess);
  EXPECT_NE(dyn, 0);
  EXPECT_NE(dyn, kDoorSocket);
  uint16_t more = 0x1234;
  EXPECT_EQ(a.OpenSocket(more, false), ipx::kSocketFull);
}

TEST(InProcessIpx, LocalTarget) {
  InProcessNetwork net;
  InProcessIpx a(net);
  // Four network bytes, six node bytes and two socket bytes. Network 0 gives the node itself as
  // the immediate address.
  std::array<uint8_t, 12> req{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0x6F, 0xA0};
  std::array<uint8_t, 6> imm{};
  uint16_t ticks = 0;
  EXPECT_EQ(a.GetLocalTarget(req, imm, ticks), ipx::kSuccess);
  EXPECT_EQ(imm, (Node{1, 2, 3, 4, 5, 6}));
  EXPECT_GT(ticks, 0);
  req[0] = 9;
  // The pattern shows that a failed query leaves the caller's address untouched.
  imm.fill(0xAA);
  EXPECT_EQ(a.GetLocalTarget(req, imm, ticks), ipx::kNoPath);
  EXPECT_EQ(imm, (Node{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(InProcessIpx, ReceiverWithoutTheSocketOpenGetsNothing) {
  InProcessNetwork net;
  Station a(net);
  InProcessIpx b(net);
  a.Broadcast("x");
  EXPECT_EQ(b.Queued(), 0u);
}

}  // namespace
}  // namespace qb
