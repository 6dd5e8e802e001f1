#include "door/screens/notify_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/cp437.h"
#include "door/screens/text.h"

using qb::operator""_cp;

namespace {

qb::TextTable DoorTexts() {
  qb::TextTable t;
  t.Create();
  for (const auto& e : qb::DoorBuiltinTextTable()) EXPECT_FALSE(t.Append(e));
  return t;
}

std::vector<qb::OnlineUser> Users(int n) {
  std::vector<qb::OnlineUser> u;
  for (int i = 1; i <= n; ++i)
    u.push_back({"User " + std::to_string(i), static_cast<uint8_t>(i + 1)});
  return u;
}

TEST(NotifyList, BuildsUsersThenButtons) {
  qb::NotifyList list;
  auto users = Users(2);
  users[1].name = "Bad\x1b[2J\r\x7fName";
  BuildNotifyList(list, users, DoorTexts());
  ASSERT_EQ(list.entryCount, 4);
  EXPECT_EQ(list.cursorEntry, 3);
  EXPECT_EQ(list.Entry(1).label, qb::CentreText("User 1", 36));
  EXPECT_EQ(list.Entry(1).line, 2);
  EXPECT_TRUE(list.Entry(1).isUser);
  EXPECT_TRUE(list.Entry(1).notify);
  EXPECT_EQ(list.Entry(2).label, qb::CentreText("Bad[2JName", 36));
  const std::string hint = qb::CentreText("Cursortasten zum wählen / Enter zum auswählen"_cp, 79);
  EXPECT_EQ(list.Entry(2).hint, hint);
  EXPECT_EQ(list.Entry(3).label, std::string(16, ' ') + "START" + std::string(15, ' '));
  EXPECT_FALSE(list.Entry(3).notify);
  EXPECT_FALSE(list.Entry(3).isUser);
  EXPECT_EQ(list.Entry(3).line, 0);
  EXPECT_EQ(list.Entry(3).hint, hint);
  EXPECT_EQ(list.Entry(4).label, qb::CentreText("ABBRUCH", 36));
  EXPECT_EQ(list.Entry(4).hint, hint);
  // The slots behind the list are reset.
  EXPECT_EQ(list.Entry(5).label, "");
  EXPECT_TRUE(list.Entry(5).notify);
}

TEST(NotifyList, RebuildResetsEverySlot) {
  qb::NotifyList list;
  BuildNotifyList(list, Users(26), DoorTexts());
  list.Entry(27).column = 42;
  BuildNotifyList(list, Users(1), DoorTexts());
  EXPECT_EQ(list.entryCount, 3);
  for (int i = 4; i <= 28; ++i) {
    EXPECT_EQ(list.Entry(i).label, "") << i;
    EXPECT_EQ(list.Entry(i).column, 0) << i;
  }
}

TEST(NotifyList, AtMostTwentySixUsers) {
  qb::NotifyList list;
  BuildNotifyList(list, Users(30), DoorTexts());
  EXPECT_EQ(list.entryCount, 28);
  EXPECT_EQ(list.Entry(26).label, qb::CentreText("User 26", 36));
  EXPECT_EQ(list.Entry(27).label, qb::CentreText("START", 36));
}

TEST(NotifyList, Positions) {
  EXPECT_EQ(qb::NotifyPosition(1), (qb::ScreenPos{3, 6}));
  EXPECT_EQ(qb::NotifyPosition(14), (qb::ScreenPos{3, 19}));
  EXPECT_EQ(qb::NotifyPosition(15), (qb::ScreenPos{42, 6}));
  EXPECT_EQ(qb::NotifyPosition(28), (qb::ScreenPos{42, 19}));
}

TEST(NotifyList, Elements) {
  qb::NotifyList list;
  BuildNotifyList(list, Users(1), DoorTexts());
  EXPECT_EQ(qb::NotifyElement(list, 1, false), 5);
  EXPECT_EQ(qb::NotifyElement(list, 1, true), 8);
  list.Entry(1).notify = false;
  EXPECT_EQ(qb::NotifyElement(list, 1, false), 6);
  EXPECT_EQ(qb::NotifyElement(list, 1, true), 9);
  EXPECT_EQ(qb::NotifyElement(list, 2, false), 7);
  EXPECT_EQ(qb::NotifyElement(list, 3, true), 10);
}

}  // namespace
