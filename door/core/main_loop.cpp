#include "door/core/main_loop.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/cp437.h"
#include "door/chat/chat.h"
#include "door/core/paths.h"
#include "door/net/net.h"
#include "door/screens/screens.h"
#include "door/screens/text.h"
#include "door/task.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace qb {
namespace {

// Milliseconds of one BIOS tick (65536 / 1193180 s), rounded up.
constexpr uint32_t kTickMs = 55;
// The longest single wait when nothing the loop depends on is due.
constexpr uint32_t kLongestWaitMs = 60000;

[[nodiscard]] bool Has(const Task& t, uint32_t flag) {
  return t.DoorState != FlagEnd && (t.DoorState & flag);
}

[[nodiscard]] bool CallerConnected(Task& t) {
  return t.port.RemoteActive();
}

// Whether the pass's idle check runs (the second counter is then live).
[[nodiscard]] bool IdleCountRuns(const Task& t) {
  return t.DoorState != FlagEnd && (t.DoorState & FlagIdleTimeout) && t.LineNumber > 0;
}

void LocalKeyboard(Task& t) {
  if (!t.console.KeyWaiting()) return;
  t.IdleSeconds = 0;
  std::optional<PcKey> key = t.console.ReadKey();
  if (!key) return;
  ++t.InputEvents;
  if (!key->extended()) {
    if (key->ch == 27) {
      t.LocalAbort = true;
      t.DoorState = FlagEnd;
    } else {
      AppendKeys(t.LocalKeys, std::string(1, static_cast<char>(key->ch)));
    }
    return;
  }
  switch (key->scan) {
    case scan::F1:
    case scan::F2:
    case scan::F3:
    case scan::F4:
    case scan::F5:
    case scan::F6:
    case scan::F7:
      t.StatusPage = static_cast<uint8_t>(key->scan - scan::F1 + 1);
      break;
    case scan::F9:
      t.StatusPage = 9;
      break;
    case scan::Down:
      AppendKeys(t.LocalKeys, "\x1B[B");
      break;
    case scan::Up:
      AppendKeys(t.LocalKeys, "\x1B[A");
      break;
    case scan::AltX:
      SendEndAll(t);
      t.LocalAbort = true;
      t.DoorState = FlagEnd;
      break;
    default:  // F8 and every other extended key
      break;
  }
}

void SerialInput(Task& t) {
  if (!CallerConnected(t)) return;
  // A pass takes at most this many bytes, so a caller sending without pause cannot hold
  // the pass: the rest stays waiting in the driver for the next pass, which then runs at
  // once (IdleWaitMs), and the local keyboard, the network and the clock are served in
  // between.
  constexpr int kCallerBytesPerPass = 255;
  const int port = t.port.PortNumber();
  // Bytes are taken only while CallerKeys has room: the steps take one key a pass, so a
  // paste fills it quickly, and what does not fit waits in the driver (and the line behind
  // it) instead of being lost.
  for (int taken = 0; taken < kCallerBytesPerPass && CallerKeysRoom(t) && t.port.DataWaiting(port);
       ++taken) {
    t.IdleSeconds = 0;
    uint8_t b = t.port.ReceiveChar(port);
    ++t.InputEvents;
    if (b != 0) t.CallerKeys += static_cast<char>(b);
    t.CallerIdleTicks = 0;
    // A failed receive ends the task at the port-error step of this pass; stop
    // here so a driver that keeps reporting data it cannot deliver does not
    // hold the pass.
    if (t.port.LastPortError() != 0) break;
  }
}

void HandleMessages(Task& t) {
  // A participant's task sends at most a key or two a pass; handling every waiting message
  // (up to the bound) keeps each receiver ahead of any one sender, so a paste does not pile
  // up in the socket buffers until they drop datagrams. A message that changes the state or
  // opens the message box ends the run: the steps of the next pass act on it first.
  constexpr int kMessagesPerPass = 32;
  for (int k = 0; k < kMessagesPerPass; ++k) {
    const uint32_t state = t.DoorState;
    const bool box = t.MessageBoxShown;
    if (!HandleMessage(t)) break;
    ++t.InputEvents;
    if (t.DoorState != state || t.MessageBoxShown != box) break;
  }
}

void ClockStep(Task& t) {
  const DosTime now = t.clock.Time();
  if (now.minute != t.LastMinute && t.LineNumber > 0) {
    t.LastMinute = now.minute;
    ExitInfo& x = t.ra.Exit();
    x.SetMinutesUsed(static_cast<uint16_t>(x.MinutesUsed() + 1));
    if (x.MinutesLeft() > 0) x.SetMinutesLeft(static_cast<uint16_t>(x.MinutesLeft() - 1));
    if (t.DoorState & FlagStatusRows) {
      DrawStatusRows(t);
      if (t.DoorState & (FlagChatInput | FlagSelectionKeys)) {
        DrawMinutesField(t);
        if (t.DoorState & FlagChatInput) PlaceOwnCursor(t);
      }
    }
    if (x.MinutesLeft() <= 1) {
      t.log.WriteLog("RA-Zeitlimit überschritten..."_cp, '>');
      t.DoorState = FlagEnd;
    }
  }
  if (now.hundredths != t.LastHundredths) {
    t.LastHundredths = now.hundredths;
    if (t.CallerIdleTicks < 65535) ++t.CallerIdleTicks;
  }
}

[[nodiscard]] bool TerminationRequested(Task& t) {
  return t.platform.signals != nullptr && t.platform.signals->Received();
}

// What a pass may change: the whole loop state and the screen. Two equal snapshots around
// a pass mean the pass did nothing.
struct PassSnapshot {
  LoopState loop;
  uint64_t screenVersion;
  bool operator==(const PassSnapshot&) const = default;
};

[[nodiscard]] PassSnapshot Snapshot(Task& t) {
  return {static_cast<const LoopState&>(t), t.console.Screen().Version()};
}

// Ticks from `ticks` until the time of day's field (picked by `field`) changes;
// at most a day's worth of ticks is searched.
template <typename Field>
[[nodiscard]] uint32_t TicksUntilChange(uint32_t ticks, Field field) {
  const auto current = field(TimeFromTicks(ticks));
  for (uint32_t k = 1; k <= 1200; ++k) {
    if (field(TimeFromTicks((ticks + k) % kTicksPerDay)) != current) return k;
  }
  return 1200;
}

}  // namespace

