// The FOSSIL driver through real lines: ptys, socket pairs, TCP, pipes on stdio.
#include "platform/linux/serial_fossil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "door/term/port.h"
#include "platform/fake/fake_clock.h"
#include "platform/linux/real_clock.h"
#include "support/close_end.h"
#include "support/dump.h"

namespace qb {
namespace {

using qbt::Dump;
using SteadyClock = std::chrono::steady_clock;

// The real clock the drivers of these tests wait through (it holds no state).
RealClock& RealTime() {
  static RealClock clock;
  return clock;
}

SerialFossil::EnvGetter Env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Reads from `fd` until `n` bytes came or 5 seconds passed.
std::string ReadBytes(int fd, size_t n) {
  std::string got;
  auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (got.size() < n && SteadyClock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

void WriteAll(int fd, std::string_view s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// Receives `n` bytes through the driver, waiting for each on the input descriptor.
std::string ReceiveBytes(SerialFossil& f, uint16_t port, size_t n) {
  std::string got;
  auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (got.size() < n && SteadyClock::now() < deadline) {
    if (!(f.Status(port) & fossil::kDataReady)) {
      Readable(f.InputFd(port), 100);
      continue;
    }
    got += static_cast<char>(f.Receive(port));
  }
  return got;
}

// Transmits until the line reports no room (at most 16 MB): the other side is not reading.
size_t FillLine(SerialFossil& f, uint16_t port) {
  size_t n = 0;
  while (n < (16u << 20) && (f.Status(port) & fossil::kTxRoom)) {
    f.Transmit(port, 'x');
    ++n;
  }
  return n;
}

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    // The slave starts in the kernel's cooked default; the driver must make it raw. (On
    // Linux the master has no modes of its own: its termios are the slave's.)
    slave = ptsname(master);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) qbt::CloseEnd(master);
    master = -1;
  }
};

struct SocketPair {
  int door = -1, peer = -1;
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      door = sv[0];
      peer = sv[1];
    }
  }
  ~SocketPair() {
    ClosePeer();
    if (door >= 0) qbt::CloseEnd(door);
  }
  void ClosePeer() {
    if (peer >= 0) qbt::CloseEnd(peer);
    peer = -1;
  }
  std::string Setting() const { return "fd:" + std::to_string(door); }
};

TEST(SerialFossilPty, BytesGoBothWaysUnchangedInRawMode) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  SerialFossil f(RealTime(), Env({{"QBOTE_COM2", pty.slave}}));
  EXPECT_EQ(f.Connection(1), pty.slave);
  ASSERT_EQ(f.Init(1), 0x1954) << f.OpenError(1);
  EXPECT_EQ(f.Init(1), 0x1954) << "a second initialisation answers the same";
  EXPECT_FALSE(f.IsSerialLine(1));
  uint16_t st = f.Status(1);
  EXPECT_TRUE(st & fossil::kCarrier);
  EXPECT_TRUE(st & fossil::kTxRoom);
  EXPECT_FALSE(st & fossil::kDataReady);
  EXPECT_FALSE(st & fossil::kTimeout);

  termios t{};
  ASSERT_EQ(tcgetattr(f.InputFd(1), &t), 0);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | ISTRIP));

  const std::string out(
      "\x1b[2J\r\n\0\xff\x16\x01\x1e"
      "Hallo",
      15);
  for (char c : out) f.Transmit(1, static_cast<uint8_t>(c));
  EXPECT_EQ(Dump(ReadBytes(pty.master, out.size())), Dump(out));

  const std::string in("a\r\x03\x1a\x7f\x00\xe1\n", 8);
  WriteAll(pty.master, in);
  EXPECT_EQ(Dump(ReceiveBytes(f, 1, in.size())), Dump(in));
  EXPECT_FALSE(f.Status(1) & fossil::kDataReady);
  EXPECT_TRUE(f.Status(1) & fossil::kCarrier);
}

