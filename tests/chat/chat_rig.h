// A door task on fakes for the chat screen tests (the screen tests' rig), with its own
// attribute for every chat and message-box element, a SysOp name and a log file.
#pragma once

#include <string>
#include <vector>

#include "door/chat/chat.h"
#include "door/net/task_table.h"
#include "screens/task_rig.h"

namespace qbt {

// Frame colour of window i (1-6) is 0x10 * i + 1, its text colour 0x10 * i + 2; the message
// box frame 0x4E, its text 0x4F.
constexpr uint8_t FrameAttr(int i) {
  return static_cast<uint8_t>(0x10 * i + 1);
}
constexpr uint8_t TextAttr(int i) {
  return static_cast<uint8_t>(0x10 * i + 2);
}

struct ChatRig : TaskRig {
  explicit ChatRig(qb::TerminalMode mode = qb::TerminalMode::Avatar, bool remote = false,
                   int16_t line = 2)
      : TaskRig(mode, remote, line) {
    for (int i = 1; i <= 6; ++i) {
      EXPECT_FALSE(
          t.palette.Append(qb::PaletteEntry(static_cast<int16_t>(2 * i + 11), FrameAttr(i), "")));
      EXPECT_FALSE(
          t.palette.Append(qb::PaletteEntry(static_cast<int16_t>(2 * i + 12), TextAttr(i), "")));
    }
    EXPECT_FALSE(t.palette.Append(qb::PaletteEntry(25, 0x4E, "")));
    EXPECT_FALSE(t.palette.Append(qb::PaletteEntry(26, 0x4F, "")));
    qb::PutText(t.ra.Config().bytes(), qb::ConfigRa::kSysopName, 35, "Sysop Sam");
    t.log.SetLogPath(dir.File("QBOTE.LOG"));
  }

  // A participant of another line, as a join message would insert it.
  void AddPeer(uint8_t line, const std::string& name) {
    EXPECT_FALSE(t.net.Tasks.InsertTask(qb::TaskRecord(line, name)));
  }
  qb::TaskRecord Record(uint8_t line) const {
    qb::TaskRecord r;
    EXPECT_FALSE(t.net.Tasks.GetTask(t.net.Tasks.Find(line), r)) << "line " << int(line);
    return r;
  }
  void Put(const qb::TaskRecord& r) {
    EXPECT_FALSE(t.net.Tasks.PutTask(t.net.Tasks.Find(r.Line), r));
  }
  // Applies keys to the window of `line` as the door does: PlaceCursor, then the key.
  void Type(uint8_t line, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      qb::TaskRecord r = Record(line);
      qb::PlaceCursor(t, r);
      qb::ApplyChatText(t, r, k);
      Put(r);
    }
  }
  void Type(uint8_t line, const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    Type(line, keys);
  }

  // The inner text row j (1-based) of window r as the screen shows it, W characters.
  std::string ShownRow(const qb::TaskRecord& r, int j) {
    return At(r.Left + 1, r.Top + j, static_cast<size_t>(qb::TextWidth(r)));
  }
  // Every shown inner row of r equals its stored line filled with blanks, the last inner
  // column is blank, and the frame's side columns are intact.
  void ExpectShownAsStored(const qb::TaskRecord& r) {
    for (int j = 1; j <= qb::InnerHeight(r); ++j) {
      SCOPED_TRACE("line " + std::to_string(r.Line) + " row " + std::to_string(j));
      EXPECT_EQ(ShownRow(r, j), qb::FillTo(r.Text(j), static_cast<size_t>(qb::TextWidth(r))));
      EXPECT_EQ(Screen().Char(r.Right - 2, r.Top + j - 1), ' ');
      EXPECT_EQ(Screen().Char(r.Left - 1, r.Top + j - 1), 0xB3);
      EXPECT_EQ(Screen().Char(r.Right - 1, r.Top + j - 1), 0xB3);
    }
  }
  void ExpectAllShownAsStored() {
    for (int i = 1; i <= t.net.Tasks.TaskCount(); ++i) {
      qb::TaskRecord r;
      ASSERT_FALSE(t.net.Tasks.GetTask(i, r));
      ExpectShownAsStored(r);
    }
  }
  // The cursor as a 1-based (column, row) pair.
  std::pair<int, int> Cursor() { return {Screen().CursorCol() + 1, Screen().CursorRow() + 1}; }
  std::string Log() const { return dir.Read("QBOTE.LOG"); }
};

}  // namespace qbt
