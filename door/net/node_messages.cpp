// The messages between tasks: the start-up query, joining and leaving, the SysOp's end of
// all tasks, chat keys and the window fetch of a joining task.
#include <algorithm>

#include "door/chat/chat.h"
#include "door/core/main_loop.h"
#include "door/net/net.h"
#include "door/screens/keys.h"
#include "door/screens/screens.h"
#include "door/screens/text.h"
#include "door/task.h"

namespace qb {
namespace {

[[nodiscard]] uint8_t OwnLine(const Task& t) {
  return NetworkLine(t);
}

// Starts the outgoing message: signature, version, line, type; all data bytes 0.
NodeMessage& Begin(Task& t, uint16_t type) {
  t.net.Outgoing = NodeMessage::Make(OwnLine(t), type);
  return t.net.Outgoing;
}

void SendToAll(Task& t) {
  IpxSendMessage(t, AllTasks());
}

// To the task whose message was taken last: network 0, the node it came from, DoorSocket.
void SendToSender(Task& t) {
  NetAddress to;
  std::copy_n(t.net.LastBlock.begin() + ipx::kEcbImmediate, 6, to.node.begin());
  to.socket = DoorSocket;
  IpxSendMessage(t, to);
}

[[nodiscard]] std::string NameText(const std::string& name) {
  return CutTo(name, kTaskNameLength);
}

// Text from a peer that may reach a window: no control bytes, at most `width` characters.
[[nodiscard]] std::string PeerText(std::string_view text, int width) {
  return CutTo(Printable(text), static_cast<size_t>(std::max(width, 0)));
}

// Brings a fetched window's cursor into its window: row 1 to the inner height, column 1 to
// one behind the cursor row's text.
void BoundCursor(TaskRecord& r) {
  const int h = std::clamp(InnerHeight(r), 1, kTaskTextLines);
  r.CursorRow = static_cast<uint8_t>(std::clamp<int>(r.CursorRow, 1, h));
  const int len = static_cast<int>(r.Text(r.CursorRow).size());
  r.CursorColumn = static_cast<uint8_t>(std::clamp<int>(r.CursorColumn, 1, len + 1));
}

// Messages that change the table, and requests other tasks wait for, are kept during a
// reply wait and handled after it: a task that starts or joins while this one fetches still
// gets its answers (the waits are far longer than a fetch). Replies meant for other waits
// are dropped; chat keys are decided where they are taken.
[[nodiscard]] bool KeptDuringWait(uint16_t type) {
  return type == MsgJoin || type == MsgLeave || type == MsgEndAll || type == MsgQuery ||
         type == MsgWindowRequest;
}

void Hold(Task& t) {
  t.net.Held.push_back(HeldMessage{t.net.LastBlock, t.net.LastMessage});
}

// One wait of the reply waits: at most a millisecond, ended early by a message arriving.
void WaitForReply(Task& t) {
  const int fd = NetInputFd(t);
  t.clock.WaitReadable(std::span<const int>(&fd, 1), 1);
}

// A join from a line that is in the table already comes from a new task on that line: a
// line runs one task at a time, so the old one ended without its leave message (killed, or
// its network gone). Its record starts anew, as the joiner's own window does; keeping the
// old one would show the old task's text and cursor in the new task's window.
void HandleJoin(Task& t, const NodeMessage& m) {
  if (m.SenderLine() == OwnLine(t)) return;
  const TaskRecord joined = RecordFromMessage(m);
  if (const int pos = t.net.Tasks.Find(joined.Line); pos != 0)
    (void)t.net.Tasks.PutTask(pos, joined);
  else if (!t.net.Tasks.Full())
    (void)t.net.Tasks.InsertTask(joined);
  RedrawChatScreen(t, ChatChange::Joined);
}

void HandleLeave(Task& t, const NodeMessage& m) {
  if (const int pos = t.net.Tasks.Find(m.SenderLine()); pos != 0)
    (void)t.net.Tasks.DeleteTask(pos);  // cannot fail: Find gave the position
  RedrawChatScreen(t, ChatChange::Left);
}

void HandleChatKey(Task& t, const NodeMessage& m) {
  if (m.SenderLine() == OwnLine(t)) return;
  const int pos = t.net.Tasks.Find(m.SenderLine());
  if (pos == 0) return;
  const std::string key = m.DataTextFrom(1);
  // A peer's key is at most three characters. A lone ESC ends only the task whose own caller
  // or SysOp typed it; the others learn of it by that task's leave message.
  if (key.empty() || key.size() > kLongestChatKey || key == kKeyEsc) return;
  TaskRecord r;
  if (t.net.Tasks.GetTask(pos, r)) return;
  const bool draw = ChatShown(t) && !t.MessageBoxShown;
  if (draw) PlaceCursor(t, r);
  ApplyChatText(t, r, key);
  (void)t.net.Tasks.PutTask(pos, r);  // cannot fail: the Get at this position succeeded
  if (draw) PlaceOwnCursor(t);
}

void HandleWindowRequest(Task& t, const NodeMessage& m) {
  if (m.SenderLine() == OwnLine(t) || m.Data(1) != OwnLine(t)) return;
  const int pos = t.net.Tasks.Find(OwnLine(t));
  TaskRecord own;
  if (pos == 0 || t.net.Tasks.GetTask(pos, own)) return;
  const uint8_t index = m.Data(2);
  if (index > kTaskTextLines) return;
  NodeMessage& reply = Begin(t, MsgWindowReply);
  if (index == 0) {
    reply.SetData(2, own.CursorColumn);
    reply.SetData(3, own.CursorRow);
  } else {
    reply.SetData(1, index);
    reply.SetDataText(2, CutTo(own.Text(index), static_cast<size_t>(std::max(TextWidth(own), 0))));
  }
  SendToSender(t);
}

void Handle(Task& t, const NodeMessage& m) {
  switch (m.Type()) {
    case MsgQuery:
      if (ChatShown(t)) {
        Begin(t, MsgQueryReply).SetDataText(1, NameText(t.CallerName));
        SendToSender(t);
      }
      break;
    case MsgJoin:
      HandleJoin(t, m);
      break;
    case MsgLeave:
      HandleLeave(t, m);
      break;
    case MsgEndAll:
      t.LocalAbort = true;
      t.DoorState = FlagEnd;
      break;
    case MsgChatKey:
      HandleChatKey(t, m);
      break;
    case MsgWindowRequest:
      HandleWindowRequest(t, m);
      break;
    default:  // replies are taken only by the waits; other types never occur
      break;
  }
}

// How often a window whose keys arrive during its fetch is fetched (a caller who keeps
// typing through every attempt leaves the last one standing).
constexpr int kFetchAttempts = 4;

// Sends one window request and waits for its answer; true when it came. `typed` is set when
// a key of the window being fetched arrived meanwhile.
[[nodiscard]] bool FetchOne(Task& t, TaskRecord& r, uint8_t index, uint8_t doneBefore,
                            bool& typed) {
  NodeMessage& request = Begin(t, MsgWindowRequest);
  request.SetData(1, r.Line);
  request.SetData(2, index);
  SendToAll(t);
  const uint64_t start = t.clock.MonotonicMs();
  for (;;) {
    if (IpxPoll(t)) {
      const NodeMessage& m = t.net.LastMessage;
      if (!m.Valid()) continue;
      if (m.Type() == MsgWindowReply && m.SenderLine() != OwnLine(t) && m.SenderLine() == r.Line &&
          m.Data(1) == index) {
        if (index == 0) {
          r.CursorColumn = m.Data(2);
          r.CursorRow = m.Data(3);
        } else {
          r.Text(index) = PeerText(m.DataTextFrom(2), TextWidth(r));
        }
        return true;
      }
      if (KeptDuringWait(m.Type())) {
        Hold(t);
      } else if (m.Type() == MsgChatKey && m.SenderLine() != OwnLine(t)) {
        // A key of a window fetched already is applied after the fetch; a window still to
        // be fetched (or being fetched) shows the key in its answers.
        const int pos = t.net.Tasks.Find(m.SenderLine());
        if (pos != 0 && m.SenderLine() < doneBefore) Hold(t);
        if (m.SenderLine() == r.Line) typed = true;
      }
      continue;
    }
    if (t.clock.MonotonicMs() - start >= ReplyWaitLimit) return false;
    WaitForReply(t);
  }
}

}  // namespace

TaskRecord RecordFromMessage(const NodeMessage& m) {
  return TaskRecord(m.SenderLine(), CutTo(Printable(m.NonZeroData()), kTaskNameLength));
}

bool QueryRunningChat(Task& t) {
  Begin(t, MsgQuery);
  SendToAll(t);
  bool answered = false;
  uint64_t last = t.clock.MonotonicMs();
  for (;;) {
    if (IpxPoll(t)) {
      const NodeMessage& m = t.net.LastMessage;
      if (!m.Valid()) continue;
      if (m.Type() == MsgQueryReply) {
        if (!t.net.Tasks.Full()) (void)t.net.Tasks.InsertTask(RecordFromMessage(m));
        answered = true;
        last = t.clock.MonotonicMs();
      } else if (KeptDuringWait(m.Type())) {
        Hold(t);
      }
      continue;
    }
    if (t.clock.MonotonicMs() - last >= ReplyWaitLimit) break;
    WaitForReply(t);
  }
  return answered;
}

void SendJoin(Task& t) {
  Begin(t, MsgJoin).SetDataText(1, NameText(t.CallerName));
  SendToAll(t);
}

void SendLeave(Task& t) {
  Begin(t, MsgLeave);
  SendToAll(t);
}

void SendEndAll(Task& t) {
  Begin(t, MsgEndAll);
  SendToAll(t);
}

void FetchWindows(Task& t) {
  bool complete = true;
  for (int pos = 1; complete && pos <= t.net.Tasks.TaskCount(); ++pos) {
    TaskRecord r;
    if (t.net.Tasks.GetTask(pos, r) || r.Line == OwnLine(t)) continue;
    // A key of this window that arrives during its fetch may change rows fetched already
    // (a line break scrolls them all): the fetch is then made again, so the copy is the
    // window as it stood at one moment. Its later keys arrive after the last answer.
    for (int attempt = 1; complete; ++attempt) {
      bool typed = false;
      for (uint8_t index = 0; index <= kTaskTextLines; ++index) {
        // Keys of lines below this one (fetched already, in table order) are held.
        if (!FetchOne(t, r, index, r.Line, typed)) {
          complete = false;
          break;
        }
      }
      if (!typed || attempt == kFetchAttempts) break;
    }
    BoundCursor(r);
    // Cannot fail: the Get at this position succeeded and the fetch holds back every message
    // that changes the table.
    (void)t.net.Tasks.PutTask(pos, r);
  }
  if (t.port.RemoteActive()) t.port.PurgeInput(t.port.PortNumber());
}

bool HandleMessage(Task& t) {
  if (!t.net.Held.empty()) {
    HeldMessage h = t.net.Held.front();
    t.net.Held.pop_front();
    t.net.LastBlock = h.block;
    Handle(t, h.message);
    return true;
  }
  if (!IpxPoll(t)) return false;
  const NodeMessage m = t.net.LastMessage;
  if (m.Valid()) Handle(t, m);
  return true;
}

void RejoinAfterReconnect(Task& t) {
  const uint64_t reconnects = NetReconnects(t);
  if (reconnects == t.net.SeenReconnects || t.MessageBoxShown) return;
  // Only settled states: the one-pass states (selection start, pages, joining) run first.
  if (t.DoorState != Chatting && t.DoorState != Selecting && t.DoorState != NoticeWaiting) return;
  t.net.SeenReconnects = reconnects;
  const bool chatting = t.DoorState == Chatting;
  t.net.Tasks.Clear();
  (void)QueryRunningChat(t);
  // A record of the own network line can only be this task's own, or another door's that
  // took the line meanwhile; the join makes the own one.
  if (const int pos = t.net.Tasks.Find(OwnLine(t)); pos != 0) (void)t.net.Tasks.DeleteTask(pos);
  if (chatting) t.DoorState = FlagJoinChat;
}

void ChatInputStep(Task& t) {
  const int pos = t.net.Tasks.Find(OwnLine(t));
  if (pos == 0) return;
  // Sending or applying the local key changes nothing the caller's decoder reads, so both
  // keys are taken first: a pass without a key does not copy the own record out and back.
  const std::string local = NextLocalKey(t);
  const std::string caller = NextCallerKey(t);
  if (local.empty() && caller.empty()) return;
  TaskRecord own;
  if (t.net.Tasks.GetTask(pos, own)) return;  // never: Find gave the position
  // A key is sent before it is applied, so a lone ESC from the caller reaches the other
  // tasks before this one ends.
  auto step = [&](const std::string& key) {
    if (key.empty()) return;
    if (key.size() <= kLongestChatKey) {
      Begin(t, MsgChatKey).SetDataText(1, key);
      SendToAll(t);
    }
    ApplyChatText(t, own, key);
  };
  step(local);
  step(caller);
  (void)t.net.Tasks.PutTask(pos, own);  // cannot fail: the Get at this position succeeded
}

}  // namespace qb