void SetPaletteColours(Task& t, int element) {
  t.output.SetColours(PaletteBack(t.palette, element), PaletteFore(t.palette, element));
}

void AppendKeys(std::string& buffer, std::string_view keys) {
  buffer += keys;
  if (buffer.size() > kKeyBufferSize) buffer.resize(kKeyBufferSize);
}

bool CallerKeysRoom(const Task& t) {
  return t.CallerKeys.size() < kKeyBufferSize;
}

void ResetIdle(Task& t) {
  t.LastSecond = t.clock.Time().second;
  t.IdleSeconds = 0;
}

bool IdleExpired(Task& t) {
  const uint8_t second = t.clock.Time().second;
  if (second != t.LastSecond) {
    t.LastSecond = second;
    if (t.IdleSeconds < 65535) ++t.IdleSeconds;
    if (t.MessagePollSeconds < 65535) ++t.MessagePollSeconds;
  }
  return t.IdleSeconds >= t.IdleLimit || t.IdleSeconds == 65535;
}

bool ChooseFirstState(Task& t) {
  t.DoorState = FlagEnd;
  if (t.terminal.Mode() == TerminalMode::Plain) {
    t.DoorState = FlagNeedAnsi;
    return true;
  }
  // Standalone, entering the door enters the chat: a running one is joined, else the caller
  // opens it alone and waits for others.
  if (t.Standalone) {
    t.DoorState = FlagJoinChat;
    (void)QueryRunningChat(t);
    if (OwnLineAnswered(t)) {
      RefuseToRun(t);
      return false;
    }
    return true;
  }
  const OnlineList& online = t.ra.Online();
  if (online.Count() <= 0) {
    t.DoorState = FlagNoUser;
    return true;
  }
  if (QueryRunningChat(t)) {
    t.DoorState = FlagJoinChat;
    if (OwnLineAnswered(t)) {
      RefuseToRun(t);
      return false;
    }
    return true;
  }
  t.DoorState = FlagSelectionStart;
  return true;
}

bool OwnLineAnswered(const Task& t) {
  return t.LineNumber >= 0 && t.LineNumber <= 255 && t.net.Tasks.Find(NetworkLine(t)) != 0;
}

