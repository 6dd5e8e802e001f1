/*
 * Runs Port against a fake serial driver whose status, input and init answer are set by the tests,
 * then checks the results, the bytes sent and the driver calls counted. The error code is state
 * kept in Port: queries and successful sends leave it alone, while PurgeInput and OpenRemote start
 * it again from 0. The codes met here are 1 for a port out of range, 2 for a wrong init answer, 4
 * for a timeout, 8 for a lost carrier and 16 for no input waiting.
 */
#include "door/term/port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fake/fake_fossil.h"
#include "support/dump.h"

namespace qb {
namespace {

using namespace serial_status;

TEST(SerialStatus, EachDriverBitMapsToItsStatusBit) {
  struct Case {
    uint16_t driver, status;
  } cases[] = {
      {0x0100, kDataWaiting},
      {0x0200, kOverrun},
      {0x2000, kRoomToSend},
      {0x4000, kTxEmpty},
      {0x8000, kTimeout},
      {0x0010, kClearToSend},
      {0x0020, kDataSetReady},
      {0x0040, kRing},
      {0x0080, kCarrier},
      // Bits the door does not use are dropped.
      {0x1C0F, 0},
      {0xFFFF, 0x01FF},
  };
  // The nine mapped driver bits add up to 0xE3F0 and the dropped ones to 0x1C0F, together 0xFFFF,
  // so the table covers the whole word. Each value is tried twice: through the bare conversion and
  // through a Port reading it from the driver.
  for (const Case& c : cases) {
    EXPECT_EQ(SerialStatusFromDriver(c.driver), c.status) << std::hex << "driver " << c.driver;
    FakeFossil f;
    Port p(f);
    f.SetRawStatus(c.driver);
    EXPECT_EQ(p.PortStatus(3), c.status) << std::hex << "driver " << c.driver;
    EXPECT_EQ(p.LastPortError(), 0);
  }
}

TEST(Port, QueriesFollowTheStatusBits) {
  FakeFossil f;
  Port p(f);
  EXPECT_TRUE(p.CarrierPresent(0));
  EXPECT_TRUE(p.RoomToSend(0));
  EXPECT_FALSE(p.PortTimedOut(0));
  EXPECT_FALSE(p.DataWaiting(0));
  // From here all four conditions are reversed, so each query has to change its answer; one that
  // returned a constant would fail in one half of the test.
  f.Feed("x");
  f.SetTimeout(true);
  f.SetRoom(false);
  f.SetCarrier(false);
  EXPECT_FALSE(p.CarrierPresent(0));
  EXPECT_FALSE(p.RoomToSend(0));
  EXPECT_TRUE(p.PortTimedOut(0));
  EXPECT_TRUE(p.DataWaiting(0));
  EXPECT_EQ(f.LastCallPort(), 0);
}

// The fake has no carrier and a byte waiting, the opposite of what the queries must answer for
// port -1, so the answers cannot have come from the driver. These queries also leave the error at
// 0, whereas PortStatus(-1) sets 1, as the next test shows.
TEST(Port, PortMinusOneMakesNoDriverCall) {
  FakeFossil f;
  f.SetCarrier(false);
  f.Feed("x");
  Port p(f);
  EXPECT_TRUE(p.CarrierPresent(-1));
  EXPECT_TRUE(p.RoomToSend(-1));
  EXPECT_FALSE(p.PortTimedOut(-1));
  EXPECT_FALSE(p.DataWaiting(-1));
  p.PurgeInput(-1);
  EXPECT_EQ(p.PortNumber(), -1);
  EXPECT_FALSE(p.OpenRemote());
  EXPECT_FALSE(p.RemoteActive());
  EXPECT_EQ(p.InputFd(), -1);
  EXPECT_EQ(f.Calls(), 0u);
  EXPECT_EQ(p.LastPortError(), 0);
}

// Each operation gets a new Port because the error code would otherwise carry over and hide an
// operation that sets none. The fake is shared by all four, so the zero call count at the end
// covers them together.
TEST(Port, PortsOutsideZeroToSevenAreRefusedWithoutACall) {
  for (int port : {-1, 8, 100, -2}) {
    FakeFossil f;
    f.Feed("x");
    {
      Port p(f);
      EXPECT_EQ(p.PortStatus(port), 0) << port;
      EXPECT_EQ(p.LastPortError(), 1) << port;
    }
    {
      Port p(f);
      p.PortInit(port);
      EXPECT_EQ(p.LastPortError(), 1) << port;
    }
    {
      Port p(f);
      p.SendText(port, "abc");
      EXPECT_EQ(p.LastPortError(), 1) << port;
    }
    {
      Port p(f);
      EXPECT_EQ(p.ReceiveChar(port), 0) << port;
      EXPECT_EQ(p.LastPortError(), 1) << port;
    }
    EXPECT_EQ(f.Calls(), 0u) << port;
    EXPECT_EQ(f.Sent(), "");
  }
}

// The return value and RemoteActive are independent: with a carrier but no driver the open reports
// failure, yet the remote is active. A missing carrier alone makes it fail without setting an
// error. Port -1 is neither a failure nor active.
TEST(Port, OpenRemoteCases) {
  struct Case {
    const char* name;
    int port;
    uint16_t initAnswer;
    bool carrier;
    bool failed;
    bool active;
    uint16_t error;
  } cases[] = {
      {"driver and carrier", 1, 0x1954, true, false, true, 0},
      {"no carrier", 1, 0x1954, false, true, false, 0},
      {"no driver but a carrier", 1, 0x0000, true, true, true, 2},
      {"no driver, no carrier", 1, 0x1953, false, true, false, 2},
      {"port out of range", 9, 0x1954, true, true, false, 1},
      {"no port", -1, 0x0000, false, false, false, 0},
  };
  for (const Case& c : cases) {
    FakeFossil f;
    f.SetInitAnswer(c.initAnswer);
    f.SetCarrier(c.carrier);
    Port p(f);
    p.SetPortNumber(c.port);
    EXPECT_EQ(p.OpenRemote(), c.failed) << c.name;
    EXPECT_EQ(p.RemoteActive(), c.active) << c.name;
    EXPECT_EQ(p.LastPortError(), c.error) << c.name;
  }
}

TEST(Port, OpenRemoteStartsFromNoError) {
  FakeFossil f;
  Port p(f);
  p.SetPortNumber(0);
  // With no input fed, this leaves error 16 behind for OpenRemote to clear.
  p.ReceiveChar(0);
  ASSERT_EQ(p.LastPortError(), 16);
  EXPECT_FALSE(p.OpenRemote());
  EXPECT_EQ(p.LastPortError(), 0);
}

TEST(Port, SendTextTransmitsEveryByteWhileTheLineIsFine) {
  FakeFossil f;
  Port p(f);
  // The explicit length keeps the zero byte; built from the bare literal, the string would stop
  // after "a".
  p.SendText(2, std::string("a\0\x1b\xff", 4));
  EXPECT_EQ(f.Sent(), std::string("a\0\x1b\xff", 4));
  EXPECT_EQ(p.LastPortError(), 0);
  unsigned calls = f.Calls();
  p.SendText(2, "");
  EXPECT_EQ(f.Calls(), calls);
}

TEST(Port, SendTextPollsUntilThereIsRoom) {
  FakeFossil f;
  Port p(f);
  f.NoRoomForPolls(5);
  p.SendText(0, "ab");
  EXPECT_EQ(f.Sent(), "ab");
  // Five polls without room, then one for "a" and one for "b": the status is asked again before
  // each byte.
  EXPECT_EQ(f.StatusCalls(), 7u);
  EXPECT_EQ(p.LastPortError(), 0);
}

TEST(Port, CarrierDroppingMidTextDropsTheRest) {
  FakeFossil f;
  Port p(f);
  // The carrier goes after the third byte, so the check before "d" stops the text.
  f.DropCarrierAfter(3);
  p.SendText(0, "abcdef");
  EXPECT_EQ(f.Sent(), "abc");
  EXPECT_EQ(p.LastPortError(), 8);
}

// A driver with a block write: records each block and takes at most `take` bytes of one.
class BlockFossil : public FakeFossil {
 public:
  // Passes the accepted bytes on through Transmit, so Sent() shows them just as for single-byte
  // sends. Taking less than the whole block also drops the carrier, which gives the caller a
  // reason to find in the status afterwards.
  std::optional<size_t> TransmitBlock(uint16_t port, std::span<const uint8_t> bytes) override {
    (void)port;
    blocks.emplace_back(bytes.begin(), bytes.end());
    const size_t n = std::min(bytes.size(), take);
    for (size_t i = 0; i < n; ++i) Transmit(port, bytes[i]);
    if (n < bytes.size()) SetCarrier(false);
    return n;
  }
  std::vector<std::string> blocks;
  // The default takes any block whole; a test lowers it to force a partial write.
  size_t take = SIZE_MAX;
};

TEST(Port, ADriverWithABlockWriteTakesTheTextInOneCallAfterOneReadyStatus) {
  // The wait for room applies to a block as well: it is handed over only once a status shows room.
  BlockFossil f;
  Port p(f);
  f.NoRoomForPolls(2);
  p.SendText(1, std::string("\x1b[2;5Hx\0y", 10));
  ASSERT_EQ(f.blocks.size(), 1u);
  EXPECT_EQ(qbt::Dump(f.blocks[0]), qbt::Dump(std::string("\x1b[2;5Hx\0y", 10)));
  EXPECT_EQ(f.Sent(), std::string("\x1b[2;5Hx\0y", 10));
  EXPECT_EQ(f.StatusCalls(), 3u);  // two without room, one with
  EXPECT_EQ(p.LastPortError(), 0);
  p.SendText(1, "");
  EXPECT_EQ(f.blocks.size(), 1u);
}

TEST(Port, ABlockTheLineTakesOnlyPartOfReportsWhatTheStatusSays) {
  BlockFossil f;
  Port p(f);
  // Three of the six bytes are taken, and the rest must not be offered again.
  f.take = 3;
  p.SendText(0, "abcdef");
  EXPECT_EQ(f.Sent(), "abc");
  EXPECT_EQ(p.LastPortError(), 8);  // the carrier went while the block was sent
  BlockFossil g;
  Port q(g);
  g.SetTimeout(true);
  q.SendText(0, "abc");
  EXPECT_TRUE(g.blocks.empty());  // a line timed out is not handed the block
  EXPECT_EQ(q.LastPortError(), 4);
}

TEST(Port, CarrierLostWhileWaitingForRoom) {
  FakeFossil f;
  Port p(f);
  f.SetRoom(false);
  int polls = 0;
  f.OnStatus([&] {
    // Room never comes in this test, so the carrier lost at the fourth status request is what ends
    // the wait.
    if (++polls == 4) f.SetCarrier(false);
  });
  p.SendText(0, "xyz");
  EXPECT_EQ(f.Sent(), "");
  EXPECT_EQ(p.LastPortError(), 8);
}

TEST(Port, TimeOutDropsTheRestAndWinsOverRoom) {
  FakeFossil f;
  Port p(f);
  p.SendText(0, "ab");
  // The fake still reports room, so "cd" is held back only if the timeout is looked at before the
  // room.
  f.SetTimeout(true);
  p.SendText(0, "cd");
  EXPECT_EQ(f.Sent(), "ab");
  EXPECT_EQ(p.LastPortError(), 4);
}

TEST(Port, ASuccessfulCallKeepsAnEarlierErrorOfThePass) {
  FakeFossil f;
  Port p(f);
  f.SetCarrier(false);
  p.SendText(0, "a");
  EXPECT_EQ(p.LastPortError(), 8);
  // The line is good again and "b" goes through, but the 8 from the first send must survive until
  // PurgeInput clears it.
  f.SetCarrier(true);
  p.SendText(0, "b");
  EXPECT_TRUE(p.CarrierPresent(0));
  EXPECT_EQ(p.LastPortError(), 8);
  p.PurgeInput(0);
  EXPECT_EQ(p.LastPortError(), 0);
}

TEST(Port, ReceiveChar) {
  FakeFossil f;
  Port p(f);
  // Nothing waiting: 0 and error 16 at once, no receive call.
  unsigned calls = f.Calls();
  EXPECT_EQ(p.ReceiveChar(0), 0);
  EXPECT_EQ(p.LastPortError(), 16);
  EXPECT_EQ(f.Calls(), calls + 1);  // the status request only
  f.Feed("Q");
  EXPECT_EQ(p.ReceiveChar(0), 'Q');
  // "R" stays queued through both failures: a lost carrier and then a timeout are reported
  // although a byte is waiting, and each new error replaces the one before. The pending count of 1
  // at the end shows that neither call consumed it.
  f.Feed("R");
  f.SetCarrier(false);
  EXPECT_EQ(p.ReceiveChar(0), 0);
  EXPECT_EQ(p.LastPortError(), 8);
  f.SetCarrier(true);
  f.SetTimeout(true);
  EXPECT_EQ(p.ReceiveChar(0), 0);
  EXPECT_EQ(p.LastPortError(), 4);
  EXPECT_EQ(f.Pending(), 1u);
}

TEST(Port, PurgeInputDiscardsWhatIsWaiting) {
  FakeFossil f;
  Port p(f);
  f.Feed("hello");
  p.PurgeInput(4);
  EXPECT_EQ(f.Pending(), 0u);
  EXPECT_EQ(p.LastPortError(), 0);
  // A lost carrier stops the purge at the first byte.
  f.Feed("abc");
  f.SetCarrier(false);
  p.PurgeInput(4);
  EXPECT_EQ(f.Pending(), 3u);
  EXPECT_EQ(p.LastPortError(), 8);
}

TEST(Port, InputFdComesFromTheDriverForTheOpenPort) {
  FakeFossil f;
  f.SetInputFd(42);
  Port p(f);
  // The driver already offers 42, but no port number is set yet, so the answer is -1. Setting the
  // number is enough to change that; OpenRemote is not needed.
  EXPECT_EQ(p.InputFd(), -1);
  p.SetPortNumber(3);
  EXPECT_EQ(p.InputFd(), 42);
}

}  // namespace
}  // namespace qb
