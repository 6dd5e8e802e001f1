// A sample BBS in a short temporary directory T, and a door task on test doubles started in
// it: T is the door's program and start directory (QBOTE.CFG, DOOR.SYS, EXITINFO.BBS, the
// log), T/ra the BBS's system directory (CONFIG.RA, LANGUAGE.RA, USERON.BBS) and T/txt the
// screen files of the one language. The current directory and RA are set for the life of
// the rig.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "door/core/door.h"
#include "door/core/paths.h"
#include "door/task.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_console.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/inprocess_ipx.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"
#include "tools/mkbbs/fixture.h"

namespace qbt {

struct SampleBbs {
  qb::fixture::ConfigRaSpec configRa;
  std::vector<qb::fixture::LanguageSlot> languages;
  std::vector<qb::fixture::OnlineUser> online;
  qb::fixture::ExitInfoSpec exitInfo;
  qb::fixture::DoorSysSpec doorSys;
  qb::ConfigHeader config;
  std::vector<qb::LanguageEntry> configLanguages;

  SampleBbs() {
    configRa.sysopName = "Sigrid Sysop";
    languages.push_back({"Deutsch", true, "", ""});
    online.push_back({.name = "Otto Normal", .line = 1});
    online.push_back({.name = "Erika Muster", .line = 2});
    exitInfo.callerName = "Otto Normal";
    exitInfo.ansi = true;
    exitInfo.minutesLeft = 30;
    exitInfo.minutesUsed = 12;
    exitInfo.statusPage = 4;
    exitInfo.callerLanguage = 1;
    doorSys.port = "COM1:";
    doorSys.line = "1";
    qb::SetConfigDefaults(config);
    configLanguages.push_back(qb::DefaultLanguageEntry());  // Number 0: QBOTE.GER
    qb::LanguageEntry german = qb::DefaultLanguageEntry();
    german.SetName("Deutsch");
    german.SetNumber(1);
    configLanguages.push_back(german);
  }
};

// Writes every file of `bbs`: the door's and the line's files into `dir`, the BBS's into
// `ra`.
inline void WriteSampleBbs(qb::Dos& dos, const std::string& dir, const std::string& ra,
                           const SampleBbs& bbs) {
  using namespace qb::fixture;
  EXPECT_FALSE(WriteConfigRa(ra, bbs.configRa));
  EXPECT_FALSE(WriteLanguageRa(ra, bbs.languages));
  EXPECT_FALSE(WriteUseronBbs(ra, bbs.online));
  EXPECT_FALSE(WriteExitInfoBbs(dir, bbs.exitInfo));
  EXPECT_FALSE(WriteDoorSys(dir, bbs.doorSys));
  qb::LanguageList list;
  list.Create();
  for (const auto& e : bbs.configLanguages) EXPECT_FALSE(list.Append(e));
  qb::ConfigHeader header = bbs.config;
  EXPECT_FALSE(qb::SaveConfig(dos, dir + "/QBOTE.CFG", header, list));
}

class BbsRig {
 public:
  TempDir dir;
  std::string ra = dir.path() + "/ra";
  std::string txt = dir.path() + "/txt";
  SampleBbs bbs;

  BbsRig() : oldCwd_(std::filesystem::current_path()) {
    std::filesystem::create_directory(ra);
    std::filesystem::create_directory(txt);
    bbs.configRa.nodeFilesPath = ra + "/";
    bbs.languages[0].textPath = txt;
    const char* old = std::getenv("RA");
    if (old) oldRa_ = old;
    hadRa_ = old != nullptr;
    setenv("RA", ra.c_str(), 1);
    // The caller's line with the plain values of its settings: the bytes the tests expect.
    setenv("QBOTE_TELNET", "off", 1);
    setenv("QBOTE_CHARSET", "cp437", 1);
    std::filesystem::current_path(dir.path());
  }
  ~BbsRig() {
    task_.reset();
    std::filesystem::current_path(oldCwd_);
    if (hadRa_)
      setenv("RA", oldRa_.c_str(), 1);
    else
      unsetenv("RA");
  }

  // Writes every file of `bbs`.
  void Write() { WriteSampleBbs(dos, dir.path(), ra, bbs); }

  qb::Task& task() {
    if (!task_) task_ = std::make_unique<qb::Task>(qb::Platform{dos, clock, console, fossil, &ipx});
    return *task_;
  }

  // What RunDoor does before the semaphore and the start-up.
  void BeforeStartUp() { qb::BeginProgram(task()); }

  std::string File(std::string_view name) const { return dir.Read(name); }
  bool Exists(std::string_view name) const { return std::filesystem::exists(dir.File(name)); }

  qb::RealDos dos{dir.File("qbote")};
  qb::FakeClock clock;
  qb::FakeConsole console;
  qb::FakeFossil fossil;
  qb::InProcessNetwork network;
  qb::InProcessIpx ipx{network};

 private:
  std::filesystem::path oldCwd_;
  std::string oldRa_;
  bool hadRa_ = false;
  std::unique_ptr<qb::Task> task_;
};

}  // namespace qbt
