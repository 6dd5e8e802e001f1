// Several door tasks in one test process: one fake clock, one in-process network, a fake
// console and caller's line per task, real files in one temporary directory (the NODE<n>.RA
// files and each line's log). The rig runs one pass of every task in turn and advances the
// clock by a millisecond after each round; a task that waits (the reply waits of the node
// protocol, the typing of texts) lets the other tasks run their passes meanwhile, through
// the clock's wait hook, so an answer arrives during a wait exactly as between processes,
// and every run is the same.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/palette.h"
#include "common/texttable.h"
#include "door/core/main_loop.h"
#include "door/net/net.h"
#include "door/task.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/inprocess_ipx.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qbt {

class ChatNet;

// One line: a task with its own console, caller's line and network driver.
struct ChatLine {
  ChatLine(ChatNet& net, int16_t line, const std::string& name, bool remote);

  qb::CellScreen& Screen() { return console.Screen(); }
  // Text of a 1-based screen row from column `col`, `len` characters.
  std::string At(int col, int row, size_t len) {
    return Screen().RowText(row - 1).substr(static_cast<size_t>(col - 1), len);
  }
  // The window record of `line` in this task's table (an empty record when missing).
  qb::TaskRecord Window(uint8_t line) const {
    qb::TaskRecord r;
    const int pos = t.net.Tasks.Find(line);
    if (pos != 0) (void)t.net.Tasks.GetTask(pos, r);
    return r;
  }
  // The caller types `bytes`.
  void Type(std::string_view bytes) { fossil.Feed(bytes); }
  bool Running() const { return started && !t.Ended; }

  qb::RealDos dos;
  qb::FakeConsole console;
  qb::FakeFossil fossil;
  qb::InProcessIpx ipx;
  qb::Task t;
  bool started = false;
};

class ChatNet {
 public:
  ChatNet();
  ~ChatNet();

  // A task on `line` (0: local operation) whose caller is `name`; remote: a caller on port 0
  // in ANSI mode with carrier.
  ChatLine& Add(int16_t line, const std::string& name, bool remote = true);

  // What the door does from the network step of its start-up to its first pass: driver,
  // address, socket, receive blocks, first state (the start-up query waits here, while the
  // other tasks run), loop counters. The online list holds one user per other line, so the
  // task does not stop at the NOUSER notice. `standalone`: the task runs in standalone
  // operation instead, without any online list.
  void Start(ChatLine& l, bool standalone = false);
  // Start, then run until the task is in the chat (through the selection screen and the
  // page requests when no chat was running).
  void Join(ChatLine& l);

  // One pass of every running task; a task whose pass ended it runs its exit sequence.
  void Round();
  // Rounds, one millisecond apart, for `ms` milliseconds of the clock.
  void Run(uint32_t ms);
  // Rounds until `done` holds or `ms` milliseconds have passed; whether it held.
  template <typename Pred>
  bool RunUntil(Pred done, uint32_t ms = 5000) {
    const uint64_t end = clock.MonotonicMs() + ms;
    while (!done()) {
      if (clock.MonotonicMs() >= end) return false;
      Round();
      clock.Advance(1);
    }
    return true;
  }

  // Called in every wait of a task's pass (with that task) before the other tasks' passes
  // run: a test acts there while a task waits, e.g. during its window fetch.
  std::function<void(ChatLine& waiting)> onWait;

  qb::FakeClock clock;
  qb::InProcessNetwork network;
  TempDir dir;
  std::vector<std::unique_ptr<ChatLine>> lines;

 private:
  friend struct ChatLine;
  // A pass of `l`, with `l` as the task the wait hook must not run again.
  void Step(ChatLine& l);
  void OthersDuringWait();

  ChatLine* current_ = nullptr;
};

}  // namespace qbt