void RefuseToRun(Task& t) {
  t.log.WriteLog("Task ist schon aktiv...", '!');
  CellScreen& s = t.console.Screen();
  s.Clear();
  s.SetColours(12, static_cast<uint8_t>((s.TextAttr() >> 4) & 0x07));
  s.Write("\r\n\r\nDer Task (Line: " + NumberText(static_cast<uint16_t>(t.LineNumber)) +
          ") ist schon aktiv...\r\n");
  s.Write("Ausführung nicht möglich !\r\n"_cp);
  EndProgram(t);
}

void PrepareLoop(Task& t) {
  const DosTime now = t.clock.Time();
  t.LastMinute = now.minute;
  t.LastHundredths = now.hundredths;
  t.LocalKeys.clear();
  t.CallerKeys.clear();
  t.ShownStatusPage = t.StatusPage;
}

void LoopPass(Task& t) {
  ++t.Passes;
  RejoinAfterReconnect(t);
  if (Has(t, FlagNeedAnsi)) {
    t.log.WriteLog("User hat kein ANSI/AVATAR...", '>');
    ShowNotice(t, t.ScreenFileDirectory, "NEEDANSI.ASC");
  }
  if (Has(t, FlagNoUser)) {
    t.log.WriteLog("Keine weiteren User online...", '>');
    ShowNotice(t, t.ScreenFileDirectory, "NOUSER.ASC");
  }
  if (Has(t, FlagAnyKeyEnds)) {
    if (!t.CallerKeys.empty() || !t.LocalKeys.empty()) t.DoorState = FlagEnd;
  }
  if (Has(t, FlagSelectionStart)) {
    DrawSelectionScreen(t);
    BuildNotifyList(t);
    DrawNotifyList(t);
    HighlightEntry(t);
    if (CallerConnected(t)) t.port.PurgeInput(t.port.PortNumber());
    t.DoorState = Selecting;
    ResetIdle(t);
    t.IdleLimit = static_cast<uint16_t>(t.config.NotifyTimeout());
  }
  if (Has(t, FlagSelectionKeys)) SelectionKeys(t);
  if (Has(t, FlagSendPages)) SendPageRequests(t);
  if (Has(t, FlagJoinChat)) {
    const bool full = t.net.Tasks.Full();
    OpenChatScreen(t);
    if (!full) {
      SendJoin(t);
      if (t.net.Tasks.TaskCount() > 1) {
        FetchWindows(t);
        DrawWindowTexts(t);
      }
      PlaceOwnCursor(t);
    }
  }
  if (Has(t, FlagChatInput) && !t.MessageBoxShown) ChatInputStep(t);
  if (Has(t, FlagNodeMessages)) NodeMessages(t);
  if (Has(t, FlagStatusRows) && t.ShownStatusPage != t.StatusPage) {
    t.ShownStatusPage = t.StatusPage;
    DrawStatusRows(t);
  }
  if (Has(t, FlagIdleTimeout) && t.LineNumber > 0 && IdleExpired(t)) {
    t.log.WriteLog("TIMEOUT", '>');
    t.DoorState = FlagEnd;
  }
  LocalKeyboard(t);
  SerialInput(t);
  HandleMessages(t);
  NetClockStep(t);
  ClockStep(t);
  // A hang-up or termination signal ends the task as a lost carrier does. After SIGHUP the
  // caller's line is gone: the driver drops its carrier, so the exit sequence sends nothing
  // more on it.
  const bool terminated = TerminationRequested(t);
  if (terminated && t.platform.signals->Signal() == SIGHUP) t.fossil.DropCarrier();
  const bool connected = CallerConnected(t) && t.port.PortNumber() >= 0;
  if ((connected && !t.port.CarrierPresent(t.port.PortNumber())) || terminated) {
    t.log.WriteLog("CARRIER LOST", '!');
    t.DoorState = FlagEnd;
  }
  if (connected && t.port.LastPortError() != 0 && t.DoorState != FlagEnd) {
    t.log.WriteLog("Fehler beim Zugriff auf serielle Schnittstelle...", '!');
    t.DoorState = FlagEnd;
  }
}

