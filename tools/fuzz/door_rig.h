// Door tasks of the node-message fuzz targets: several tasks with a task table each, in one
// process on one fake clock, run by a small scheduler (chat_rig.h of the tests in small): one
// pass of every task in turn; a task that waits lets the others run their passes. Each task
// has the driver it is given: on the in-process network, or a real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

namespace qbfuzz {

using namespace qb;

struct Line {
  Line(std::unique_ptr<Ipx> driver, Clock& clock, Dos& dos, const std::string& dir, int16_t line,
       const std::string& name)
      : ipx(std::move(driver)), t(Platform{dos, clock, console, fossil, ipx.get()}) {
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

  // The node of the line's driver (after its start).
  [[nodiscard]] std::array<uint8_t, 6> Node() const {
    std::array<uint8_t, 10> address{};
    ipx->GetAddress(address);
    std::array<uint8_t, 6> node{};
    std::copy_n(address.begin() + 4, 6, node.begin());
    return node;
  }

  FakeConsole console;
  FakeFossil fossil;
  std::unique_ptr<Ipx> ipx;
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

  // A line on the in-process network.
  Line& Add(int16_t line, const std::string& name) {
    return Add(std::make_unique<InProcessIpx>(network), line, name);
  }
  // A line on the driver given.
  Line& Add(std::unique_ptr<Ipx> driver, int16_t line, const std::string& name) {
    lines.push_back(std::make_unique<Line>(std::move(driver), clock, dos, dir_, line, name));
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

  // Lines `a` and `b` under messages from outside: `feed` sends the next one every time the
  // clock moves, also inside a task's waits; mode bit 2 starts it with A's start-up, else
  // once A is in the chat; bit 1 has B join the chat, else only start. Runs while `more`
  // says messages are left and until every reply wait has ended; every table stays in size.
  void RunUnderFeed(Line& a, Line& b, uint8_t mode, const std::function<void()>& feed,
                    const std::function<bool()>& more) {
    const bool early = mode & 4;
    if (early) tick = feed;
    Join(a);
    if (!early) qbfuzz::Check(a.t.DoorState == Chatting, "A is in the chat");
    if (mode & 1)
      Join(b);
    else
      Start(b);
    Run(5);
    tick = feed;
    for (uint32_t ms = 0; ms < 2 * 40 + 10 && more(); ++ms) Run(1);
    Run(ReplyWaitLimit + 10);  // every reply wait ends
    tick = nullptr;
    for (const auto& l : lines) {
      const TaskTable& table = l->t.net.Tasks;
      qbfuzz::Check(table.TaskCount() >= 0 && table.TaskCount() <= kMaxTasks, "table size");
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

}  // namespace qbfuzz
