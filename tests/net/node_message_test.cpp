// The 100-byte node message and the door's blocks, byte for byte.
#include "door/net/node_message.h"

#include <gtest/gtest.h>

#include "door/net/net.h"
#include "support/dump.h"

namespace qb {
namespace {

// Copies the range byte by byte rather than as a C string, so zero bytes survive and Dump can show
// both messages in full when they differ.
std::string Bytes(std::span<const uint8_t> b) {
  return std::string(b.begin(), b.end());
}

TEST(NodeMessage, FreshMessageLayout) {
  NodeMessage m = NodeMessage::Make(7, MsgChatKey);
  m.SetDataText(1, "ab");
  std::string want(
      "\x09QUIRLBOTE\x05v1.00\x07\x00\x06\x00"
      "ab",
      22);
  want.resize(100, '\0');
  EXPECT_EQ(qbt::Dump(Bytes(m.bytes())), qbt::Dump(want));
  EXPECT_TRUE(m.Valid());
  EXPECT_EQ(m.Type(), MsgChatKey);
  EXPECT_EQ(m.SenderLine(), 7);
}

TEST(NodeMessage, Validation) {
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    bool valid;
  };
  const Case cases[] = {
      {"as made", 17, 0, true},
      {"reserved byte is not looked at", 17, 0x55, true},
      {"lower-case signature", 1, 'q', false},
      {"signature length", 0, 8, false},
      {"version character", 15, '1', false},
      {"version length", 10, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeMessage m = NodeMessage::Make(1, MsgQuery);
    m.bytes()[c.at] = c.value;
    EXPECT_EQ(m.Valid(), c.valid);
  }
}

TEST(NodeMessage, DataTexts) {
  NodeMessage m = NodeMessage::Make(1, MsgJoin);
  m.SetData(1, 'E');
  m.SetData(3, 'r');
  m.SetData(5, 'i');
  // Data bytes 2 and 4 are still 0: DataTextFrom stops at the first of them, NonZeroData skips
  // both.
  EXPECT_EQ(m.DataTextFrom(1), "E");
  EXPECT_EQ(m.NonZeroData(), "Eri");
  // A text never runs into the last data byte, so a 0 always follows it.
  m.SetDataText(1, std::string(100, 'x'));
  EXPECT_EQ(m.DataTextFrom(1).size(), 79u);
  EXPECT_EQ(m.Data(80), 0);
}

TEST(NodeMessage, RecordFromMessageTakesNonZeroBytesWithoutControls) {
  NodeMessage m = NodeMessage::Make(5, MsgJoin);
  const std::string raw = std::string("Er\0ika\x1b[2J Mus\x7fter", 18);
  // Written one byte at a time so the 0 after "Er" stays inside the name; it, ESC and DEL drop
  // out, which leaves 15 of the 18 characters.
  for (size_t i = 0; i < raw.size(); ++i) m.SetData(i + 1, static_cast<uint8_t>(raw[i]));
  const TaskRecord r = RecordFromMessage(m);
  EXPECT_EQ(r.Line, 5);
  EXPECT_EQ(r.Name, "Erika[2J Muster");
  EXPECT_EQ(r.CursorColumn, 1);
  EXPECT_EQ(r.CursorRow, 1);
  NodeMessage longName = NodeMessage::Make(5, MsgJoin);
  longName.SetDataText(1, std::string(60, 'n'));
  EXPECT_EQ(RecordFromMessage(longName).Name.size(), 35u);
}

TEST(NetAddress, Text) {
  NetAddress a;
  a.node = {0x0A, 0x00, 0x00, 0x01, 0x02, 0xFF};
  EXPECT_EQ(IpxAddressText(a), "00000000.0A00000102FF");
  a.network = {0x12, 0x34, 0xAB, 0xCD};
  EXPECT_EQ(IpxAddressText(a), "1234ABCD.0A00000102FF");
}

}  // namespace
}  // namespace qb
