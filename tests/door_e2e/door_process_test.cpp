// The real qbote program in a fixture BBS: local runs on a pty ended with ESC, the
// semaphore between two processes, a caller on a socket who hangs up, and the termination
// signals.
#include "door_process.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "common/bytes.h"
#include "core/bbs_rig.h"
#include "platform/linux/real_dos.h"
#include "support/door_log.h"

namespace qb {
namespace {

using qbt::DoorProcess;
using qbt::LogEntries;

std::string FakeTimeLibrary() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/faketime/libfaketime.so.1"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

struct Fixture {
  qbt::TempDir dir;
  std::string ra = dir.path() + "/ra";
  qbt::SampleBbs bbs;
  RealDos dos{"/bin/true"};

  Fixture() {
    std::filesystem::create_directory(ra);
    bbs.configRa.nodeFilesPath = ra;
  }
  void Write() { qbt::WriteSampleBbs(dos, dir.path(), ra, bbs); }
  DoorProcess::Options Options(std::vector<std::string> args) const {
    DoorProcess::Options o;
    o.dir = dir.path();
    o.args = std::move(args);
    o.env = {"RA=" + ra};
    return o;
  }
  std::string Log() const { return dir.Read("QBOTE.LOG"); }
  bool Exists(const char* name) const { return std::filesystem::exists(dir.File(name)); }
};

TEST(DoorProcess, LocalRunOnAPtyEndsWithEsc) {
  Fixture f;
  f.Write();
  DoorProcess::Options o = f.Options({"/L"});
  o.pty = true;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForFile(f.dir.File("QBOTE.LOG"), "User: ", 10000)) << door.ScreenOutput();
  EXPECT_FALSE(f.Exists("QBOTE.SEM"));
  door.Type("\x1b");
  std::optional<int> code = door.WaitExit(10000);
  ASSERT_TRUE(code.has_value()) << "the door did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(LogEntries(f.Log()),
            (std::vector<std::string>{"> User: Sigrid Sysop", "> Lokaler Abbruch durch SysOp...",
                                      "> DOWN", ""}));
  EXPECT_FALSE(f.Exists("QBOTE.SEM"));
  EXPECT_NE(door.ScreenOutput().find("Back to BBS..."), std::string::npos);
}

// The caller's line is the door's own terminal (QBOTE_COM1=stdio, or a name of that tty):
// the caller gets the door's screens and nothing of the local console, neither the
// renderer's terminal codes nor the SysOp's status rows, and the caller's ESC x is a
// caller's key, never the SysOp's Alt-X.
TEST(DoorProcess, ACallerOnTheDoorsOwnTerminalGetsNothingOfTheLocalConsole) {
  for (const char* setting : {"stdio", "fd:0", "/proc/self/fd/1", "/dev/tty"}) {
    SCOPED_TRACE(setting);
    Fixture f;
    f.Write();
    DoorProcess::Options o = f.Options({});  // COM1 and line 1 from DOOR.SYS
    o.pty = true;
    o.env.push_back(std::string("QBOTE_COM1=") + setting);
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitForScreen("Cursortasten", 10000)) << qbt::Dump(door.ScreenOutput());
    ASSERT_TRUE(door.WaitForScreen("30 mins", 10000)) << qbt::Dump(door.ScreenOutput());
    // The SysOp's Alt-X if the local keyboard read this terminal; from the caller, whose
    // keys know no Alt, a lone ESC (which ends the door) and a letter. Sent again while
    // the door runs on: the door throws away what the caller typed before the selection
    // screen was complete, and nothing the caller sees tells when that has happened.
    std::optional<int> code;
    for (int i = 0; i < 10 && !code; ++i) {
      door.Type("\x1bx");
      code = door.WaitExit(1000);
    }
    ASSERT_TRUE(code.has_value()) << f.Log() << qbt::Dump(door.ScreenOutput());
    EXPECT_EQ(*code, 0);
    door.Pump(0);
    const std::string& caller = door.ScreenOutput();
    for (const char* local : {"\x1b[?1049h", "\x1b[?1049l", "\x1b(B", "\x1b[?25", "(Node", "\xe2"})
      EXPECT_EQ(caller.find(local), std::string::npos)
          << qbt::Dump(local) << " in " << qbt::Dump(caller);
    EXPECT_NE(caller.find("Back to BBS..."), std::string::npos);
    const std::vector<std::string> log = LogEntries(f.Log());
    EXPECT_EQ(std::find(log.begin(), log.end(), "> Lokaler Abbruch durch SysOp..."), log.end())
        << f.Log();
    EXPECT_EQ(log.front(), "> User: Otto Normal");
  }
}

