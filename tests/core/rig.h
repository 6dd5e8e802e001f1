// A door task on test doubles: real files in a short temporary directory (which is also the
// program and start directory), the fake clock, a scripted console and a fake serial line.
#pragma once

#include <string>

#include "common/palette.h"
#include "common/texttable.h"
#include "door/core/main_loop.h"
#include "door/task.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/inprocess_ipx.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qbt {

struct DoorRig {
  TempDir dir;
  qb::RealDos dos{dir.File("qbote")};
  qb::FakeClock clock;
  qb::FakeConsole console;
  qb::FakeFossil fossil;
  qb::InProcessNetwork network;
  qb::InProcessIpx ipx{network};
  qb::Task task{qb::Platform{dos, clock, console, fossil, &ipx}};

  // A task as the start-up leaves it on `line` (0: local), with built-in palette and texts
  // and the log in the temporary directory; the loop is prepared. Without `createLists` the
  // BBS lists do not exist (as before InitRaFiles).
  void Started(int line, uint32_t state, bool createLists = true) {
    qb::Task& t = task;
    if (createLists) t.ra.InitRaFiles();
    t.ProgramDirectory = t.StartDirectory = dir.path() + "/";
    t.LineNumber = static_cast<int16_t>(line);
    t.terminal.SetMode(qb::TerminalMode::Avatar);
    EXPECT_FALSE(qb::BuildPalette(dos, t.ProgramDirectory, t.palette));
    EXPECT_FALSE(qb::BuildTextTable(dos, t.ProgramDirectory, t.ra.Languages(), 0, t.texts));
    t.log.SetLogPath(dir.path() + "/QBOTE.LOG");
    t.DoorState = state;
    qb::PrepareLoop(t);
  }

  // Connects a caller on COM1 (the fake line has carrier).
  void Connect() {
    task.port.SetPortNumber(0);
    EXPECT_FALSE(task.port.OpenRemote());
  }

  std::string Log() const { return dir.Read("QBOTE.LOG"); }
};

}  // namespace qbt