TEST(SerialFossilPty, TtyModesComeBackWhenTheDriverEnds) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  int watcher = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  termios before{};
  tcgetattr(watcher, &before);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave}}));
    ASSERT_EQ(f.Init(0), 0x1954);
    termios during{};
    tcgetattr(watcher, &during);
    EXPECT_FALSE(during.c_lflag & ICANON);
  }
  termios after{};
  tcgetattr(watcher, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  qbt::CloseEnd(watcher);
}

// A BBS's modem line: 2400 bit/s, 7 data bits, even parity, 2 stop bits, XON/XOFF, and the
// cooked modes of a terminal.
termios BbsLineModes(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  t.c_cflag = static_cast<tcflag_t>((t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CLOCAL);
  t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
  t.c_iflag |= IXON | IXOFF | ICRNL | BRKINT;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  return t;
}

// The modes the driver sets, as a pty takes them and gives them back: on a serial line the
// BBS's line settings stay, and raw bytes pass; on anything else the line is fully raw.
TEST(SerialFossilModes, ASerialLineKeepsTheBbsLineSettings) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const termios bbs = BbsLineModes(fd);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &bbs), 0);
  // A Linux pty keeps the speed and the input flags it is given, but always has 8 data bits
  // without parity: the control flags are checked on the modes the driver asks for, starting
  // from the BBS's modes as set.
  termios found{};
  ASSERT_EQ(tcgetattr(fd, &found), 0);
  found.c_cflag = bbs.c_cflag;

  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial line" : "other tty");
    const termios want = SerialFossil::LineModes(found, serial);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &want), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Raw bytes both ways either way.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(cfgetospeed(&want), static_cast<speed_t>(B2400));
    if (serial) {
      EXPECT_EQ(want.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
      EXPECT_TRUE(want.c_cflag & PARENB);
      EXPECT_FALSE(want.c_cflag & PARODD);
      EXPECT_TRUE(want.c_cflag & CSTOPB);
      EXPECT_TRUE(want.c_cflag & CREAD);
      EXPECT_FALSE(want.c_cflag & CLOCAL);
      EXPECT_TRUE(t.c_iflag & IXON);
      EXPECT_TRUE(t.c_iflag & IXOFF);
    } else {
      EXPECT_EQ(want.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
      EXPECT_FALSE(want.c_cflag & PARENB);
      EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    }
  }
  qbt::CloseEnd(fd);
}

// Through the driver on a pty: the speed the line had is kept, the modes made raw.
TEST(SerialFossilModes, ThePtySpeedIsKept) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  int watcher = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  const termios asked = BbsLineModes(watcher);
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &asked), 0);
  termios bbs{};  // as the pty took them
  ASSERT_EQ(tcgetattr(watcher, &bbs), 0);
  {
    SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave}}));
    ASSERT_EQ(f.Init(0), 0x1954);
    termios during{};
    ASSERT_EQ(tcgetattr(watcher, &during), 0);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_iflag & IXON);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_EQ(after.c_cflag, bbs.c_cflag);
  EXPECT_EQ(after.c_iflag, bbs.c_iflag);
  EXPECT_EQ(after.c_lflag, bbs.c_lflag);
  qbt::CloseEnd(watcher);
}

TEST(SerialFossilPty, ClosingTheMasterDropsTheCarrierForGood) {
  Pty pty;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave}}));
  ASSERT_EQ(f.Init(0), 0x1954);
  ASSERT_TRUE(f.Status(0) & fossil::kCarrier);
  pty.CloseMaster();
  EXPECT_TRUE(Readable(f.InputFd(0), 5000)) << "the hang-up wakes the door's wait";
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  EXPECT_EQ(f.Receive(0), 0) << "no wait once the carrier is gone";
  f.Transmit(0, 'x');
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  EXPECT_EQ(f.Init(0), 0x1954) << "the line stays open; its carrier stays gone";
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
}

