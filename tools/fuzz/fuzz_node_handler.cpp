// The node-message handler (HandleMessage, run by the main loop's passes) of two door tasks
// with a task table, on an in-process network: task A (line 2) is in the chat, task B
// (line 5) in the chat or on its selection screen, and a raw station on the network sends the
// fuzz input as a sequence of 100-byte messages (a short last one is filled with zeros).
// Input: byte 0 bit 0 "B is in the chat too", bit 1 "send to A's node alone", bit 2 "the
// messages come from A's start-up on" (they then meet its start-up query and window fetch);
// the rest the messages, one every other millisecond.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "door/bbs/ra_files.h"
#include "door/core/main_loop.h"
#include "door/net/net.h"
#include "door/task.h"
#include "fuzz_support.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/inprocess_ipx.h"
#include "platform/fake/memory_dos.h"

namespace {

using namespace qb;

struct Line {
  Line(InProcessNetwork& network, Clock& clock, Dos& dos, const std::string& dir, int16_t line,
       const std::string& name)
      : ipx(network), t(Platform{dos, clock, console, fossil, &ipx}) {
    t.LineNumber = line;
    t.CallerName = name;
    t.terminal.SetMode(TerminalMode::Ansi);
    t.port.SetPortNumber(0);
    (void)t.port.OpenRemote();
    t.palette.Create();
    for (const auto& e : DoorBuiltinPalette())
      (void)t.palette.Append(e);  // a fresh list takes the records
    t.texts.Create();
    for (const auto& e : DoorBuiltinTextTable())
      (void)t.texts.Append(e);  // a fresh list takes the records
    t.config.SetErrorTimeout(30);
    t.config.SetNotifyTimeout(120);
    t.config.SetChatTimeout(300);
    t.NodeFilesPath = dir + "/";
    t.StartDirectory = dir + "/";
    PutText(t.ra.Config().bytes(), ConfigRa::kSysopName, 35, "Sigrid Sysop");
    t.ra.Exit().SetMinutesLeft(60);
    t.log.SetLogPath(dir + "/LINE" + std::to_string(line) + ".LOG");
  }
  bool Running() const { return started && !t.Ended; }

  FakeConsole console;
  FakeFossil fossil;
  InProcessIpx ipx;
  Task t;
  bool started = false;
};

// The scheduler of chat_rig.h in small: one pass of every task in turn; a task that waits
// lets the others run their passes.
class Net {
 public:
  explicit Net(const std::string& dir) : dir_(dir) {
    (void)dos.MakeDirectories(dir);  // a directory of the fuzzer's own
    dos.SetProgramHost(dir + "/QBOTE");
    clock.SetWaitHook([this](uint32_t) { OthersDuringWait(); }, 1);
  }
  ~Net() { clock.SetWaitHook({}); }

  Line& Add(int16_t line, const std::string& name) {
    lines.push_back(std::make_unique<Line>(network, clock, dos, dir_, line, name));
    return *lines.back();
  }
  void Start(Line& l) {
    Line* outer = current_;
    current_ = &l;
    Task& t = l.t;
    t.ra.Online().Create();
    for (const auto& other : lines) {
      if (other.get() == &l) continue;
      OnlineRecord u;
      PutText(u.bytes(), OnlineRecord::kOnlineName, 35, other->t.CallerName);
      u.bytes()[OnlineRecord::kOnlineLine] = static_cast<uint8_t>(other->t.LineNumber);
      (void)t.ra.Online().Insert(u);  // a fresh list takes the records
    }
    qbfuzz::Check(IpxDetect(t), "driver");
    NetAddress own;
    (void)IpxGetAddress(t, own);
    qbfuzz::Check(IpxOpenSocket(t), "socket");
    IpxPostReceives(t);
    l.started = true;
    if (ChooseFirstState(t)) PrepareLoop(t);
    current_ = outer;
  }
  void Join(Line& l) {
    Start(l);
    if (l.t.DoorState == FlagSelectionStart) {
      Step(l);
      l.console.PushChar('\r');
    }
    for (int ms = 0; ms < 2000 && !(l.t.DoorState & FlagChatInput) && l.Running(); ++ms) {
      Round();
      clock.Advance(1);
    }
  }
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      Round();
      clock.Advance(1);
    }
  }

  MemoryDos dos;  // the lines' shared directory: NODE<n>.RA files and logs
  // Called once a millisecond of the clock: every round and every slice of a wait.
  FakeClock clock;
  InProcessNetwork network;
  std::vector<std::unique_ptr<Line>> lines;
  std::function<void()> tick;

 private:
  void Step(Line& l) {
    if (!l.Running()) return;
    Line* outer = current_;
    current_ = &l;
    LoopPass(l.t);
    if (l.t.DoorState == FlagEnd) ExitSequence(l.t);
    current_ = outer;
  }
  void Round() {
    if (tick) tick();
    for (auto& l : lines) Step(*l);
  }
  void OthersDuringWait() {
    if (tick) tick();
    for (auto& l : lines)
      if (l.get() != current_) Step(*l);
  }

  std::string dir_;
  Line* current_ = nullptr;
};