// What the terminal shows once the door has ended: the bytes after the last switch back
// from the alternate screen (xterm), as an independent model renders them.
std::vector<std::string> RowsLeftOnTheTerminal(const std::string& out) {
  const size_t back = out.rfind("\x1b[?1049l");
  if (back == std::string::npos) return {};
  qbt::TempDir dir;
  dir.Write("tail.bin", out.substr(back + 8));
  const std::string cmd = "/usr/bin/python3 " QBOTE_SOURCE_DIR "/tests/console/pyte_screen.py < " +
                          dir.File("tail.bin");
  std::vector<std::string> rows;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return rows;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string l = line;
    if (l.rfind("ROW ", 0) != 0) continue;
    const size_t a = l.find('|'), b = l.rfind('|');
    std::string row = l.substr(a + 1, b - a - 1);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  pclose(p);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

bool HasRow(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += "|" + r + "|\n";
  return s;
}

// The local terminal shows the closing text as it is typed, 30 ms a character, and keeps
// the door's last screen once the door has ended.
TEST(DoorProcess, LocalTerminalShowsTheTypingAndKeepsTheLastScreen) {
  Fixture f;
  f.Write();
  DoorProcess::Options o = f.Options({"/L"});
  o.pty = true;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForScreen("Cursortasten", 10000)) << door.ScreenOutput();
  door.Type("\x1b");
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  door.Pump(0);
  const std::string& out = door.ScreenOutput();
  const std::string typed = "QUIRLBOTE wurde vom SysOp beendet...";
  const size_t first = out.find("wurde vom"), last = out.find("beendet...");
  ASSERT_NE(first, std::string::npos) << qbt::Dump(out);
  ASSERT_NE(last, std::string::npos) << qbt::Dump(out);
  // Each character is shown before its 30-ms wait: the last of "wurde vom SysOp
  // beendet..." arrives about 0.9 s after its first (not all at once at the end).
  EXPECT_GE(door.ScreenTimeOf(last + 9) - door.ScreenTimeOf(first), std::chrono::milliseconds(700));
  const std::vector<std::string> rows = RowsLeftOnTheTerminal(out);
  EXPECT_TRUE(HasRow(rows, typed)) << Joined(rows);
  EXPECT_TRUE(HasRow(rows, "Back to BBS...")) << Joined(rows);
}

// A start-up that fails shows its message for the second it waits, and the message can
// still be read on the terminal after the door has ended.
TEST(DoorProcess, AFailedStartUpStaysReadableAfterTheDoorHasEnded) {
  Fixture f;
  f.Write();
  DoorProcess::Options o = f.Options({"/L"});
  o.env = {};  // no RA
  o.pty = true;
  DoorProcess door(o);
  const std::string message = "Umgebungsvariable \"RA=...\" nicht gefunden...";
  ASSERT_TRUE(door.WaitForScreen("nicht gefunden...", 10000)) << door.ScreenOutput();
  const auto shown = door.ScreenTimeOf(door.ScreenOutput().find("nicht gefunden..."));
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(900));
  door.Pump(0);
  const std::vector<std::string> rows = RowsLeftOnTheTerminal(door.ScreenOutput());
  EXPECT_TRUE(HasRow(rows, message)) << Joined(rows) << qbt::Dump(door.ScreenOutput());
}