TEST(SerialFossilPty, TransmitReturnsWhenTheStalledSideCloses) {
  Pty pty;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 5});
  ASSERT_EQ(f.Init(0), 0x1954);
  size_t filled = FillLine(f, 0);
  ASSERT_GT(filled, 0u);
  ASSERT_FALSE(f.Status(0) & fossil::kTxRoom) << "the master stopped reading";
  std::atomic<bool> sending{false};
  std::thread closer([&] {
    sending.wait(false);
    pty.CloseMaster();
  });
  auto start = SteadyClock::now();
  sending = true;
  sending.notify_one();
  for (int i = 0; i < 100; ++i) f.Transmit(0, 'y');  // blocks until the master is gone
  closer.join();
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(30));
  uint16_t st = f.Status(0);
  EXPECT_FALSE(st & fossil::kCarrier);
  EXPECT_FALSE(st & fossil::kTimeout);
}

// A block larger than the line's buffer: the driver waits for room as the reader takes
// bytes, and every byte arrives once, in order.
TEST(SerialFossilPty, ABlockLargerThanTheLineArrivesWholeAndInOrder) {
  Pty pty;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 5});
  ASSERT_EQ(f.Init(0), 0x1954);
  std::string block;
  for (int i = 0; i < 200000; ++i) block += static_cast<char>(i * 7 % 256);
  std::string got;
  std::thread reader([&] { got = ReadBytes(pty.master, block.size()); });
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  EXPECT_EQ(f.TransmitBlock(0, bytes), std::optional<size_t>(block.size()));
  reader.join();
  EXPECT_TRUE(got == block) << "the bytes arrived changed, doubled or out of order";
  EXPECT_TRUE(f.Status(0) & fossil::kCarrier);
}

TEST(SerialFossilSocket, ABlockToAStalledPeerThatClosesReturnsWhatWasTaken) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 5});
  ASSERT_EQ(f.Init(0), 0x1954);
  ASSERT_GT(FillLine(f, 0), 0u);
  std::atomic<bool> sending{false};
  std::thread closer([&] {
    sending.wait(false);
    sp.ClosePeer();
  });
  sending = true;
  sending.notify_one();
  const std::string more(4 << 20, '-');  // more than any socket buffer holds
  const auto taken =
      f.TransmitBlock(0, std::span(reinterpret_cast<const uint8_t*>(more.data()), more.size()));
  closer.join();
  ASSERT_TRUE(taken.has_value());
  EXPECT_LT(*taken, more.size());
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
}

TEST(SerialFossilSocket, InheritedDescriptorCarriesBytesAndDropsOnClose) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM3", sp.Setting()}}));
  ASSERT_EQ(f.Init(2), 0x1954) << f.OpenError(2);
  EXPECT_EQ(f.InputFd(2), sp.door);
  Port port(f);
  port.SetPortNumber(2);
  EXPECT_FALSE(port.OpenRemote());
  EXPECT_TRUE(port.RemoteActive());
  port.SendText(2, "\x0c\x19-\x0a");
  EXPECT_EQ(Dump(ReadBytes(sp.peer, 4)), Dump("\x0c\x19-\x0a"));
  WriteAll(sp.peer, "\r\x1b");
  ASSERT_TRUE(Readable(f.InputFd(2), 5000));
  EXPECT_TRUE(port.DataWaiting(2));
  EXPECT_EQ(port.ReceiveChar(2), '\r');
  EXPECT_EQ(port.ReceiveChar(2), 0x1b);
  EXPECT_EQ(port.ReceiveChar(2), 0);
  EXPECT_EQ(port.LastPortError(), 16);
  port.PurgeInput(2);
  sp.ClosePeer();
  ASSERT_TRUE(Readable(f.InputFd(2), 5000));
  EXPECT_FALSE(port.CarrierPresent(2));
  port.SendText(2, "abc");
  EXPECT_EQ(port.LastPortError(), 8);
}

TEST(SerialFossilSocket, HalfCloseByThePeerIsAHangUp) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}));
  ASSERT_EQ(f.Init(0), 0x1954);
  WriteAll(sp.peer, "z");
  shutdown(sp.peer, SHUT_WR);
  ASSERT_TRUE(Readable(f.InputFd(0), 5000));
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  EXPECT_EQ(f.Receive(0), 'z') << "bytes that arrived before stay receivable";
  EXPECT_EQ(f.Receive(0), 0);
}

