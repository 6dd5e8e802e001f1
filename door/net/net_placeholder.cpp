// PLACEHOLDER bodies of the node network (see net.h). They keep a single line
// running and are replaced when the network is built.
#include <algorithm>

#include "door/chat/chat.h"
#include "door/net/net.h"
#include "door/screens/keys.h"
#include "door/task.h"

namespace qb {

std::string IpxAddressText(const NetAddress& a) {
  static const char* kHex = "0123456789ABCDEF";
  std::string s;
  auto put = [&](uint8_t b) {
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
  };
  for (uint8_t b : a.network) put(b);
  s += '.';
  for (uint8_t b : a.node) put(b);
  return s;
}

// PLACEHOLDER: the driver counts as present.
bool IpxDetect(Task&) {
  return true;
}

// PLACEHOLDER: network 0, node 0 until the transport gives the station's real
// address.
bool IpxGetAddress(Task& t, NetAddress& out) {
  out = NetAddress{};
  t.net.OwnAddress = out;
  return true;
}

// PLACEHOLDER: opening always succeeds.
bool IpxOpenSocket(Task& t) {
  t.net.SocketOpen = true;
  return true;
}

void IpxPostReceives(Task& t) {
  t.net.ReceivesPosted = true;
}

void IpxCancelReceives(Task& t) {
  t.net.ReceivesPosted = false;
  t.net.SocketOpen = false;
}

int NetInputFd(Task&) {
  return -1;
}

// PLACEHOLDER: nobody answers.
bool QueryRunningChat(Task&) {
  return false;
}

// PLACEHOLDER: sends go nowhere.
void SendJoin(Task&) {}
void SendLeave(Task&) {}
void SendEndAll(Task&) {}

// PLACEHOLDER: there are no other windows to fetch.
void FetchWindows(Task&) {}

// PLACEHOLDER: no message ever arrives.
bool HandleMessage(Task&) {
  return false;
}

// PLACEHOLDER: takes one key from each buffer; a lone ESC ends the task as in a
// chat window, every other key is dropped (the chat windows that would show it
// are not built yet).
void ChatInputStep(Task& t) {
  std::string local = NextLocalKey(t.LocalKeys);
  if (local == kKeyEsc) t.DoorState = FlagEnd;
  std::string caller = NextCallerKey(t.CallerKeys, t.CallerIdleTicks);
  if (caller == kKeyEsc) t.DoorState = FlagEnd;
}

}  // namespace qb
