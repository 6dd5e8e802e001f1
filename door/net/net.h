// The node network as the door core drives it: the IPX transport, the node messages between
// tasks and the table of chat participants.
//
// PLACEHOLDER — the network is built by a later piece of work. Until then these functions do
// the least that keeps the door running on one line: the IPX driver counts as present, the
// socket opens, no message is ever sent or received, the start-up query is unanswered and
// the task table holds only what the own task puts into it. Nothing here is the finished
// network; the names and call points are the ones the finished code will keep.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "door/net/task_table.h"

namespace qb {

struct Task;

// The address of a station's socket: network and node in wire order, socket as a number.
struct NetAddress {
  std::array<uint8_t, 4> network{};
  std::array<uint8_t, 6> node{};
  uint16_t socket = 0;
};

// The socket every task uses.
constexpr uint16_t DoorSocket = 0x6FA0;

// The network's part of the task object.
struct NetState {
  TaskTable Tasks;
  NetAddress OwnAddress;
  bool SocketOpen = false;
  bool ReceivesPosted = false;
};

// Transport (start-up and end).
bool IpxDetect(Task& t);                          // true: a driver is present
bool IpxGetAddress(Task& t, NetAddress& out);     // true: success
std::string IpxAddressText(const NetAddress& a);  // "00000000.0A0000010203"
bool IpxOpenSocket(Task& t);                      // true: success (short-lived DoorSocket)
void IpxPostReceives(Task& t);
void IpxCancelReceives(Task& t);  // also closes the socket
// A descriptor that becomes readable when a message may be waiting; -1 for none.
int NetInputFd(Task& t);

// Node messages.
bool QueryRunningChat(Task& t);  // true: at least one task answered (entered in the table)
void SendJoin(Task& t);
void SendLeave(Task& t);
void SendEndAll(Task& t);
void FetchWindows(Task& t);
// Handles at most one received message; true when one was taken.
bool HandleMessage(Task& t);
// One local and one caller key: sent to the other tasks and applied to the own window.
void ChatInputStep(Task& t);

}  // namespace qb