// On a terminal below 80x25 the SysOp gets a message instead of a clipped screen while the
// door serves its caller; once the terminal is large enough the whole screen comes back.
TEST(DoorProcess, ATerminalBelow80x25GetsAMessageWhileTheCallerIsServed) {
  Fixture f;
  f.Write();
  DoorProcess::Options o = f.Options({});
  o.pty = true;
  o.caller = true;
  o.rows = 20;
  o.cols = 60;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForCaller("Cursortasten", 10000)) << qbt::Dump(door.CallerOutput());
  ASSERT_TRUE(door.WaitForScreen("at least 80x25", 10000)) << qbt::Dump(door.ScreenOutput());
  EXPECT_NE(door.ScreenOutput().find("this one has 60x20"), std::string::npos)
      << qbt::Dump(door.ScreenOutput());
  EXPECT_EQ(door.ScreenOutput().find("Cursortasten"), std::string::npos);
  door.Resize(25, 80);
  EXPECT_TRUE(door.WaitForScreen("Cursortasten", 10000)) << qbt::Dump(door.ScreenOutput());
  door.HangUp();
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
}

TEST(DoorProcess, WaitsForTheSemaphoreUntilItIsDeleted) {
  Fixture f;
  f.Write();
  f.dir.Write("QBOTE.SEM", "");  // held by this process, a door in its start-up
  DoorProcess::Options o = f.Options({"/L"});
  o.pty = true;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForScreen("Semaphore-Datei gefunden...", 10000)) << door.ScreenOutput();
  // The door waits: it has not started up while the file is there.
  EXPECT_FALSE(f.Exists("QBOTE.LOG"));
  EXPECT_TRUE(door.Running());
  std::filesystem::remove(f.dir.File("QBOTE.SEM"));
  const auto deleted = std::chrono::steady_clock::now();
  ASSERT_TRUE(door.WaitForFile(f.dir.File("QBOTE.LOG"), "User: ", 10000));
  // It goes on at the next change of the seconds, far from the 20-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - deleted, std::chrono::seconds(5));
  EXPECT_FALSE(f.Exists("QBOTE.SEM"));
  door.Type("\x1b");
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
}

// The BBS hangs up (or ends the door) while another line's start-up holds the semaphore:
// the door goes at once instead of after the 20-second limit, leaves the other line's file,
// logs nothing and leaves EXITINFO.BBS as it was.
TEST(DoorProcess, TerminationSignalsEndTheSemaphoreWaitAtOnce) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    Fixture f;
    f.Write();
    f.dir.Write("QBOTE.SEM", "other line");
    const std::string exitInfo = f.dir.Read("EXITINFO.BBS");
    DoorProcess::Options o = f.Options({"/NODE:1"});
    o.pty = true;
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitForScreen("Semaphore-Datei gefunden...", 10000)) << door.ScreenOutput();
    const auto signalled = std::chrono::steady_clock::now();
    door.Signal(sig);
    ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_EQ(f.dir.Read("QBOTE.SEM"), "other line");
    EXPECT_FALSE(f.Exists("QBOTE.LOG"));
    EXPECT_EQ(f.dir.Read("EXITINFO.BBS"), exitInfo);
  }
}

TEST(DoorProcess, TerminationSignalsEndALocalRunLikeALostCarrier) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    Fixture f;
    f.Write();
    DoorProcess door(f.Options({"/L"}));
    ASSERT_TRUE(door.WaitForFile(f.dir.File("QBOTE.LOG"), "User: ", 10000));
    door.Signal(sig);
    ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
    EXPECT_EQ(LogEntries(f.Log()),
              (std::vector<std::string>{"> User: Sigrid Sysop", "! CARRIER LOST", "> DOWN", ""}));
    EXPECT_FALSE(f.Exists("QBOTE.SEM"));
  }
}