uint32_t IdleWaitMs(Task& t) {
  if (t.DoorState == FlagEnd) return 0;
  if (t.console.KeyWaiting()) return 0;
  // Bytes waiting for a full CallerKeys are no work for the next pass; the step that takes
  // a key out changes the pass snapshot, which runs the next pass at once.
  if (CallerConnected(t) && CallerKeysRoom(t) && t.port.DataWaiting(t.port.PortNumber())) return 0;
  if (!t.net.Held.empty()) return 0;  // messages kept during a reply wait

  const uint32_t ticks = t.clock.Ticks();
  const uint64_t nowMs = t.clock.MonotonicMs();
  const DosTime now = TimeFromTicks(ticks);
  // A change the pass has not seen yet: run the next pass at once.
  if (now.hundredths != t.LastHundredths) return 0;
  if (t.LineNumber > 0 && now.minute != t.LastMinute) return 0;
  if (IdleCountRuns(t) && now.second != t.LastSecond) return 0;

  if (ticks != t.WaitTick) {
    t.WaitTick = ticks;
    t.WaitTickSeenMs = nowMs;
  }
  const uint64_t sinceTick = nowMs - t.WaitTickSeenMs;
  const uint32_t toNextTick = sinceTick >= kTickMs ? 1 : static_cast<uint32_t>(kTickMs - sinceTick);
  auto untilTicks = [&](uint32_t k) -> uint32_t {
    // k ticks ahead: the rest of this tick plus k - 1 whole ticks (65536 /
    // 1193.18 ms each).
    return toNextTick + static_cast<uint32_t>((uint64_t{k - 1} * 65536000 + 1193179) / 1193180);
  };

  uint32_t wait = kLongestWaitMs;
  if (t.CallerIdleTicks < 65535 && !t.CallerKeys.empty()) {
    // Only the caller-key decoder reads the tick count, and only for bytes waiting in
    // CallerKeys (a lone ESC or the start of a sequence); any new byte sets it to 0. With
    // nothing waiting, the ticks it misses while the loop sleeps can never be looked at.
    wait = toNextTick;  // every change of the hundredths is counted
  } else {
    if (IdleCountRuns(t))
      wait =
          std::min(wait, untilTicks(TicksUntilChange(ticks, [](DosTime d) { return d.second; })));
    if (t.LineNumber > 0)
      wait =
          std::min(wait, untilTicks(TicksUntilChange(ticks, [](DosTime d) { return d.minute; })));
  }
  // The presence a quiet participant sends and the silence after which a peer is removed.
  wait = std::min(wait, std::max<uint32_t>(NetWaitMs(t), 1));
  const uint32_t pending = t.console.PendingMs();
  if (pending > 0) wait = std::min(wait, pending);
  return std::max<uint32_t>(wait, 1);
}

void LoopStep(Task& t) {
  const PassSnapshot before = Snapshot(t);
  LoopPass(t);
  if (t.DoorState == FlagEnd) return;
  if (!(Snapshot(t) == before)) return;
  const uint32_t ms = IdleWaitMs(t);
  if (ms == 0) return;
  std::vector<int> fds;
  fds.push_back(t.console.InputFd());
  // The caller's line wakes the loop only when its bytes can be taken; otherwise it would
  // stay readable and the wait would return at once, again and again.
  if (CallerConnected(t) && CallerKeysRoom(t)) fds.push_back(t.port.InputFd());
  fds.push_back(NetInputFd(t));
  if (t.platform.signals) fds.push_back(t.platform.signals->Fd());
  t.console.Present();
  ++t.Waits;
  t.clock.WaitReadable(fds, ms);
}

void RunMainLoop(Task& t) {
  while (t.DoorState != FlagEnd) LoopStep(t);
}

void ExitSequence(Task& t) {
  if (t.LineNumber > 0 && !t.Standalone) {
    t.ra.Exit().SetStatusPage(t.StatusPage);
    // A record that cannot be written back is not reported: the door ends all the same (the
    // status word says what happened).
    (void)t.ra.WriteExitInfo(Cut79(t.StartDirectory + "EXITINFO.BBS"));
  }
  SendLeave(t);
  SetPaletteColours(t, 3);
  t.output.ClearScreen();
  if (t.LocalAbort) {
    SetPaletteColours(t, 12);
    t.output.TypeText(t.texts.EntryTextOf(9) + "\r\n");
    t.log.WriteLog("Lokaler Abbruch durch SysOp...", '>');
  }
  SetPaletteColours(t, 3);
  t.output.WriteText("Back to BBS...\r\n");
  EndProgram(t);
}

void EndProgram(Task& t) {
  IpxCancelReceives(t);
  if (!t.log.LogPath.empty()) t.log.WriteLog("DOWN\r\n", '>');
  t.log.CloseLog();
  t.console.Present();
  t.Ended = true;
}

}  // namespace qb