TEST(SerialFossilSocket, ConnectionResetDropsTheCarrier) {
  int lst = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(lst, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len);
  listen(lst, 1);
  int door = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(door, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int peer = accept(lst, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  qbt::CloseEnd(lst);

  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", "fd:" + std::to_string(door)}}));
  ASSERT_EQ(f.Init(0), 0x1954);
  f.Transmit(0, 'h');
  EXPECT_EQ(ReadBytes(peer, 1), "h");
  linger lg{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  qbt::CloseEnd(peer);  // reset, not an orderly close
  ASSERT_TRUE(Readable(f.InputFd(0), 5000));
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  f.Transmit(0, 'x');
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  qbt::CloseEnd(door);
}

TEST(SerialFossilSocket, SendTextReturnsWhenTheStalledPeerCloses) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 5});
  ASSERT_EQ(f.Init(0), 0x1954);
  Port port(f);
  ASSERT_GT(FillLine(f, 0), 0u);
  std::atomic<bool> sending{false};
  std::thread closer([&] {
    sending.wait(false);
    sp.ClosePeer();
  });
  auto start = SteadyClock::now();
  sending = true;
  sending.notify_one();
  port.SendText(0, std::string(1000, '-'));
  closer.join();
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(port.LastPortError(), 8);
}

TEST(SerialFossilSocket, ALineThatTakesNothingTimesOut) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}),
                 {.txTimeoutMs = 150, .roomWaitMs = 20});
  ASSERT_EQ(f.Init(0), 0x1954);
  Port port(f);
  ASSERT_GT(FillLine(f, 0), 0u);
  auto start = SteadyClock::now();
  port.SendText(0, "more");
  EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(port.LastPortError(), 4);
  EXPECT_TRUE(port.PortTimedOut(0));
  EXPECT_TRUE(port.CarrierPresent(0));
  // Once the peer reads, there is room again and the time-out is over.
  char buf[65536];
  while (Readable(sp.peer, 0) && read(sp.peer, buf, sizeof buf) > 0) {
  }
  EXPECT_TRUE(port.RoomToSend(0));
  EXPECT_FALSE(port.PortTimedOut(0));
}

TEST(SerialFossilSocket, TheSendTimeOutRunsOnTheDriversClock) {
  // The driver waits through its clock: on a fake clock the minute of the time-out passes
  // without a minute of real time.
  SocketPair sp;
  FakeClock clock;
  SerialFossil f(clock, Env({{"QBOTE_COM1", sp.Setting()}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 20});
  ASSERT_EQ(f.Init(0), 0x1954);
  Port port(f);
  ASSERT_GT(FillLine(f, 0), 0u);
  const uint64_t stalled = clock.MonotonicMs();
  auto start = SteadyClock::now();
  port.SendText(0, "more");
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
  EXPECT_GE(clock.MonotonicMs() - stalled, 60000u - 20u);
  EXPECT_LE(clock.MonotonicMs() - stalled, 61000u);
  EXPECT_EQ(port.LastPortError(), 4);
  EXPECT_TRUE(port.PortTimedOut(0));
  EXPECT_TRUE(port.CarrierPresent(0));
}

TEST(SerialFossilSocket, WakeDescriptorEndsAWaitWithTheCarrierDropped) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 5});
  ASSERT_EQ(f.Init(0), 0x1954);
  int ev = eventfd(0, EFD_CLOEXEC);
  f.SetWakeFd(ev);
  ASSERT_GT(FillLine(f, 0), 0u);
  ASSERT_TRUE(f.Status(0) & fossil::kCarrier) << "an idle wake descriptor changes nothing";
  uint64_t one = 1;
  ASSERT_EQ(write(ev, &one, sizeof one), 8);
  f.Transmit(0, 'x');
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  qbt::CloseEnd(ev);
}

