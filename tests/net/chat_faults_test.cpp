// The chat under faults, over the in-process network: peers that vanish, datagrams from a
// line's other door starts, lost datagrams, layout changes that move cursors, keys typed
// while a join fetches the windows, and START while a chat runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/net/net.h"
#include "door/screens/keys.h"

namespace qb {
namespace {

using qbt::ChatLine;
using qbt::ChatNet;

bool Exists(const ChatNet& n, const std::string& name) {
  return access(n.dir.File(name).c_str(), F_OK) == 0;
}

// START on the selection screen while a chat runs pages only the lines outside it.
TEST(ChatPages, StartWhileAChatRunsPagesNoLineInIt) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Add(7, "Nie Gestartet");
  n.Start(b);
  n.Run(5);
  ASSERT_EQ(b.t.DoorState, Selecting);
  n.Join(a);  // nobody answered its query: a pages lines 5 and 7 and opens the chat
  n.Run(20);
  ASSERT_EQ(b.t.net.Tasks.Find(2), 1);
  ASSERT_EQ(unlink(n.dir.File("NODE7.RA").c_str()), 0);
  ASSERT_FALSE(Exists(n, "NODE2.RA"));
  b.console.PushChar('\r');  // START
  ASSERT_TRUE(n.RunUntil([&] { return b.t.DoorState == Chatting; }));
  n.Run(20);
  EXPECT_FALSE(Exists(n, "NODE2.RA"));
  EXPECT_TRUE(Exists(n, "NODE7.RA"));
  EXPECT_EQ(a.t.net.Tasks.TaskCount(), 2);
}

}  // namespace
}  // namespace qb