TEST(DoorProcess, CallerWhoHangsUpGetsExitInfoWrittenBack) {
  Fixture f;
  f.Write();
  EXPECT_FALSE(qb::fixture::AppendFile(f.dir.File("EXITINFO.BBS"), std::string("TRAILER")));
  const std::string before = f.dir.Read("EXITINFO.BBS");
  DoorProcess::Options o = f.Options({});
  o.caller = true;
  DoorProcess door(o);
  // The caller sees the selection screen's heading with the remaining minutes.
  ASSERT_TRUE(door.WaitForCaller("30 mins", 10000)) << qbt::Dump(door.CallerOutput());
  door.HangUp();
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  EXPECT_EQ(LogEntries(f.Log()),
            (std::vector<std::string>{"> User: Otto Normal", "! CARRIER LOST", "> DOWN", ""}));
  // Written back whole (nothing changed within a minute here), the trailer untouched.
  EXPECT_EQ(f.dir.Read("EXITINFO.BBS"), before);
}

TEST(DoorProcess, SighupEndsTheCallersRunWithNothingMoreSentOnTheLine) {
  Fixture f;
  f.Write();
  const std::string before = f.dir.Read("EXITINFO.BBS");
  DoorProcess::Options o = f.Options({});
  o.caller = true;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForCaller("30 mins", 10000)) << qbt::Dump(door.CallerOutput());
  const size_t seen = door.CallerOutput().size();
  door.Signal(SIGHUP);
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  door.Pump(0);  // whatever the door still wrote is in the socket now
  EXPECT_EQ(door.CallerOutput().find("Back to BBS...", seen), std::string::npos)
      << qbt::Dump(door.CallerOutput().substr(seen));
  EXPECT_EQ(f.dir.Read("EXITINFO.BBS"), before);  // written back, nothing counted
  EXPECT_EQ(LogEntries(f.Log()),
            (std::vector<std::string>{"> User: Otto Normal", "! CARRIER LOST", "> DOWN", ""}));
}

TEST(DoorProcess, SighupEndsADoorWhoseSendsAreBlockedAtOnce) {
  // The caller takes nothing: the door's sends on the line back up and block. A hang-up
  // must end that wait at once, not after the line's send time-out of a minute.
  Fixture f;
  f.Write();
  DoorProcess::Options o = f.Options({});
  o.caller = true;
  DoorProcess door(o);
  door.HoldCallerOutput(true);
  ASSERT_TRUE(door.WaitFor([&] { return door.CallerBytesQueued() > 0; }, 10000));
  const auto signalled = std::chrono::steady_clock::now();
  door.Signal(SIGHUP);
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  door.HoldCallerOutput(false);
  door.Pump(0);
  EXPECT_EQ(door.CallerOutput().find("Back to BBS..."), std::string::npos);
  EXPECT_EQ(LogEntries(f.Log()),
            (std::vector<std::string>{"> User: Otto Normal", "! CARRIER LOST", "> DOWN", ""}));
}

TEST(DoorProcess, SigtermAfterAMinuteChangeWritesTheCountedMinutesBack) {
  Fixture f;
  f.Write();
  const std::string before = f.dir.Read("EXITINFO.BBS");
  DoorProcess::Options o = f.Options({});  // line 1 and COM1 from DOOR.SYS
  o.caller = true;
  // The clock runs ten times as fast from 12:00:57 (libfaketime, preloaded into the door
  // itself so that the signal reaches it).
  const std::string lib = FakeTimeLibrary();
  if (lib.empty()) GTEST_SKIP() << "libfaketime is not installed";
  o.env.push_back("LD_PRELOAD=" + lib);
  o.env.push_back("FAKETIME=@2026-03-02 12:00:57 x10");
  // A sanitizer build of the door accepts the preloaded library in front of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForCaller("30 mins", 20000)) << qbt::Dump(door.CallerOutput());
  // The minute refresh in row 1 of the selection screen.
  ASSERT_TRUE(door.WaitForCaller("29 mins", 20000)) << qbt::Dump(door.CallerOutput());
  door.Signal(SIGTERM);
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  EXPECT_TRUE(door.WaitForCaller("Back to BBS...\r\n", 5000));
  Record expected(before.begin(), before.end());
  PutU16(expected, 721, 12 + 1);
  PutU16(expected, 1293, 30 - 1);
  const std::string after = f.dir.Read("EXITINFO.BBS");
  EXPECT_EQ(qbt::Dump(after), qbt::Dump(std::string(expected.begin(), expected.end())));
  EXPECT_EQ(LogEntries(f.Log()),
            (std::vector<std::string>{"> User: Otto Normal", "! CARRIER LOST", "> DOWN", ""}));
}

