// The chat as the loop sees it: joining (and the NOTASK notice on a full task table), a lone
// ESC that ends the task, the chat's idle time-out. Through LoopStep on a rig, checked by
// DoorState, the log and the screen.
#include <gtest/gtest.h>

#include "common/cp437.h"
#include "door/core/main_loop.h"
#include "rig.h"

namespace qb {
namespace {

using qbt::DoorRig;

// Steps the loop until the task ends or `ms` of simulated time have passed.
void StepUntilEnd(DoorRig& r, uint64_t ms) {
  const uint64_t start = r.clock.MonotonicMs();
  while (r.task.DoorState != FlagEnd && r.clock.MonotonicMs() - start < ms) LoopStep(r.task);
}

// The log without its first line (the date line the log starts with).
std::string LogLines(const DoorRig& r) {
  const std::string log = r.Log();
  const size_t first = log.find("\r\n");
  return first == std::string::npos ? log : log.substr(first + 2);
}

TEST(ChatState, JoiningEntersTheChatWithTheChatTimeout) {
  DoorRig r;
  r.task.config.SetChatTimeout(77);
  r.task.CallerName = "Otto Normal";
  r.Started(3, FlagJoinChat);
  r.Connect();
  LoopStep(r.task);
  EXPECT_EQ(r.task.DoorState, Chatting);
  EXPECT_EQ(r.task.IdleLimit, 77);
  ASSERT_EQ(r.task.net.Tasks.TaskCount(), 1);
  TaskRecord own;
  ASSERT_FALSE(r.task.net.Tasks.GetTask(1, own));
  EXPECT_EQ(own.Line, 3);
  EXPECT_EQ(own.Name, "Otto Normal");
  EXPECT_EQ(LogLines(r).find("Kein freier Task"), std::string::npos);
}

TEST(ChatState, LoneEscEndsTheChat) {
  struct Case {
    const char* name;
    bool local;  // typed at the local keyboard, else sent by the caller
  };
  const Case cases[] = {{"local ESC", true}, {"caller's ESC", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRig r;
    r.task.ra.Exit().SetMinutesLeft(60);
    r.task.config.SetChatTimeout(100);
    r.Started(3, FlagJoinChat);
    r.Connect();
    LoopStep(r.task);
    ASSERT_EQ(r.task.DoorState, Chatting);
    if (c.local)
      r.console.PushChar(27);
    else
      r.fossil.Feed("\x1B");
    StepUntilEnd(r, 2000);
    EXPECT_EQ(r.task.DoorState, FlagEnd);
    EXPECT_LT(r.clock.MonotonicMs(), 2000u);
    // Neither a time-out nor a lost line.
    EXPECT_EQ(LogLines(r).find("TIMEOUT"), std::string::npos);
    EXPECT_EQ(LogLines(r).find("CARRIER LOST"), std::string::npos);
  }
}

TEST(ChatState, ChatTimeoutEndsAnIdleCaller) {
  DoorRig r;
  r.clock.SetDateTime(2026, 3, 2, 12, 0, 0);
  r.task.ra.Exit().SetMinutesLeft(60);
  r.task.config.SetChatTimeout(10);
  r.Started(3, FlagJoinChat);
  r.Connect();
  LoopStep(r.task);
  ASSERT_EQ(r.task.DoorState, Chatting);
  StepUntilEnd(r, 60000);
  EXPECT_EQ(r.task.DoorState, FlagEnd);
  // Ten seconds after joining, to the second.
  EXPECT_EQ(r.clock.Time().minute, 0);
  EXPECT_EQ(r.clock.Time().second, 10);
  EXPECT_EQ(qbt::Dump(LogLines(r)), qbt::Dump("> 02/03/26 12:00:10 TIMEOUT\r\n"));
}

TEST(ChatState, FullTaskTableShowsTheNoTaskNotice) {
  DoorRig r;
  for (uint8_t line = 1; line <= 6; ++line)
    ASSERT_FALSE(r.task.net.Tasks.InsertTask(TaskRecord(line, "Teilnehmer")));
  r.task.config.SetErrorTimeout(30);
  r.Started(7, FlagJoinChat);
  r.Connect();
  LoopStep(r.task);
  EXPECT_EQ(r.task.DoorState, NoticeWaiting);
  EXPECT_EQ(r.task.IdleLimit, 30);
  EXPECT_EQ(r.task.net.Tasks.TaskCount(), 6);  // not joined
  EXPECT_EQ(qbt::Dump(LogLines(r)),
            qbt::Dump("> 02/03/26 12:00:00 Kein freier Task vorhanden...\r\n"));
  // No NOTASK.ASC in the (empty) screen-file directory: the built-in text, on the caller's
  // line and on the local screen.
  const std::string text = "Alle freien Tasks sind schon belegt...";
  EXPECT_NE(r.fossil.Sent().find(text), std::string::npos);
  EXPECT_EQ(r.console.Screen().RowText(2).substr(0, text.size()), text);
  // Any key then ends the task.
  r.console.PushChar('x');
  StepUntilEnd(r, 2000);
  EXPECT_EQ(r.task.DoorState, FlagEnd);
}

}  // namespace
}  // namespace qb
