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
  return static_cast<uint8_t>(t.LineNumber);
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
  t.net.Held.push_back(HeldMessage{t.net.LastBlock, t.net.LastSender, t.net.LastMessage});
}

// The sender of the message taken last: its door's start and the node it came from.
[[nodiscard]] SenderId LastFrom(const Task& t) {
  SenderId id;
  id.tag = t.net.LastSender;
  std::copy_n(t.net.LastBlock.begin() + ipx::kEcbImmediate, 6, id.node.begin());
  return id;
}

void DropRefresh(Task& t, uint8_t line) {
  std::erase_if(t.net.Refreshes, [&](const WindowRefresh& r) { return r.line == line; });
}

// Binds the record of `line` to the sender of the message taken last.
void Bind(Task& t, uint8_t line) {
  DropRefresh(t, line);
  Peer& p = t.net.Peers[line];
  p = Peer{};
  p.bound = true;
  p.from = LastFrom(t);
  p.heardMs = t.clock.MonotonicMs();
}

void Unbind(Task& t, uint8_t line) {
  t.net.Peers[line] = Peer{};
  DropRefresh(t, line);
}

// Whether the message taken last comes from the sender that the record of `line` is bound
// to. Never for the own line: the own door's messages do not come back to it, so whatever
// claims that line comes from another door.
[[nodiscard]] bool FromBound(const Task& t, uint8_t line) {
  const Peer& p = t.net.Peers[line];
  return line != OwnLine(t) && p.bound && p.from == LastFrom(t);
}

// A message from the door a participant's record is bound to shows that it is still there.
void NoteHeard(Task& t, const NodeMessage& m) {
  if (m.Valid() && FromBound(t, m.SenderLine()))
    t.net.Peers[m.SenderLine()].heardMs = t.clock.MonotonicMs();
}

// Whether a message claiming `line` may act for it: from the sender its record is bound
// to, or, for a line that is not in the table and not the own one, from any door.
[[nodiscard]] bool MayActFor(const Task& t, uint8_t line) {
  if (line == OwnLine(t)) return false;
  return t.net.Tasks.Find(line) == 0 || FromBound(t, line);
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
  if (const int pos = t.net.Tasks.Find(joined.Line); pos != 0) {
    (void)t.net.Tasks.PutTask(pos, joined);
    Bind(t, joined.Line);
  } else if (!t.net.Tasks.Full()) {
    (void)t.net.Tasks.InsertTask(joined);
    Bind(t, joined.Line);
  }
  RedrawChatScreen(t, ChatChange::Joined);
}

// A leave counts from the sender the line's record is bound to; a leave of a line not in
// the table changes nothing but still redraws. A leave claiming the own line is never the
// own door's.
void HandleLeave(Task& t, const NodeMessage& m) {
  if (!MayActFor(t, m.SenderLine())) return;
  if (const int pos = t.net.Tasks.Find(m.SenderLine()); pos != 0) {
    (void)t.net.Tasks.DeleteTask(pos);  // cannot fail: Find gave the position
    Unbind(t, m.SenderLine());
  }
  RedrawChatScreen(t, ChatChange::Left);
}

// The SysOp of a participant's line, or of a door outside the chat (its line is not in the
// table), ends every task.
void HandleEndAll(Task& t, const NodeMessage& m) {
  if (!MayActFor(t, m.SenderLine())) return;
  t.LocalAbort = true;
  t.DoorState = FlagEnd;
}