TEST(SerialFossilSocket, DropCarrierIsForGood) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}));
  ASSERT_EQ(f.Init(0), 0x1954);
  WriteAll(sp.peer, "k");
  static_cast<Fossil&>(f).DropCarrier();
  EXPECT_FALSE(f.Status(0) & fossil::kCarrier);
  f.Transmit(0, 'x');
  EXPECT_FALSE(Readable(sp.peer, 0)) << "nothing is sent after the drop";
}

// The door's farewell after SIGHUP or SIGTERM on a line that takes nothing: once the carrier
// is dropped through the driver interface, the text is given up at once instead of waiting
// for the line's time-out.
TEST(SerialFossilSocket, AfterADropAStalledLineIsNotWaitedFor) {
  SocketPair sp;
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", sp.Setting()}}),
                 {.txTimeoutMs = 60000, .roomWaitMs = 20});
  ASSERT_EQ(f.Init(0), 0x1954);
  Port port(f);
  ASSERT_GT(FillLine(f, 0), 0u);
  Fossil& driver = f;
  driver.DropCarrier();
  auto start = SteadyClock::now();
  port.SendText(0, "Back to BBS...\r\n");
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(port.LastPortError(), 8);
  EXPECT_FALSE(port.CarrierPresent(0));
}

TEST(SerialFossilSettings, LinesThatCannotBeOpened) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  struct Case {
    std::string setting;
  } cases[] = {
      {"/nonexistent/tty"},           {"fd:abc"}, {"fd:"}, {"fd:99999"},
      {"fd:" + std::to_string(p[0])},  // read-only
  };
  for (const Case& c : cases) {
    SerialFossil f(RealTime(), Env({{"QBOTE_COM4", c.setting}}));
    EXPECT_EQ(f.Connection(3), c.setting);
    EXPECT_NE(f.Init(3), 0x1954) << c.setting;
    EXPECT_NE(f.OpenError(3), "") << c.setting;
    EXPECT_EQ(f.Status(3), 0) << c.setting;
    EXPECT_EQ(f.InputFd(3), -1) << c.setting;
    f.Transmit(3, 'x');
    EXPECT_EQ(f.Receive(3), 0);
    Port port(f);
    port.SetPortNumber(3);
    EXPECT_TRUE(port.OpenRemote()) << c.setting;
    EXPECT_FALSE(port.RemoteActive());
  }
  qbt::CloseEnd(p[0]);
  qbt::CloseEnd(p[1]);
  SerialFossil f(RealTime(), Env({}));
  EXPECT_EQ(f.Init(8), 0);
}