void Send(InProcessIpx& raw, const std::array<uint8_t, 6>& node, const uint8_t* bytes) {
  IpxBlock b;
  std::copy_n(node.begin(), 6, b.header.begin() + ipx::kHdrDestNode);
  b.header[ipx::kHdrDestSocket] = DoorSocket >> 8;
  b.header[ipx::kHdrDestSocket + 1] = DoorSocket & 0xFF;
  b.ecb[ipx::kEcbSocket] = DoorSocket >> 8;
  b.ecb[ipx::kEcbSocket + 1] = DoorSocket & 0xFF;
  std::copy_n(node.begin(), 6, b.ecb.begin() + ipx::kEcbImmediate);
  b.ecb[ipx::kEcbFragmentCount] = 2;
  b.ecb[ipx::kEcbFragment1Size] = ipx::kHeaderSize;
  b.ecb[ipx::kEcbFragment2Size] = NodeMessage::kSize;
  std::copy_n(bytes, NodeMessage::kSize, b.data.begin());
  raw.Send(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 40 * NodeMessage::kSize) return 0;
  const uint8_t mode = data[0];
  Net net("/door");
  Line& a = net.Add(2, "Erika Muster");
  Line& b = net.Add(5, "Otto Normal");
  InProcessIpx raw(net.network);
  uint16_t socket = DoorSocket;
  qbfuzz::Check(raw.OpenSocket(socket, false) == 0, "raw station's socket");
  const std::array<uint8_t, 6> to =
      (mode & 2) ? a.ipx.Node() : std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The raw station sends its next message every other millisecond of the clock, also while
  // a task waits (its start-up query, a window fetch), so that its messages answer those
  // waits too.
  size_t at = 1;
  bool odd = false;
  auto feed = [&] {
    odd = !odd;
    if (odd || at >= size) return;
    std::array<uint8_t, NodeMessage::kSize> m{};
    std::copy_n(data + at, std::min(NodeMessage::kSize, size - at), m.begin());
    at += NodeMessage::kSize;
    Send(raw, to, m.data());
  };
  // Mode bit 2: the messages flow from A's start-up on; otherwise once A (and B) are set.
  const bool early = mode & 4;
  if (early) net.tick = feed;
  net.Join(a);
  if (!early) qbfuzz::Check(a.t.DoorState == Chatting, "A is in the chat");
  if (mode & 1)
    net.Join(b);
  else
    net.Start(b);
  net.Run(5);
  net.tick = feed;
  for (uint32_t ms = 0; ms < 2 * 40 + 10 && at < size; ++ms) net.Run(1);
  net.Run(ReplyWaitLimit + 10);  // every reply wait ends
  net.tick = nullptr;
  for (const auto& l : net.lines) {
    const TaskTable& table = l->t.net.Tasks;
    qbfuzz::Check(table.TaskCount() >= 0 && table.TaskCount() <= kMaxTasks, "table size");
  }
  return 0;
}