TEST(DoorProcess, TwoLinesWaitForTheSemaphoreOfTheirSharedDoorDirectory) {
  // One door directory for both lines (QBOTE.CFG, the semaphore), a start directory per
  // line (its log). The semaphore is held by a third process, a door in its start-up.
  Fixture f;
  f.Write();
  const std::string program = f.dir.File("door");
  const std::string line2 = f.dir.File("line2");
  std::filesystem::create_directory(program);
  std::filesystem::create_directory(line2);
  std::filesystem::rename(f.dir.File("QBOTE.CFG"), program + "/QBOTE.CFG");
  qbt::WriteHostFile(program + "/QBOTE.SEM", "");
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (const std::string& start : {f.dir.path(), line2}) {
    DoorProcess::Options o = f.Options({"/L"});
    o.dir = start;
    o.programDir = program;
    o.pty = true;
    doors.push_back(std::make_unique<DoorProcess>(o));
  }
  for (auto& d : doors)
    ASSERT_TRUE(d->WaitForScreen("Semaphore-Datei gefunden...", 10000)) << d->ScreenOutput();
  // Both wait: neither has started up while the file is there.
  EXPECT_FALSE(f.Exists("QBOTE.LOG"));
  EXPECT_FALSE(std::filesystem::exists(line2 + "/QBOTE.LOG"));
  std::filesystem::remove(program + "/QBOTE.SEM");
  ASSERT_TRUE(doors[0]->WaitForFile(f.dir.File("QBOTE.LOG"), "User: ", 10000));
  ASSERT_TRUE(doors[1]->WaitForFile(line2 + "/QBOTE.LOG", "User: ", 10000));
  for (auto& d : doors) {
    d->Type("\x1b");
    ASSERT_EQ(d->WaitExit(10000), std::optional<int>(0));
  }
  for (const std::string& dir : {program, f.dir.path(), line2})
    EXPECT_FALSE(std::filesystem::exists(dir + "/QBOTE.SEM")) << dir;
  EXPECT_FALSE(std::filesystem::exists(program + "/QBOTE.LOG"));
  EXPECT_EQ(LogEntries(qbt::ReadHostFile(line2 + "/QBOTE.LOG")),
            (std::vector<std::string>{"> User: Sigrid Sysop", "> Lokaler Abbruch durch SysOp...",
                                      "> DOWN", ""}));
}

// The creates and deletes of QBOTE.SEM in a directory, in order: "C" and "D" letters.
class SemaphoreEvents {
 public:
  explicit SemaphoreEvents(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE);
  }
  ~SemaphoreEvents() {
    if (fd_ >= 0) close(fd_);
  }
  SemaphoreEvents(const SemaphoreEvents&) = delete;
  SemaphoreEvents& operator=(const SemaphoreEvents&) = delete;
  [[nodiscard]] bool ok() const { return fd_ >= 0; }
  // Everything seen so far, added to what earlier calls returned.
  const std::string& Letters() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        if (e->len > 0 && strcasecmp(e->name, "QBOTE.SEM") == 0)
          letters_ += (e->mask & IN_CREATE) ? 'C' : 'D';
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return letters_;
  }

 private:
  int fd_;
  std::string letters_;
};

