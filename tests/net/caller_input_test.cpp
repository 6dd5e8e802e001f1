// A caller's bytes coming faster than the chat takes keys (a paste), and keys typed while
// another task fetches the window: none is lost on any copy.
#include <gtest/gtest.h>

#include <string>

#include "chat_rig.h"
#include "door/core/main_loop.h"

namespace qb {
namespace {

// Rows of `count` numbered lines, each `width` characters and a CR.
std::string NumberedRows(int count, size_t width) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    std::string row = "Zeile " + std::to_string(100 + i) + " ";
    while (row.size() < width) row += static_cast<char>('a' + (row.size() + i) % 26);
    out += row + "\r";
  }
  return out;
}

TEST(CallerInput, APasteLongerThanTheKeyBufferReachesEveryCopyWhole) {
  qbt::ChatNet n;
  qbt::ChatLine& a = n.Add(1, "Erika Muster");
  qbt::ChatLine& b = n.Add(2, "Otto Normal");
  n.Join(a);
  n.Join(b);
  n.Run(10);
  // 20 rows of 31 bytes arrive at once: more than twice what CallerKeys holds.
  const std::string paste = NumberedRows(20, 30);
  ASSERT_GT(paste.size(), 2 * kKeyBufferSize);
  a.Type(paste);
  n.Run(3000);
  // Line 1's window (rows 3-13) has 9 text rows: after the last CR the cursor stands in an
  // empty last row below the last 8 rows of the paste.
  for (qbt::ChatLine* l : {&a, &b}) {
    SCOPED_TRACE(l->t.LineNumber);
    const TaskRecord w = l->Window(1);
    for (int j = 1; j <= 8; ++j)
      EXPECT_EQ(w.Text(j), paste.substr(static_cast<size_t>(12 + j - 1) * 31, 30)) << j;
    EXPECT_EQ(w.Text(9), "");
    EXPECT_EQ(w.CursorRow, 9);
    EXPECT_EQ(l->At(2, 4 + 7, 30), paste.substr(19 * 31, 30));
  }
  EXPECT_TRUE(a.t.CallerKeys.empty());
}

TEST(CallerInput, AReceiverThatFellBehindCatchesUpInOnePass) {
  qbt::ChatNet n;
  qbt::ChatLine& a = n.Add(1, "Erika Muster");
  qbt::ChatLine& b = n.Add(2, "Otto Normal");
  n.Join(a);
  n.Join(b);
  n.Run(10);
  // Line 1's task runs 21 passes while line 2's runs none (a busy machine): the first takes
  // the bytes from the line, each of the others sends a key.
  a.Type("zwanzig Tasten Paste");
  for (int i = 0; i < 21; ++i) LoopPass(a.t);
  ASSERT_GE(b.ipx.Queued(), 19u);  // one may be in a listen block already
  LoopPass(b.t);
  EXPECT_EQ(b.ipx.Queued(), 0u);
  EXPECT_EQ(b.Window(1).Text(1), "zwanzig Tasten Paste");
  EXPECT_EQ(b.At(2, 4, 20), "zwanzig Tasten Paste");
}

TEST(CallerInput, KeysTypedWhileAJoinerFetchesTheWindowReachItsCopy) {
  // Line 1's caller types while line 2's task fetches line 1's window: a key each time line
  // 1's task looks at its line during line 2's join pass, so the keys fall between the
  // requests of the fetch; a line break scrolls rows fetched already.
  struct Case {
    const char* name;
    std::string keys;
  };
  const Case cases[] = {
      {"text and line breaks", "neue Zeile\rnoch eine\r"},
      {"line breaks only", "\r\r\r"},
      {"text in the last row", "abc"},
      {"backspace", "\b\b\bxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbt::ChatNet n;
    qbt::ChatLine& a = n.Add(1, "Erika Muster");
    qbt::ChatLine& b = n.Add(2, "Otto Normal");
    n.Join(a);
    a.Type(NumberedRows(12, 20));
    n.Run(1000);
    size_t typed = 0;
    a.fossil.OnStatus([&] {
      if ((b.t.DoorState & FlagJoinChat) && typed < c.keys.size() && a.fossil.Pending() == 0)
        a.fossil.Feed(c.keys.substr(typed++, 1));
    });
    n.Join(b);
    n.Run(500);
    EXPECT_EQ(typed, c.keys.size());
    EXPECT_EQ(b.Window(1), a.Window(1));
    for (int row = 3; row <= 13; ++row)
      EXPECT_EQ(b.Screen().RowText(row - 1), a.Screen().RowText(row - 1)) << row;
  }
}

}  // namespace
}  // namespace qb
