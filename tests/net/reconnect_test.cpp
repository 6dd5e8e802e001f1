// A driver whose connection comes back (a broker's, lost for a while): the task asks for the
// chat again and joins it anew, so that every task's table and windows agree once more,
// whatever was lost both ways meanwhile; a task on the selection screen learns the chat's
// participants again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat_rig.h"
#include "door/chat/chat.h"
#include "door/net/net.h"

namespace qb {
namespace {

using qbt::ChatLine;
using qbt::ChatNet;

void RemovePages(ChatNet& n) {
  for (int line = 0; line <= 9; ++line)
    (void)unlink(n.dir.File("NODE" + std::to_string(line) + ".RA").c_str());
}

// Every task holds the same table and every window as its owner holds it.
void ExpectTablesAgree(const std::vector<ChatLine*>& lines) {
  for (ChatLine* owner : lines) {
    const auto line = static_cast<uint8_t>(owner->t.LineNumber);
    for (ChatLine* other : lines) {
      SCOPED_TRACE("window of line " + std::to_string(line) + " on line " +
                   std::to_string(other->t.LineNumber));
      EXPECT_EQ(other->t.net.Tasks.TaskCount(), static_cast<int16_t>(lines.size()));
      EXPECT_EQ(other->Window(line), owner->Window(line));
    }
  }
  for (ChatLine* l : lines)
    for (int row = 3; row <= 23; ++row)
      EXPECT_EQ(l->Screen().RowText(row - 1), lines[0]->Screen().RowText(row - 1))
          << "row " << row << " of line " << l->t.LineNumber;
}

TEST(ChatReconnect, AConnectionThatComesBackJoinsTheChatAnew) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  ChatLine& c = n.Add(7, "Karl Dritter");
  for (ChatLine* l : {&a, &b, &c}) {
    n.Join(*l);
    n.Run(20);
  }
  RemovePages(n);
  a.Type("vorher");
  b.Type("auch vorher");
  n.Run(100);
  ExpectTablesAgree({&a, &b, &c});

  // b's connection is lost: its keys reach nobody, the others' keys do not reach it.
  b.ipx.SetConnected(false);
  a.Type(" und mehr");
  b.Type(" allein");
  c.Type("neu");
  n.Run(100);
  EXPECT_EQ(b.Window(5).Text(1), "auch vorher allein");
  EXPECT_EQ(a.Window(5).Text(1), "auch vorher");
  EXPECT_EQ(b.Window(2).Text(1), "vorher");

  b.ipx.SetConnected(true);
  ASSERT_TRUE(n.RunUntil([&] { return b.t.net.SeenReconnects == 1 && b.t.DoorState == Chatting; }));
  n.Run(200);
  ASSERT_EQ(b.t.DoorState, Chatting);
  ExpectTablesAgree({&a, &b, &c});
  // Its own window starts anew on every task; the others' are fetched as they stand.
  EXPECT_EQ(a.Window(5).Text(1), "");
  EXPECT_EQ(b.Window(2).Text(1), "vorher und mehr");
  EXPECT_EQ(b.Window(7).Text(1), "neu");

  // The chat goes on both ways.
  b.Type("wieder da");
  a.Type("!");
  n.Run(100);
  EXPECT_EQ(c.Window(5).Text(1), "wieder da");
  EXPECT_EQ(b.Window(2).Text(1), "vorher und mehr!");
  ExpectTablesAgree({&a, &b, &c});
  // Nothing else happens while the count stays.
  const uint64_t sent = b.t.net.Sent;
  n.Run(100);
  EXPECT_EQ(b.t.net.Sent, sent);
}

TEST(ChatReconnect, ATaskOnTheSelectionScreenLearnsTheChatAgain) {
  ChatNet n;
  ChatLine& a = n.Add(2, "Erika Muster");
  ChatLine& b = n.Add(5, "Otto Normal");
  n.Start(b);
  n.Run(5);
  ASSERT_EQ(b.t.DoorState, Selecting);
  b.ipx.SetConnected(false);
  n.Join(a);  // b hears neither the query nor the join
  n.Run(20);
  EXPECT_EQ(b.t.net.Tasks.TaskCount(), 0);
  b.ipx.SetConnected(true);
  // At once, long before a's next presence (after five quiet seconds) would tell it.
  ASSERT_TRUE(n.RunUntil([&] { return b.t.net.Tasks.Find(2) != 0; }, 1000));
  EXPECT_EQ(b.t.DoorState, Selecting);
  EXPECT_EQ(b.t.net.Tasks.TaskCount(), 1);
  EXPECT_EQ(a.t.net.Tasks.TaskCount(), 1);  // b did not join: it only asked
}

}  // namespace
}  // namespace qb
