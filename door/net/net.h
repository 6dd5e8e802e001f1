// The node network as the door drives it: the IPX transport over the platform's driver
// (blocks, polling, sends), the node messages between tasks and the table of chat
// participants.
//
// Transport: one send block for every send and three receive blocks that stay posted; the
// loop polls them (IpxPoll), taking the lowest-numbered completed block first and posting it
// again at once. IpxStatus follows every driver operation (1 success, 2 failure, 4 socket
// table full, 10 socket already open or block not in use, 16 no route, 32 cannot cancel).
//
// Messages: a starting task asks whether a chat runs (QueryRunningChat); a task entering the
// chat announces itself (SendJoin) and fetches the other windows (FetchWindows); every key
// of the chat is broadcast (ChatInputStep) and applied by every task to the sender's window;
// HandleMessage serves one received message; a pass calls it for each waiting message, up to
// a bound. A participant's record is bound to the door start that joined it (Peer), which
// alone speaks for its line. Participants that are quiet send their presence (NetClockStep);
// one not heard from for kSilenceLimitMs is removed, and a copy of a window whose digest
// differs from its owner's is fetched again without stopping the loop (WindowRefresh).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "door/net/node_message.h"
#include "door/net/task_table.h"
#include "platform/ipx.h"

namespace qb {

struct Task;

// The address of a station's socket: network and node in wire order, socket as a number.
struct NetAddress {
  std::array<uint8_t, 4> network{};
  std::array<uint8_t, 6> node{};
  uint16_t socket = 0;
  bool operator==(const NetAddress&) const = default;
};

// The socket every task uses.
constexpr uint16_t DoorSocket = 0x6FA0;

// Milliseconds a reply wait (start-up query, window fetch) lasts after the last answer.
constexpr uint32_t ReplyWaitLimit = 250;

// A task in the chat that has broadcast nothing for this long sends MsgPresence.
constexpr uint32_t kPresenceIntervalMs = 5000;
// A participant heard from for this long (no message from the door its record is bound to)
// is removed on every task as if it had left.
constexpr uint32_t kSilenceLimitMs = 15000;
// A window fetched again after a presence showed a different copy gets this long for its 20
// answers; a refresh that does not complete is dropped (the next presence starts another).
constexpr uint32_t kRefreshLimitMs = 1000;

// IpxStatus values.
constexpr int16_t kIpxOk = 1;
constexpr int16_t kIpxFailure = 2;
constexpr int16_t kIpxSocketTableFull = 4;
constexpr int16_t kIpxAlreadyOpen = 10;  // also: block not in use (cancel)
constexpr int16_t kIpxNoRoute = 16;
constexpr int16_t kIpxCannotCancel = 32;

// The 8 bytes the driver names a received datagram's sender by: the same for every datagram
// of one start of the sending door, never those of another start.
using SenderTag = std::array<uint8_t, 8>;

// Who sent a received message: the sending door's start and the node it came from.
struct SenderId {
  SenderTag tag{};
  std::array<uint8_t, 6> node{};
  bool operator==(const SenderId&) const = default;
};

// A message taken during a reply wait and handled after it, with the block it came in.
struct HeldMessage {
  std::array<uint8_t, ipx::kEcbSize> block{};
  SenderTag sender{};
  NodeMessage message;
};

// What a task knows of another line's participant beside its window record. A record made
// from a join or a query reply is bound to the sender of that message: keys, leaves,
// end-alls and window replies claiming the line count only from that sender. A join of the
// line from another sender (the line's door started anew) binds the record afresh.
struct Peer {
  bool bound = false;
  SenderId from;
  uint64_t heardMs = 0;  // the clock's MonotonicMs when a message from `from` came last
};

// A participant's window fetched again while the chat runs (its presence showed that this
// task's copy differs): the answers are collected here and replace the copy once all 20
// have come.
struct WindowRefresh {
  uint8_t line = 0;
  uint64_t startMs = 0;
  uint32_t got = 0;  // bit i: the answer for index i has come
  uint8_t cursorColumn = 1, cursorRow = 1;
  std::array<std::string, kTaskTextLines> lines;
};

// The network's part of the task object.
struct NetState {
  TaskTable Tasks;
  NetAddress OwnAddress;
  int16_t IpxStatus = kIpxOk;
  bool DriverFound = false;  // the driver's entry point is known
  bool SocketOpen = false;
  bool ReceivesPosted = false;