// A handle inherited from the BBS (a DOOR32.SYS call) takes the place of the port's setting,
// and Init answers 1954h only for an open descriptor of the kind expected.
TEST(SerialFossilHandle, AnInheritedHandleOfTheExpectedKindIsTheLine) {
  SocketPair sp;
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  // A descriptor number that is surely not open.
  const int closed = dup(p[0]);
  ASSERT_GE(closed, 0);
  qbt::CloseEnd(closed);
  struct Case {
    const char* what;
    int fd;
    HandleKind kind;
    const char* error;  // "" when Init succeeds; else a part of OpenError
  } cases[] = {
      {"socket as a socket", sp.door, HandleKind::Socket, ""},
      {"pty as a tty", slave, HandleKind::Tty, ""},
      {"socket as a tty", sp.door, HandleKind::Tty, "not a terminal"},
      {"pty as a socket", slave, HandleKind::Socket, "not a socket"},
      {"pipe as a socket", p[1], HandleKind::Socket, "not a socket"},
      {"closed descriptor", closed, HandleKind::Socket, "Bad file descriptor"},
      {"negative number", -1, HandleKind::Socket, "not a descriptor number"},
  };
  for (const Case& c : cases) {
    // The port's own setting names something else that would open; it does not count.
    SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave}}));
    f.UseHandle(0, c.fd, c.kind);
    EXPECT_EQ(f.Connection(0), "fd:" + std::to_string(c.fd)) << c.what;
    const uint16_t ax = f.Init(0);
    if (*c.error == '\0') {
      ASSERT_EQ(ax, 0x1954) << c.what << ": " << f.OpenError(0);
      EXPECT_EQ(f.InputFd(0), c.fd) << c.what;
      EXPECT_TRUE(f.Status(0) & fossil::kCarrier) << c.what;
    } else {
      EXPECT_EQ(ax, 0) << c.what;
      EXPECT_NE(f.OpenError(0).find(c.error), std::string::npos)
          << c.what << ": " << f.OpenError(0);
      EXPECT_NE(f.OpenError(0).find("fd:" + std::to_string(c.fd)), std::string::npos)
          << c.what << ": " << f.OpenError(0);
      EXPECT_EQ(f.InputFd(0), -1) << c.what;
    }
  }
  // Bytes go both ways on an attached socket, and attaching again closes the line first.
  SerialFossil f(RealTime(), Env({}));
  f.UseHandle(0, sp.door, HandleKind::Socket);
  ASSERT_EQ(f.Init(0), 0x1954) << f.OpenError(0);
  Port port(f);
  port.SetPortNumber(0);
  EXPECT_FALSE(port.OpenRemote());
  port.SendText(0, "hi\xff");
  EXPECT_EQ(Dump(ReadBytes(sp.peer, 3)), Dump("hi\xff"));
  WriteAll(sp.peer, "k");
  EXPECT_EQ(ReceiveBytes(f, 0, 1), "k");
  f.UseHandle(0, slave, HandleKind::Socket);
  EXPECT_EQ(f.InputFd(0), -1);
  EXPECT_EQ(f.Init(0), 0);
  qbt::CloseEnd(slave);
  qbt::CloseEnd(p[0]);
  qbt::CloseEnd(p[1]);
}

TEST(SerialFossilSettings, UnsetOrEmptyMeansTheSerialDevice) {
  SerialFossil f(RealTime(), Env({{"QBOTE_COM2", ""}}));
  for (uint16_t n = 0; n < 8; ++n) EXPECT_EQ(f.Connection(n), "/dev/ttyS" + std::to_string(n));
  if (f.Init(7) == 0x1954) {
    // A serial device without a modem behind it: no carrier.
    EXPECT_TRUE(f.IsSerialLine(7));
    EXPECT_FALSE(f.Status(7) & fossil::kCarrier);
  } else {
    EXPECT_NE(f.OpenError(7).find("/dev/ttyS7"), std::string::npos) << f.OpenError(7);
  }
}

// Whether a port's setting names the terminal on a given descriptor (the door's own
// terminal): by the descriptor's file, and for a device path by its device number, never by
// the name.
TEST(SerialFossilSettings, SharesFileWithTellsTheDoorsOwnTerminal) {
  Pty own, other;
  ASSERT_GE(own.master, 0);
  ASSERT_GE(other.master, 0);
  const int tty = open(own.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0);
  const int copy = dup(tty);
  SocketPair socket;
  struct Case {
    std::string setting;  // QBOTE_COM1; empty: unset
    bool shared;
  };
  const Case kCases[] = {
      {own.slave, true},
      {"/proc/self/fd/" + std::to_string(tty), true},  // another name of the same tty
      {"fd:" + std::to_string(tty), true},
      {"fd:" + std::to_string(copy), true},
      {other.slave, false},
      {socket.Setting(), false},
      {"fd:x", false},
      {"fd:999", false},
      {"/nonexistent/tty", false},
      {"", false},  // /dev/ttyS0
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.setting);
    std::map<std::string, std::string> vars;
    if (!c.setting.empty()) vars["QBOTE_COM1"] = c.setting;
    SerialFossil f(RealTime(), Env(vars));
    EXPECT_EQ(f.SharesFileWith(0, {tty}), c.shared);
    EXPECT_EQ(f.SharesFileWith(0, {-1, tty}), c.shared);
    EXPECT_FALSE(f.SharesFileWith(0, {}));
    EXPECT_FALSE(f.SharesFileWith(8, {tty}));
  }
  // stdio is the process's own standard input and output, whatever they are.
  SerialFossil f(RealTime(), Env({{"QBOTE_COM3", "stdio"}}));
  EXPECT_TRUE(f.SharesFileWith(2, {0}));
  EXPECT_TRUE(f.SharesFileWith(2, {-1, 1}));
  qbt::CloseEnd(copy);
  qbt::CloseEnd(tty);
}

