// The door's layer over the network driver: block layouts, polling order, re-posting, the
// status of every operation. A scripted driver holds the blocks so a test can complete them
// in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "door/net/net.h"
#include "door/task.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qb {
namespace {

// A driver in which a listen block completes only when a test calls Complete or the door cancels
// it. It keeps pointers to the listen blocks, which belong to the task, and copies of the sent
// ones, and its result codes are plain fields that a test sets before the call.
class ScriptedIpx : public Ipx {
 public:
  bool Detect() override { return installed; }
  uint8_t OpenSocket(uint16_t& socket, bool) override {
    opened.push_back(socket);
    return openCode;
  }
  void CloseSocket(uint16_t socket) override { closed.push_back(socket); }
  // The request is recorded even when the call is set to fail, but the immediate address is
  // written only on success. After a failure the caller's buffer keeps what it held before.
  uint8_t GetLocalTarget(std::span<const uint8_t, 12> request, std::span<uint8_t, 6> immediate,
                         uint16_t& ticks) override {
    requests.emplace_back(request.begin(), request.end());
    if (targetCode == 0) std::copy(target.begin(), target.end(), immediate.begin());
    ticks = 1;
    return targetCode;
  }
  void Send(IpxBlock& block) override {
    // The copy is taken before the in-use byte is cleared, so the tests see the block exactly as
    // the door passed it. Clearing the byte completes the send at once.
    sent.push_back(block);
    block.ecb[ipx::kEcbInUse] = 0;
  }
  void Listen(IpxBlock& block) override {
    block.ecb[ipx::kEcbInUse] = 0xFE;
    listened.push_back(&block);
  }
  uint8_t Cancel(IpxBlock& block) override {
    cancelled.push_back(&block);
    block.ecb[ipx::kEcbInUse] = 0;
    return 0;
  }
  void GetAddress(std::span<uint8_t, 10> out) override {
    std::copy(address.begin(), address.end(), out.begin());
  }
  void RelinquishControl() override { ++relinquished; }
  int InputFd() override { return -1; }

  // Completes a held block with a message whose first data byte is `tag`.
  void Complete(IpxBlock& b, uint8_t tag, uint8_t code = 0) {
    NodeMessage m = NodeMessage::Make(3, MsgChatKey);
    m.SetData(1, tag);
    b.data = m.bytes();
    b.ecb[ipx::kEcbImmediate] = tag;
    b.ecb[ipx::kEcbCompletion] = code;
    b.ecb[ipx::kEcbInUse] = 0;
  }