void HandleChatKey(Task& t, const NodeMessage& m) {
  if (!FromBound(t, m.SenderLine())) return;
  const int pos = t.net.Tasks.Find(m.SenderLine());
  if (pos == 0) return;
  const std::string key = m.DataTextFrom(1);
  // A peer's key is at most three characters. A lone ESC ends only the task whose own caller
  // or SysOp typed it; the others learn of it by that task's leave message.
  if (key.empty() || key.size() > kLongestChatKey || key == kKeyEsc) return;
  TaskRecord r;
  if (t.net.Tasks.GetTask(pos, r)) return;
  // Answers of a refresh under way may stand before or after this key: the copy is fetched
  // again at the next presence if it still differs.
  DropRefresh(t, m.SenderLine());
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

// Fetches the window of `line` again, without stopping the loop: the 20 requests go to its
// door at once, the answers are taken by HandleMessage.
void StartRefresh(Task& t, uint8_t line) {
  for (const WindowRefresh& r : t.net.Refreshes)
    if (r.line == line) return;
  WindowRefresh r;
  r.line = line;
  r.startMs = t.clock.MonotonicMs();
  t.net.Refreshes.push_back(r);
  NetAddress to;
  to.node = t.net.Peers[line].from.node;
  to.socket = DoorSocket;
  for (uint8_t index = 0; index <= kTaskTextLines; ++index) {
    NodeMessage& request = Begin(t, MsgWindowRequest);
    request.SetData(1, line);
    request.SetData(2, index);
    IpxSendMessage(t, to);
  }
}

constexpr uint32_t kAllAnswers = (1u << (kTaskTextLines + 1)) - 1;

void HandleWindowReply(Task& t, const NodeMessage& m) {
  const uint8_t line = m.SenderLine();
  if (!FromBound(t, line)) return;
  auto it = std::find_if(t.net.Refreshes.begin(), t.net.Refreshes.end(),
                         [&](const WindowRefresh& r) { return r.line == line; });
  if (it == t.net.Refreshes.end()) return;
  const uint8_t index = m.Data(1);
  if (index > kTaskTextLines) return;
  if (index == 0) {
    it->cursorColumn = m.Data(2);
    it->cursorRow = m.Data(3);
  } else {
    it->lines[static_cast<size_t>(index - 1)] = m.DataTextFrom(2);
  }
  it->got |= 1u << index;
  if (it->got != kAllAnswers) return;
  const WindowRefresh done = *it;
  t.net.Refreshes.erase(it);
  const int pos = t.net.Tasks.Find(line);
  TaskRecord r;
  if (pos == 0 || t.net.Tasks.GetTask(pos, r)) return;
  for (int j = 1; j <= kTaskTextLines; ++j)
    r.Text(j) = PeerText(done.lines[static_cast<size_t>(j - 1)], TextWidth(r));
  r.CursorColumn = done.cursorColumn;
  r.CursorRow = done.cursorRow;
  BoundCursor(r);
  (void)t.net.Tasks.PutTask(pos, r);  // cannot fail: the Get at this position succeeded
  RedrawWindowText(t, r);
  PlaceOwnCursor(t);
}

// A participant's presence: a line this task does not know is added as a join adds it (its
// join was lost, or it was silent for too long); a copy of its window whose digest differs
// from the sender's, at the same size, is fetched again.
void HandlePresence(Task& t, const NodeMessage& m) {
  const uint8_t line = m.SenderLine();
  if (line == OwnLine(t)) return;
  int pos = t.net.Tasks.Find(line);
  if (pos == 0) {
    if (t.net.Tasks.Full()) return;
    (void)t.net.Tasks.InsertTask(
        TaskRecord(line, CutTo(Printable(m.DataTextFrom(9)), kTaskNameLength)));
    Bind(t, line);
    RedrawChatScreen(t, ChatChange::Joined);
    pos = t.net.Tasks.Find(line);
  } else if (!FromBound(t, line)) {
    return;
  }
  TaskRecord r;
  if (t.net.Tasks.GetTask(pos, r)) return;
  const uint32_t digest = static_cast<uint32_t>(m.Data(5)) | static_cast<uint32_t>(m.Data(6)) << 8 |
                          static_cast<uint32_t>(m.Data(7)) << 16 |
                          static_cast<uint32_t>(m.Data(8)) << 24;
  // A copy of another size (the tables differ for the moment) cannot equal the sender's.
  if (TextWidth(r) != m.Data(1) || InnerHeight(r) != m.Data(2)) return;
  if (WindowDigest(r) != digest) StartRefresh(t, line);
}

// Removes a participant not heard from for too long, as its leave would.
void RemoveSilent(Task& t, uint8_t line) {
  if (const int pos = t.net.Tasks.Find(line); pos != 0) (void)t.net.Tasks.DeleteTask(pos);
  Unbind(t, line);
  RedrawChatScreen(t, ChatChange::Left);
}

[[nodiscard]] bool SendsPresence(const Task& t) {
  return ChatShown(t) && t.net.Tasks.Find(OwnLine(t)) != 0;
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
      HandleEndAll(t, m);
      break;
    case MsgChatKey:
      HandleChatKey(t, m);
      break;
    case MsgWindowRequest:
      HandleWindowRequest(t, m);
      break;
    case MsgWindowReply:
      HandleWindowReply(t, m);
      break;
    case MsgPresence:
      HandlePresence(t, m);
      break;
    default:  // query replies are taken only by the start-up query; other types never occur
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
      NoteHeard(t, m);
      if (m.Type() == MsgWindowReply && m.SenderLine() == r.Line && FromBound(t, r.Line) &&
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
      } else if (m.Type() == MsgChatKey && FromBound(t, m.SenderLine())) {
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

uint32_t WindowDigest(const TaskRecord& r) {
  uint32_t h = 2166136261u;
  auto add = [&](uint8_t b) {
    h ^= b;
    h *= 16777619u;
  };
  add(r.CursorColumn);
  add(r.CursorRow);
  for (const std::string& line : r.TextLines) {
    add(static_cast<uint8_t>(std::min<size_t>(line.size(), 255)));
    for (char c : line) add(static_cast<uint8_t>(c));
  }
  return h;
}

bool MakePresence(Task& t) {
  const int pos = t.net.Tasks.Find(OwnLine(t));
  TaskRecord own;
  if (pos == 0 || t.net.Tasks.GetTask(pos, own)) return false;
  NodeMessage& m = Begin(t, MsgPresence);
  m.SetData(1, static_cast<uint8_t>(std::clamp(TextWidth(own), 0, 255)));
  m.SetData(2, static_cast<uint8_t>(std::clamp(InnerHeight(own), 0, 255)));
  m.SetData(3, own.CursorColumn);
  m.SetData(4, own.CursorRow);
  const uint32_t digest = WindowDigest(own);
  for (size_t i = 0; i < 4; ++i) m.SetData(5 + i, static_cast<uint8_t>(digest >> (8 * i)));
  m.SetDataText(9, NameText(t.CallerName));
  return true;
}

void NetClockStep(Task& t) {
  const uint64_t now = t.clock.MonotonicMs();
  if (SendsPresence(t) && now - t.net.LastBroadcastMs >= kPresenceIntervalMs && MakePresence(t)) {
    SendToAll(t);
    t.net.LastBroadcastMs = now;  // also when the send failed: the next is due in an interval
  }
  for (int pos = t.net.Tasks.TaskCount(); pos >= 1; --pos) {
    const uint8_t line = t.net.Tasks.LineAt(pos);
    const Peer& p = t.net.Peers[line];
    if (line != OwnLine(t) && p.bound && now - p.heardMs >= kSilenceLimitMs) RemoveSilent(t, line);
  }
  std::erase_if(t.net.Refreshes,
                [&](const WindowRefresh& r) { return now - r.startMs >= kRefreshLimitMs; });
}

uint32_t NetWaitMs(Task& t) {
  const uint64_t now = t.clock.MonotonicMs();
  uint64_t due = UINT64_MAX;
  if (SendsPresence(t)) due = t.net.LastBroadcastMs + kPresenceIntervalMs;
  for (int pos = 1; pos <= t.net.Tasks.TaskCount(); ++pos) {
    const uint8_t line = t.net.Tasks.LineAt(pos);
    const Peer& p = t.net.Peers[line];
    if (line != OwnLine(t) && p.bound) due = std::min(due, p.heardMs + kSilenceLimitMs);
  }
  for (const WindowRefresh& r : t.net.Refreshes) due = std::min(due, r.startMs + kRefreshLimitMs);
  if (due == UINT64_MAX) return UINT32_MAX;
  if (due <= now) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(due - now, UINT32_MAX - 1));
}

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
        const TaskRecord r = RecordFromMessage(m);
        if (!t.net.Tasks.Full() && t.net.Tasks.Find(r.Line) == 0) {
          (void)t.net.Tasks.InsertTask(r);
          if (r.Line != OwnLine(t)) Bind(t, r.Line);
        }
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
  // What the caller typed meanwhile waits in the driver and is applied, in order, by the
  // chat input of the passes that follow, now that the windows are in place.
}

bool HandleMessage(Task& t) {
  if (!t.net.Held.empty()) {
    HeldMessage h = t.net.Held.front();
    t.net.Held.pop_front();
    t.net.LastBlock = h.block;
    t.net.LastSender = h.sender;
    NoteHeard(t, h.message);
    Handle(t, h.message);
    return true;
  }
  if (!IpxPoll(t)) return false;
  const NodeMessage m = t.net.LastMessage;
  if (m.Valid()) {
    NoteHeard(t, m);
    Handle(t, m);
  }
  return true;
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
