// A door task on fakes for the screen tests: fake clock, console and caller's line, real files
// in a temporary directory. The palette gives every element of the selection screen its own
// attribute, so snapshots show which element a cell was drawn in.
#pragma once

#include <string>

#include "common/bytes.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "door/task.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/inprocess_ipx.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qbt {

struct TaskRig {
  // `remote`: a caller on port 0 with carrier; otherwise no caller (port -1).
  TaskRig(qb::TerminalMode mode, bool remote, int16_t line = 2) {
    t.LineNumber = line;
    t.terminal.SetMode(mode);
    if (remote) {
      t.port.SetPortNumber(0);
      EXPECT_FALSE(t.port.OpenRemote());
    }
    (void)fossil.TakeSent();  // drops what was sent so far
    t.palette.Create();
    const uint8_t attrs[] = {0, 0x70, 0x1B, 0x07, 0x1A, 0x2F, 0x4F, 0x3F, 0x5E, 0x6C, 0x1E};
    for (int16_t e = 1; e <= 10; ++e)
      EXPECT_FALSE(t.palette.Append(qb::PaletteEntry(e, attrs[e], "")));
    EXPECT_FALSE(t.palette.Append(qb::PaletteEntry(12, 0x0C, "")));
    t.texts.Create();
    for (const auto& e : qb::DoorBuiltinTextTable()) EXPECT_FALSE(t.texts.Append(e));
    t.config.SetErrorTimeout(30);
    t.config.SetNotifyTimeout(120);
    t.config.SetChatTimeout(300);
    t.NodeFilesPath = dir.path() + "/";
    t.CallerName = "Erika Muster";
    auto& cfg = t.ra.Config().bytes();
    cfg[qb::ConfigRa::kStatusFore] = 0x00;
    cfg[qb::ConfigRa::kStatusBack] = 0x03;
    cfg[qb::ConfigRa::kHighlightFore] = 0x0F;
    cfg[qb::ConfigRa::kHighlightBack] = 0x03;
    t.ra.Online().Create();
  }

  // Appends a user to the online list.
  void AddUser(const std::string& name, uint8_t line) {
    qb::OnlineRecord r;
    qb::PutText(r.bytes(), qb::OnlineRecord::kOnlineName, 35, name);
    r.bytes()[qb::OnlineRecord::kOnlineLine] = line;
    EXPECT_FALSE(t.ra.Online().Insert(r));
  }

  qb::CellScreen& Screen() { return console.Screen(); }
  // The characters of a 1-based screen row, columns `from` to `to` (1-based, inclusive).
  std::string At(int col, int row, size_t len) {
    return Screen().RowText(row - 1).substr(static_cast<size_t>(col - 1), len);
  }

  TempDir dir;
  qb::RealDos dos{"/tmp/qbote"};
  qb::FakeClock clock;
  qb::FakeConsole console;
  qb::FakeFossil fossil;
  qb::InProcessNetwork network;
  qb::InProcessIpx ipx{network};
  qb::Task t{qb::Platform{dos, clock, console, fossil, &ipx}};
};

}  // namespace qbt
