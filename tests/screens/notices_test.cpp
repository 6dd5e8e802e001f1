#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "door/core/main_loop.h"
#include "door/screens/screens.h"
#include "task_rig.h"

using qb::operator""_cp;

namespace {

using qb::TerminalMode;
using qbt::TaskRig;

const std::string kTail =
    "\r\n\r\nDr\x81"
    "cken Sie eine Taste !\r\n\r\n";

struct Case {
  const char* file;
  std::string text;
};
const Case kNotices[] = {
    {"NEEDANSI.ASC",
     "\r\n\r\nSie ben\x94tigen f\x81r QUIRLBOTE die ANSI/AVATAR-Emulation..." + kTail},
    {"NOUSER.ASC", "\r\n\r\nSie sind im Moment der einzige Online-User" + kTail},
    {"NOTASK.ASC", "\r\n\r\nAlle freien Tasks sind schon belegt..." + kTail},
    {"OTHER.ASC", ""},
};

// Without screen files the built-in texts are written, white on black on both sides; the
// caller's screen is not cleared, the local one is.
TEST(Notices, BuiltInTexts) {
  for (TerminalMode mode : {TerminalMode::Plain, TerminalMode::Ansi, TerminalMode::Avatar}) {
    for (const Case& c : kNotices) {
      TaskRig r(mode, true);
      r.Screen().SetTextAttr(0x1E);
      r.Screen().Write("old text");
      r.t.DoorState = qb::FlagNoUser;
      qb::ShowNotice(r.t, r.dir.path() + "/", c.file);
      std::string colours = mode == TerminalMode::Plain  ? ""
                            : mode == TerminalMode::Ansi ? "\x1b[0;40m\x1b[1;37m"
                                                         : "\x16\x01\x0f";
      EXPECT_EQ(qbt::Dump(r.fossil.Sent()), qbt::Dump(colours + c.text)) << c.file;
      // Locally: cleared in the colours of before, then the text in white on black.
      EXPECT_EQ(r.Screen().Attr(0, 0), 0x1E) << c.file;
      EXPECT_EQ(r.Screen().Char(0, 0), ' ') << c.file;
      if (!c.text.empty()) {
        EXPECT_EQ(r.Screen().RowText(2).substr(0, 10), c.text.substr(4, 10)) << c.file;
        EXPECT_EQ(r.Screen().Attr(0, 2), 0x0F) << c.file;
        EXPECT_EQ(r.Screen().RowText(4).substr(0, 24),
                  "Dr\x81"
                  "cken Sie eine Taste !");
        EXPECT_EQ(r.Screen().RowText(23), std::string(80, ' '));  // status rows stay blank
      }
      EXPECT_EQ(r.t.DoorState, qb::NoticeWaiting) << c.file;
      EXPECT_EQ(r.t.IdleLimit, 30) << c.file;
      EXPECT_EQ(r.t.IdleSeconds, 0) << c.file;
    }
  }
}

// After a notice the main loop ends the task on the first key from either side.
TEST(Notices, AnyKeyEndsTheTask) {
  for (bool fromCaller : {false, true}) {
    TaskRig r(TerminalMode::Ansi, true);
    qb::ShowNotice(r.t, "", "NOUSER.ASC");
    qb::PrepareLoop(r.t);
    for (int i = 0; i < 5; ++i) qb::LoopPass(r.t);
    EXPECT_EQ(r.t.DoorState, qb::NoticeWaiting);
    if (fromCaller)
      r.fossil.Feed("x");
    else
      r.console.PushChar('x');
    qb::LoopPass(r.t);
    qb::LoopPass(r.t);
    EXPECT_EQ(r.t.DoorState, qb::FlagEnd) << fromCaller;
    EXPECT_FALSE(r.t.LocalAbort);
  }
}

// Without a key the task ends after ErrorTimeout seconds on a caller's line, and waits
// for ever in local operation.
TEST(Notices, IdleTimeOut) {
  for (int16_t line : {2, 0}) {
    TaskRig r(TerminalMode::Ansi, line > 0, line);
    r.t.config.SetErrorTimeout(5);
    qb::ShowNotice(r.t, "", "NOUSER.ASC");
    qb::PrepareLoop(r.t);
    uint64_t start = r.clock.MonotonicMs();
    while (r.t.DoorState != qb::FlagEnd && r.clock.MonotonicMs() - start < 20000) {
      qb::LoopPass(r.t);
      r.clock.Advance(55);
    }
    uint64_t took = r.clock.MonotonicMs() - start;
    if (line > 0) {
      EXPECT_EQ(r.t.DoorState, qb::FlagEnd);
      EXPECT_GE(took, 4000u);
      EXPECT_LE(took, 6000u);
    } else {
      EXPECT_EQ(r.t.DoorState, qb::NoticeWaiting);
    }
  }
}

}  // namespace

namespace {

// A screen file of the caller's language takes the place of the built-in text; .ANS and .AVT
// fall back to .ASC.
TEST(Notices, ScreenFiles) {
  struct FileCase {
    TerminalMode mode;
    const char* notice;
    std::vector<std::pair<const char*, std::string>> files;
    std::string sent;   // after the colour codes
    std::string local;  // row 1, first characters
  } cases[] = {
      {TerminalMode::Plain,
       "NEEDANSI.ASC",
       {{"NEEDANSI.ASC", "Need ANSI\r\n"}},
       "Need ANSI\r\n",
       "Need ANSI"},
      {TerminalMode::Ansi, "NOUSER.ASC", {{"NOUSER.ASC", "Nobody\r\n"}}, "Nobody\r\n", "Nobody"},
      {TerminalMode::Ansi,
       "NOUSER.ASC",
       {{"NOUSER.ASC", "Nobody\r\n"}, {"NOUSER.ANS", "\x1b[1;31mAlone"}},
       "\x1b[1;31mAlone",
       "Alone"},
      {TerminalMode::Avatar,
       "NOTASK.ASC",
       {{"NOTASK.ASC", "Full\r\n"},
        {"NOTASK.AVT",
         "\x16\x01\x1e\x19-\x05"
         "Full"}},
       "\x16\x01\x1e\x19-\x05"
       "Full",
       "-----Full"},
  };
  for (const FileCase& c : cases) {
    TaskRig r(c.mode, true);
    for (const auto& [name, bytes] : c.files) r.dir.Write(name, bytes);
    qb::ShowNotice(r.t, r.dir.path() + "/", c.notice);
    std::string colours = c.mode == TerminalMode::Plain  ? ""
                          : c.mode == TerminalMode::Ansi ? "\x1b[0;40m\x1b[1;37m"
                                                         : "\x16\x01\x0f";
    EXPECT_EQ(qbt::Dump(r.fossil.Sent()), qbt::Dump(colours + c.sent)) << c.notice;
    EXPECT_EQ(r.Screen().RowText(0).substr(0, c.local.size()), c.local) << c.notice;
    EXPECT_EQ(r.t.DoorState, qb::NoticeWaiting);
  }
}

}  // namespace