TEST(DoorProcess, LinesStartingAtTheSameMomentStartUpOneAfterTheOther) {
  // Six doors wait for a semaphore held by this process; when it goes, all test for it at
  // the same change of the seconds (within one clock tick of each other). One takes it; each
  // other waits for the holder's delete, so the start-ups follow each other.
  Fixture f;
  f.Write();
  const std::string program = f.dir.File("door");
  std::filesystem::create_directory(program);
  std::filesystem::rename(f.dir.File("QBOTE.CFG"), program + "/QBOTE.CFG");
  qbt::WriteHostFile(program + "/QBOTE.SEM", "");
  SemaphoreEvents events(program);
  ASSERT_TRUE(events.ok());
  std::vector<std::string> starts;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int line = 1; line <= 6; ++line) {
    starts.push_back(f.dir.File("line" + std::to_string(line)));
    std::filesystem::create_directory(starts.back());
    DoorProcess::Options o = f.Options({"/L"});
    o.dir = starts.back();
    o.programDir = program;
    o.pty = true;
    doors.push_back(std::make_unique<DoorProcess>(o));
  }
  for (auto& d : doors)
    ASSERT_TRUE(d->WaitForScreen("Semaphore-Datei gefunden...", 10000)) << d->ScreenOutput();
  std::filesystem::remove(program + "/QBOTE.SEM");
  // Six start-ups in turn, each after the seconds change that follows the last delete: on a
  // loaded machine (the sanitizer build beside the other tests) that takes a while.
  for (size_t i = 0; i < doors.size(); ++i)
    ASSERT_TRUE(doors[i]->WaitForFile(starts[i] + "/QBOTE.LOG", "User: ", 60000)) << i;
  for (auto& d : doors) {
    d->Type("\x1b");
    ASSERT_EQ(d->WaitExit(10000), std::optional<int>(0));
  }
  // This process's delete, then each door's semaphore in turn: never two at once.
  EXPECT_EQ(events.Letters(), "D" + std::string("CDCDCDCDCDCD"));
  EXPECT_FALSE(std::filesystem::exists(program + "/QBOTE.SEM"));
}

TEST(DoorProcess, NamedLineCountsAMinuteAndWritesExitInfoBack) {
  // /NODE:3: no DOOR.SYS, no caller; EXITINFO.BBS is read and written back. The door's
  // clock is the test's (libfaketime reading a time file on every clock call): it is set a
  // minute on while the selection screen is shown, then the SysOp presses ESC.
  const std::string lib = FakeTimeLibrary();
  if (lib.empty()) GTEST_SKIP() << "libfaketime is not installed";
  Fixture f;
  f.Write();
  EXPECT_FALSE(qb::fixture::AppendFile(f.dir.File("EXITINFO.BBS"), std::string("TRAILER")));
  const std::string before = f.dir.Read("EXITINFO.BBS");
  const std::string timeFile = f.dir.File("now");
  qbt::WriteHostFile(timeFile, "@2026-03-02 12:00:30\n");
  DoorProcess::Options o = f.Options({"/NODE:3"});
  o.pty = true;
  o.env.push_back("LD_PRELOAD=" + lib);
  o.env.push_back("FAKETIME_TIMESTAMP_FILE=" + timeFile);
  o.env.push_back("FAKETIME_NO_CACHE=1");
  o.env.push_back("DONT_FAKE_MONOTONIC=1");
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
  DoorProcess door(o);
  // The selection screen is drawn by the first pass of the loop.
  ASSERT_TRUE(door.WaitForScreen("Welche Benutzer", 10000)) << door.ScreenOutput();
  qbt::WriteHostFile(timeFile, "@2026-03-02 12:01:10\n");
  // The pass that takes the key reads the clock too, so the minute change is counted at
  // the latest there.
  door.Type("\x1b");
  ASSERT_EQ(door.WaitExit(10000), std::optional<int>(0));
  Record expected(before.begin(), before.end());
  PutU16(expected, 721, 12 + 1);   // MinutesUsed
  PutU16(expected, 1293, 30 - 1);  // MinutesLeft; StatusPage 4 and the trailer kept
  EXPECT_EQ(qbt::Dump(f.dir.Read("EXITINFO.BBS")),
            qbt::Dump(std::string(expected.begin(), expected.end())));
  EXPECT_EQ(LogEntries(f.Log()),
            (std::vector<std::string>{"> User: Otto Normal", "> Lokaler Abbruch durch SysOp...",
                                      "> DOWN", ""}));
  EXPECT_FALSE(f.Exists("QBOTE.SEM"));
}

}  // namespace
}  // namespace qb