// Waits up to 10 s for a child to end; kills it if it does not. Returns the wait status.
int WaitChild(pid_t pid) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) kill(pid, SIGKILL);
    qbt::CloseEnd(pidfd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A child on stdio pipes: echoes what it receives in upper case until the carrier drops,
// then exits with 0 (or the number of a failed step).
pid_t StartStdioEcho(int toChild[2], int fromChild[2]) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(toChild[0], 0);
  dup2(fromChild[1], 1);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) qbt::CloseEnd(fd);
  signal(SIGPIPE, SIG_DFL);
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", "stdio"}}));
  if (f.Init(0) != 0x1954) _exit(10);
  if (f.InputFd(0) != 0) _exit(11);
  if (!(f.Status(0) & fossil::kCarrier)) _exit(12);
  for (;;) {
    uint8_t b = f.Receive(0);
    if (!(f.Status(0) & fossil::kCarrier)) _exit(b == 0 ? 0 : 13);
    f.Transmit(0, static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b));
  }
}

TEST(SerialFossilStdio, ReadsStdinAndWritesStdoutUntilStdinEnds) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  pid_t pid = StartStdioEcho(toChild, fromChild);
  ASSERT_GT(pid, 0);
  qbt::CloseEnd(toChild[0]);
  qbt::CloseEnd(fromChild[1]);
  WriteAll(toChild[1], "hallo\r");
  EXPECT_EQ(ReadBytes(fromChild[0], 6), "HALLO\r");
  qbt::CloseEnd(toChild[1]);
  int status = WaitChild(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  qbt::CloseEnd(fromChild[0]);
}

TEST(SerialFossilStdio, AWriteToAClosedStdoutIsALostCarrierNotASignal) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  qbt::CloseEnd(fromChild[0]);  // nobody reads the child's output
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    signal(SIGPIPE, SIG_DFL);
    SerialFossil f(RealTime(), Env({{"QBOTE_COM1", "stdio"}}));
    if (f.Init(0) != 0x1954) _exit(10);
    f.Transmit(0, 'x');
    _exit(f.Status(0) & fossil::kCarrier ? 11 : 0);
  }
  ASSERT_GT(pid, 0);
  qbt::CloseEnd(toChild[0]);
  qbt::CloseEnd(fromChild[1]);
  int status = WaitChild(pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failed and the carrier dropped";
  qbt::CloseEnd(toChild[1]);
}

TEST(SerialFossilKind, EachLineSaysWhatItIs) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  SocketPair sp;
  ASSERT_GE(sp.door, 0);
  // A FIFO opened for reading and writing, as "fd:N" needs.
  qbt::TempDir dir;
  const std::string fifo = dir.path() + "/line";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifoFd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifoFd, 0);
  SerialFossil f(RealTime(), Env({{"QBOTE_COM1", pty.slave},
                                  {"QBOTE_COM2", sp.Setting()},
                                  {"QBOTE_COM3", "fd:" + std::to_string(fifoFd)}}));
  EXPECT_EQ(f.Kind(0), LineKind::Unknown) << "not open yet";
  ASSERT_EQ(f.Init(0), fossil::kInitAnswer);
  ASSERT_EQ(f.Init(1), fossil::kInitAnswer);
  ASSERT_EQ(f.Init(2), fossil::kInitAnswer);
  EXPECT_EQ(f.Kind(0), LineKind::Pty);
  EXPECT_EQ(f.Kind(1), LineKind::Socket);
  EXPECT_EQ(f.Kind(2), LineKind::Pipe);
  EXPECT_EQ(f.Kind(3), LineKind::Unknown);
  EXPECT_EQ(f.Kind(9), LineKind::Unknown);
  qbt::CloseEnd(fifoFd);
}

}  // namespace
}  // namespace qb