  bool installed = true;
  uint8_t openCode = 0;
  uint8_t targetCode = 0;
  std::array<uint8_t, 6> target{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<uint8_t, 10> address{0, 0, 0, 0, 0x7F, 0, 0, 1, 0x9C, 0x40};
  std::vector<uint16_t> opened, closed;
  std::vector<std::vector<uint8_t>> requests;
  std::vector<IpxBlock> sent;
  std::vector<IpxBlock*> listened, cancelled;
  int relinquished = 0;
};

struct TransportRig {
  TransportRig() { t.LineNumber = 4; }
  // The order is the one the door needs: the driver is found, the socket opened, and then the
  // receive blocks are posted on it. A failed ASSERT leaves this method but not the calling test.
  void Open() {
    ASSERT_TRUE(IpxDetect(t));
    ASSERT_TRUE(IpxOpenSocket(t));
    IpxPostReceives(t);
  }
  RealDos dos{"/tmp/qbote"};
  FakeClock clock;
  FakeConsole console;
  FakeFossil fossil;
  ScriptedIpx ipx;
  // Declared last because its Platform refers to the members above: they are built before the task
  // and destroyed after it.
  Task t{Platform{dos, clock, console, fossil, &ipx}};
};

std::string Bytes(std::span<const uint8_t> b) {
  return std::string(b.begin(), b.end());
}

TEST(Transport, BroadcastBlockAndHeaderBytes) {
  TransportRig r;
  r.Open();
  r.t.net.Outgoing = NodeMessage::Make(4, MsgLeave);
  IpxSendMessage(r.t, AllTasks());
  ASSERT_EQ(r.ipx.sent.size(), 1u);
  const IpxBlock& b = r.ipx.sent[0];
  // Within the 30 bytes, the destination node lies at offset 10 and the destination socket at 16,
  // high byte first. The remaining fields go to the driver as zeros.
  std::string header(30, '\0');
  header.replace(10, 6, std::string(6, '\xFF'));
  header[16] = '\x6F';
  header[17] = '\xA0';
  EXPECT_EQ(qbt::Dump(Bytes(b.header)), qbt::Dump(header));
  // The socket is at offset 10 and the immediate address from the local-target call at 28. Two
  // fragments follow, with their sizes low byte first: 30 for the header at offset 40 and 100 for
  // the node message at 46.
  std::string ecb(48, '\0');
  ecb[10] = '\x6F';
  ecb[11] = '\xA0';
  ecb.replace(28, 6, std::string(6, '\xFF'));
  ecb[34] = 2;
  ecb[40] = 30;
  ecb[46] = 100;
  EXPECT_EQ(qbt::Dump(Bytes(b.ecb)), qbt::Dump(ecb));
  EXPECT_EQ(Bytes(b.data), Bytes(NodeMessage::Make(4, MsgLeave).bytes()));
  // The local-target request: network 0, the broadcast node, the socket high byte first.
  ASSERT_EQ(r.ipx.requests.size(), 1u);
  EXPECT_EQ(qbt::Dump(std::string(r.ipx.requests[0].begin(), r.ipx.requests[0].end())),
            qbt::Dump(std::string("\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\x6F\xA0", 12)));
}

TEST(Transport, FailedLocalTargetLeavesTheImmediateAddressZero) {
  TransportRig r;
  r.Open();
  // A send without a route still goes out, with zeros in place of the address, and leaves the
  // status at kIpxOk. The direct call further down reports the same failure as false and
  // kIpxNoRoute.
  r.ipx.targetCode = ipx::kNoPath;
  IpxSendMessage(r.t, AllTasks());
  EXPECT_EQ(r.t.net.IpxStatus, kIpxOk);  // the send itself is not looked at
  std::array<uint8_t, 6> zero{};
  EXPECT_TRUE(std::equal(zero.begin(), zero.end(), r.ipx.sent[0].ecb.begin() + 28));
  std::array<uint8_t, 6> out{};
  EXPECT_FALSE(IpxGetLocalTarget(r.t, AllTasks(), out));
  EXPECT_EQ(r.t.net.IpxStatus, kIpxNoRoute);
}

TEST(Transport, ListenBlocksArePostedInOrderWithTheDoorSocket) {
  TransportRig r;
  r.Open();
  ASSERT_EQ(r.ipx.listened.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.ipx.listened[static_cast<size_t>(i)],
              &r.t.net.ReceiveBlocks[static_cast<size_t>(i)]);
    const auto& ecb = r.t.net.ReceiveBlocks[static_cast<size_t>(i)].ecb;
    EXPECT_EQ(ecb[10], 0x6F);
    EXPECT_EQ(ecb[11], 0xA0);
    EXPECT_EQ(ecb[34], 2);
    EXPECT_EQ(ecb[40], 30);
    EXPECT_EQ(ecb[46], 100);
  }
}

TEST(Transport, PollTakesTheLowestCompletedBlockAndPostsItAgain) {
  TransportRig r;
  r.Open();
  auto& blocks = r.t.net.ReceiveBlocks;
  EXPECT_FALSE(IpxPoll(r.t));  // nothing completed: nothing changes
  EXPECT_EQ(r.ipx.listened.size(), 3u);
  // Block 2 completes before block 1, yet 'b' is delivered first: the poll goes by index and not
  // by arrival. Each delivery posts its block again, and control is given up once per poll, idle
  // or not, so four polls count 4.
  r.ipx.Complete(blocks[2], 'c');
  r.ipx.Complete(blocks[1], 'b');
  ASSERT_TRUE(IpxPoll(r.t));
  EXPECT_EQ(r.t.net.LastMessage.Data(1), 'b');
  EXPECT_EQ(r.t.net.LastBlock[28], 'b');
  EXPECT_EQ(r.ipx.listened.back(), &blocks[1]);
  EXPECT_NE(blocks[1].InUse(), 0);
  ASSERT_TRUE(IpxPoll(r.t));
  EXPECT_EQ(r.t.net.LastMessage.Data(1), 'c');
  EXPECT_FALSE(IpxPoll(r.t));
  EXPECT_EQ(r.ipx.relinquished, 4);
}

TEST(Transport, BlockCompletedWithAnErrorIsPostedAgainWithoutDelivery) {
  TransportRig r;
  r.Open();
  r.ipx.Complete(r.t.net.ReceiveBlocks[0], 'x', ipx::kMalformed);
  // Cleared first, so that a tag 'x' found afterwards could only come from the failed block.
  r.t.net.LastMessage = NodeMessage();
  EXPECT_FALSE(IpxPoll(r.t));
  EXPECT_EQ(r.t.net.LastMessage.Data(1), 0);
  EXPECT_NE(r.t.net.ReceiveBlocks[0].InUse(), 0);
  EXPECT_EQ(r.t.net.FailedBlocks, 1u);
}

TEST(Transport, StatusOfEachOperation) {
  struct Case {
    const char* name;
    bool installed;
    uint8_t openCode;
    bool detect, open;
    int16_t status;
  };
  // Without a driver the open code is 0, so the refusal comes from the door's own layer. Detection
  // has set kIpxFailure by then, and the open attempt replaces it with kIpxAlreadyOpen, the status
  // the last case gets from the driver's general failure code.
  const Case cases[] = {
      {"no driver", false, 0, false, false, kIpxAlreadyOpen},
      {"opened", true, 0, true, true, kIpxOk},
      {"socket table full", true, ipx::kSocketFull, true, false, kIpxSocketTableFull},
      {"already open", true, ipx::kFailure, true, false, kIpxAlreadyOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportRig r;
    r.ipx.installed = c.installed;
    r.ipx.openCode = c.openCode;
    EXPECT_EQ(IpxDetect(r.t), c.detect);
    if (!c.detect) {
      EXPECT_EQ(r.t.net.IpxStatus, kIpxFailure);
    }
    EXPECT_EQ(IpxOpenSocket(r.t), c.open);
    EXPECT_EQ(r.t.net.IpxStatus, c.status);
  }
}

TEST(Transport, AddressAndEnd) {
  TransportRig r;
  r.Open();
  NetAddress own;
  ASSERT_TRUE(IpxGetAddress(r.t, own));
  // The driver's ten bytes are four of network and six of node. They carry no socket, so that
  // field stays 0.
  EXPECT_EQ(IpxAddressText(own), "00000000.7F0000019C40");
  EXPECT_EQ(own.socket, 0);
  // This one call cancels the three blocks and closes the socket. Cancelling clears the in-use
  // byte just as a completed receive does, and still the poll that follows must deliver nothing.
  IpxCancelReceives(r.t);
  EXPECT_EQ(r.ipx.cancelled.size(), 3u);
  EXPECT_EQ(r.ipx.closed, std::vector<uint16_t>{DoorSocket});
  EXPECT_FALSE(IpxPoll(r.t));
  EXPECT_EQ(NetInputFd(r.t), -1);
}

TEST(Transport, WithoutAPlatformDriverNothingIsCalled) {
  RealDos dos{"/tmp/qbote"};
  FakeClock clock;
  FakeConsole console;
  FakeFossil fossil;
  // The platform is built without its fifth member, the driver. Each call has to notice that
  // before using it: the ones with a result return false, and the send simply returns.
  Task t{Platform{dos, clock, console, fossil}};
  EXPECT_FALSE(IpxDetect(t));
  NetAddress a;
  EXPECT_FALSE(IpxGetAddress(t, a));
  EXPECT_EQ(t.net.IpxStatus, kIpxFailure);
  IpxSendMessage(t, AllTasks());
  EXPECT_FALSE(IpxPoll(t));
}

}  // namespace
}  // namespace qb