  // The one send set and the three receive sets; the driver holds a posted block by
  // reference, so these never move (the task object is neither copied nor moved).
  IpxBlock SendBlock;
  NodeMessage Outgoing;
  std::array<IpxBlock, 3> ReceiveBlocks;
  // Copies of the block and buffer taken by the last successful poll.
  std::array<uint8_t, ipx::kEcbSize> LastBlock{};
  SenderTag LastSender{};
  NodeMessage LastMessage;
  // By line: the sender each record of another line is bound to (unbound for lines not in
  // the table and for the own line).
  std::array<Peer, 256> Peers{};
  // Windows being fetched again, at most one per line.
  std::vector<WindowRefresh> Refreshes;
  // The clock's MonotonicMs at the last message sent to all tasks.
  uint64_t LastBroadcastMs = 0;

  // Join, leave, end-all and chat-key messages taken during a reply wait, in arrival order;
  // HandleMessage serves them before it polls again.
  std::deque<HeldMessage> Held;
  // Counters for tests and diagnostics.
  uint64_t Sent = 0;
  uint64_t Received = 0;
  uint64_t FailedBlocks = 0;  // receive blocks completed with an error, posted again
};

// ---- Transport ----

// The destination "all tasks": network 0, node FF FF FF FF FF FF, DoorSocket.
[[nodiscard]] NetAddress AllTasks();

// The driver check; true: a driver is present.
[[nodiscard]] bool IpxDetect(Task& t);
// Why the driver check failed, one line naming a setting or file (empty: nothing to add).
[[nodiscard]] std::string IpxProblem(const Task& t);
// Network and node of this station (socket 0); true: success.
[[nodiscard]] bool IpxGetAddress(Task& t, NetAddress& out);
// "NNNNNNNN.NNNNNNNNNNNN": network and node bytes as upper-case hexadecimal digits.
[[nodiscard]] std::string IpxAddressText(const NetAddress& a);
// Opens DoorSocket (short-lived); true: success.
[[nodiscard]] bool IpxOpenSocket(Task& t);
// The node to hand a datagram for `destination` to; true: success (`immediate` is written
// only then).
[[nodiscard]] bool IpxGetLocalTarget(Task& t, const NetAddress& destination,
                                     std::array<uint8_t, 6>& immediate);
// Fills a header and ECB for sending `data` to `destination` / for receiving into `block`.
void IpxPrepareSend(Task& t, uint16_t socket, const NetAddress& destination, IpxBlock& block);
void IpxPrepareListen(uint16_t socket, IpxBlock& block);
// Sends the outgoing message (Outgoing) to `destination`.
void IpxSendMessage(Task& t, const NetAddress& destination);
// Posts receive blocks 0, 1 and 2.
void IpxPostReceives(Task& t);
// Takes at most one received message into LastBlock/LastSender/LastMessage; true when one was
// taken.
// A block completed with an error code is posted again without being delivered.
[[nodiscard]] bool IpxPoll(Task& t);
// Cancels the receive blocks and closes the socket.
void IpxCancelReceives(Task& t);
// A descriptor that becomes readable when a message may be waiting; -1 for none.
[[nodiscard]] int NetInputFd(Task& t);

// ---- Node messages ----

// Broadcasts MsgQuery and collects the answers into the task table for ReplyWaitLimit ms
// after the last one; true when at least one task answered.
[[nodiscard]] bool QueryRunningChat(Task& t);
void SendJoin(Task& t);
void SendLeave(Task& t);
void SendEndAll(Task& t);
// Fetches cursor and text lines of every other participant's window, index by index. The
// caller's input is left waiting in the driver: keys typed meanwhile are applied afterwards.
void FetchWindows(Task& t);
// Handles at most one received (or held) message; true when one was taken.
[[nodiscard]] bool HandleMessage(Task& t);
// One local and one caller key: each sent to the other tasks and applied to the own window.
void ChatInputStep(Task& t);

// A task record from a query reply or join message: Line from the sender, Name from every
// non-zero data byte without control characters, cut to 35.
[[nodiscard]] TaskRecord RecordFromMessage(const NodeMessage& m);

// The 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) over the window's cursor
// column, cursor row, and for each text line 1 to 19 its length (one byte) and its bytes:
// equal on two tasks exactly when their copies of the window are equal in text and cursor.
[[nodiscard]] uint32_t WindowDigest(const TaskRecord& r);
// Builds the presence message of this task's own window into Outgoing (no send); false when
// the task has no own record.
[[nodiscard]] bool MakePresence(Task& t);

// The network's clock work of one pass, in every state: a task in the chat that has
// broadcast nothing for kPresenceIntervalMs sends its presence; a participant not heard from
// for kSilenceLimitMs is removed as if it had left; a window refresh older than
// kRefreshLimitMs is dropped.
void NetClockStep(Task& t);
// Milliseconds until NetClockStep has something to do (0: now); UINT32_MAX for never.
[[nodiscard]] uint32_t NetWaitMs(Task& t);

}  // namespace qb
