/*
 * Builds door tasks on a shared clock and network and drives them cooperatively on one thread. Add
 * creates a line, Start brings its task up to the first pass, and Round, Run and Join then advance
 * it through Step. Start and Step keep current_ on the task at work, so the wait hook can step the
 * others without re-entering it.
 */
#include "chat_rig.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "door/chat/chat.h"
#include "door/core/door.h"

namespace qbt {

using namespace qb;

ChatLine::ChatLine(ChatNet& net, int16_t line, const std::string& name, bool remote)
    : dos(net.dir.File("qbote")),
      ipx(net.network),
      t(Platform{dos, net.clock, console, fossil, &ipx}) {
  t.LineNumber = line;
  t.CallerName = name;
  t.terminal.SetMode(TerminalMode::Ansi);
  if (remote && line > 0) {
    t.port.SetPortNumber(0);
    EXPECT_FALSE(t.port.OpenRemote());
  }
  t.palette.Create();
  for (const auto& e : DoorBuiltinPalette()) EXPECT_FALSE(t.palette.Append(e));
  t.texts.Create();
  for (const auto& e : DoorBuiltinTextTable()) EXPECT_FALSE(t.texts.Append(e));
  t.config.SetErrorTimeout(30);
  t.config.SetNotifyTimeout(120);
  t.config.SetChatTimeout(300);
  t.NodeFilesPath = net.dir.path() + "/";
  t.StartDirectory = net.dir.path() + "/";
  PutText(t.ra.Config().bytes(), ConfigRa::kSysopName, 35, "Sigrid Sysop");
  t.ra.Exit().SetMinutesLeft(60);
  t.log.SetLogPath(net.dir.path() + "/LINE" + std::to_string(line) + ".LOG");
}

ChatNet::ChatNet() {
  clock.SetWaitHook([this](uint32_t) { OthersDuringWait(); }, 1);
}

ChatNet::~ChatNet() {
  // The hook captures this, and lines is destroyed before clock, so a wait during teardown must
  // not reach it.
  clock.SetWaitHook({});
}

ChatLine& ChatNet::Add(int16_t line, const std::string& name, bool remote) {
  // Held by pointer, so references returned earlier survive growth of the vector.
  lines.push_back(std::make_unique<ChatLine>(*this, line, name, remote));
  return *lines.back();
}

void ChatNet::Start(ChatLine& l, bool standalone) {
  Task& t = l.t;
  ChatLine* outer = current_;
  current_ = &l;
  t.Standalone = standalone;
  if (!standalone) t.ra.Online().Create();
  // Lists just the lines added so far, so add every line before starting the first.
  for (const auto& other : lines) {
    if (other.get() == &l || standalone) continue;
    OnlineRecord u;
    PutText(u.bytes(), OnlineRecord::kOnlineName, 35, other->t.CallerName);
    u.bytes()[OnlineRecord::kOnlineLine] = static_cast<uint8_t>(other->t.LineNumber);
    EXPECT_FALSE(t.ra.Online().Insert(u));
  }
  if (!IpxDetect(t)) ADD_FAILURE() << "no driver";
  NetAddress own;
  if (!IpxGetAddress(t, own)) ADD_FAILURE() << "address";
  if (!IpxOpenSocket(t)) ADD_FAILURE() << "socket";
  IpxPostReceives(t);
  l.started = true;
  // The hook skips l during waits in here, although it already counts as running.
  if (ChooseFirstState(t)) PrepareLoop(t);
  current_ = outer;
}

void ChatNet::Join(ChatLine& l) {
  Start(l);
  // Selection screen: Enter on START pages every marked user, then the chat is entered.
  if (l.t.DoorState == FlagSelectionStart) {
    Step(l);
    l.console.PushChar('\r');
  }
  // The result is dropped: a timeout or an ended task also returns, so callers check DoorState.
  RunUntil([&] { return (l.t.DoorState & FlagChatInput) || !l.Running(); }, 2000);
}

void ChatNet::Step(ChatLine& l) {
  if (!l.Running()) return;
  ChatLine* outer = current_;
  current_ = &l;
  LoopPass(l.t);
  // Runs while current_ is still l, so waits during the exit step the other tasks.
  if (l.t.DoorState == FlagEnd) ExitSequence(l.t);
  current_ = outer;
}

void ChatNet::Round() {
  for (auto& l : lines) Step(*l);
}

void ChatNet::Run(uint32_t ms) {
  // Counts rounds, whereas RunUntil compares clock readings.
  for (uint32_t i = 0; i < ms; ++i) {
    Round();
    clock.Advance(1);
  }
}

void ChatNet::OthersDuringWait() {
  // With current_ null, onWait is skipped and every line gets a pass.
  if (onWait && current_ != nullptr) onWait(*current_);
  for (auto& l : lines)
    if (l.get() != current_) Step(*l);
}

}  // namespace qbt
