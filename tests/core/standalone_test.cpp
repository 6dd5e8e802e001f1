// Standalone operation on the fakes: without the RA variable a drop file named on the command
// line replaces every RemoteAccess step of the start-up by one step that reads the drop file;
// the whole door then enters the chat, writes its log and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "bbs_rig.h"
#include "common/cp437.h"
#include "common/texttable.h"
#include "door/core/door.h"
#include "door/core/main_loop.h"
#include "door/core/startup.h"
#include "support/door_log.h"

namespace qb {
namespace {

using qbt::BbsRig;

// DOS text attributes: the low four bits are the foreground and the high bits the background, so
// both are bright colours on black.
constexpr uint8_t kWhite = 0x0F, kRed = 0x0C;

// Sets an environment variable for the life of the object (unset: nullopt).
class EnvVar {
 public:
  // The old value is copied into a string before the change, as a later setenv or unsetenv may
  // invalidate the pointer getenv returned.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // A variable that was unset before is removed again, not left empty. Guards on the same name
  // undo each other correctly because locals are destroyed in reverse order.
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a bare pointer and used again in the destructor, so the name must outlive the object;
  // a string literal does.
  const char* name_;
  // nullopt means the variable did not exist, which is kept apart from one that existed with an
  // empty value.
  std::optional<std::string> old_;
};

// A sample BBS without RemoteAccess: RA unset, no CONFIG.RA, LANGUAGE.RA, USERON.BBS or
// EXITINFO.BBS anywhere; the line's drop files in the start directory.
struct StandaloneRig {
  BbsRig r;
  // These three guards keep settings of the shell that runs the tests out of the start-up. A test
  // that wants a value makes its own EnvVar after the rig, which then overrides the one here and
  // is undone first.
  EnvVar noRa{"RA", std::nullopt};
  EnvVar sysop{"QBOTE_SYSOP", std::nullopt};
  EnvVar language{"QBOTE_LANGUAGE", std::nullopt};

  // Writes the complete sample BBS and then takes the RemoteAccess files away, so QBOTE.CFG stays
  // for the start-up to read. The two drop files name different callers and times (Eri with 42
  // minutes, Hans Meier with 25), so a test can tell from the result which file was read.
  StandaloneRig() {
    r.Write();
    for (const char* f : {"CONFIG.RA", "LANGUAGE.RA", "USERON.BBS"})
      std::filesystem::remove(r.ra + "/" + f);
    std::filesystem::remove(r.dir.File("EXITINFO.BBS"));
    std::filesystem::remove(r.dir.File("DOOR.SYS"));
    fixture::Door32SysSpec d32;
    d32.commType = "0";
    d32.realName = "Erika Muster";
    d32.alias = "Eri";
    d32.minutesLeft = "42";
    d32.emulation = "1";
    d32.node = "4";
    EXPECT_FALSE(fixture::WriteDoor32Sys(r.dir.path(), d32));
    fixture::FullDoorSysSpec ds;
    ds.head.port = "COM1:";
    ds.head.line = "3";
    ds.userName = "Hans Meier";
    ds.minutesLeft = "25";
    ds.graphics = "GR";
    EXPECT_FALSE(fixture::WriteFullDoorSys(r.dir.path(), ds));
  }
  Task& t() { return r.task(); }
  // False means that a step of the start-up failed and left its message on the screen. Files,
  // variables and open handles a test needs must be set up before this call.
  bool Start(const std::vector<std::string>& params) {
    r.BeforeStartUp();
    return RunStartUp(t(), params);
  }
};

struct Seg {
  uint8_t attr;
  std::string text;
};

// The start-up's window rows 4 to 20 as text without trailing blanks, empty rows left out.
std::vector<std::string> ProgressRows(const CellScreen& s) {
  std::vector<std::string> rows;
  // Screen rows count from 0 here, so 3 to 19 are rows 4 to 20 of the window.
  for (int row = 3; row < 20; ++row) {
    // Converted from the screen's code page so that the expected texts can stand as plain UTF-8 in
    // the tests.
    std::string text = ToUtf8(s.RowText(row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // With blank rows dropped, an index in the result is no screen row. Tests of a failure
    // therefore count from the end: last the closing message, before it the error text, before
    // that the label of the failed step.
    if (!text.empty()) rows.push_back(text);
  }
  return rows;
}

TEST(Standalone, TheDropFileStepStandsInForTheRemoteAccessSteps) {
  // A failing palette keeps the progress lines on the screen.
  StandaloneRig s;
  // Must be there before the start. The palette step follows the drop file step directly, so
  // failing here leaves the lines of all earlier steps to compare, with nothing about CONFIG.RA or
  // the other RemoteAccess files among them.
  s.r.dir.Write("QBOTE.PAL", std::string(100, '\0'));
  ASSERT_FALSE(s.Start({"/D:" + s.r.dir.path() + "/DOOR.SYS"}));
  EXPECT_EQ(
      ProgressRows(s.r.console.Screen()),
      (std::vector<std::string>{
          "Prüfe System-Umgebung...  OK", "Kommandozeile auswerten...  OK", "Lese QBOTE.CFG...  OK",
          "Prüfe IPX-Protokoll...  OK", "Internet-Addresse: 00000000.020000000001",
          "Öffne IPX-Socket...  OK", "Lese Drop-Datei...  OK", "Farb-Palette anlegen...",
          "Nicht genügend Speicher, um die Farb-Palette anzulegen...",
          "Ausführung nicht möglich !"}));
  // The error lines in light red, the labels in white.
  EXPECT_EQ(s.r.console.Screen().Attr(0, 9), kWhite);
  // Attr takes the column first, then the row, both from 0.
  EXPECT_EQ(s.r.console.Screen().Attr(0, 12), kRed);
}

TEST(Standalone, DoorSysGivesTheCallerTheLineAndThePort) {
  StandaloneRig s;
  // This switch form has the path as a parameter of its own; /D: has it attached. The tests use
  // both.
  ASSERT_TRUE(s.Start({"-D", s.r.dir.path() + "/DOOR.SYS"}));
  Task& t = s.t();
  EXPECT_TRUE(t.Standalone);
  EXPECT_EQ(t.RaDirectory, "");
  EXPECT_EQ(t.LineNumber, 3);
  // Ports count from 0, so COM1: in the drop file becomes 0; a local call has -1.
  EXPECT_EQ(t.port.PortNumber(), 0);
  EXPECT_TRUE(t.port.RemoteActive());
  EXPECT_EQ(t.CallerName, "Hans Meier");
  EXPECT_EQ(t.terminal.Mode(), TerminalMode::Ansi);
  // The caller's record in memory: what the chat, the clock and the status rows read.
  const ExitInfo& x = t.ra.Exit();
  EXPECT_EQ(x.CallerName(), "Hans Meier");
  EXPECT_EQ(x.MinutesLeft(), 25);
  EXPECT_EQ(x.ConnectSpeed(), 38400);
  // GR in the drop file gives ANSI without AVATAR, in line with the terminal mode checked above.
  EXPECT_TRUE(x.HasAnsi());
  EXPECT_FALSE(x.HasAvatar());
  EXPECT_EQ(t.StatusPage, 1);
  // The BBS settings: the SysOp's default name, status colours, no message files; screen
  // files from the program directory; no online list.
  EXPECT_EQ(t.ra.Config().SysopName(), "SysOp");
  EXPECT_EQ(t.ra.Config().StatusBack(), 3);
  EXPECT_EQ(t.NodeFilesPath, "");
  EXPECT_EQ(t.ScreenFileDirectory, t.ProgramDirectory);
  EXPECT_EQ(t.ra.Online().Count(), 0);
}

// Both drop files lie in the directory, so the caller Eri in the second case proves that
// DOOR32.SYS was preferred to DOOR.SYS. The first case spells the file name in lower case although
// it is written in capitals.
TEST(Standalone, Door32SysOfALocalCallAndItsDirectory) {
  struct Case {
    const char* name;
    bool byDirectory;  // /D: names the start directory (DOOR32.SYS first), else the file
  };
  const Case cases[] = {{"the file named in another case", false}, {"the directory named", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneRig s;
    // Has to come after the rig, whose own guard unsets this variable, and before the start that
    // reads it. The value is UTF-8; the setting is expected in the door's code page, hence _cp
    // below.
    EnvVar sysop("QBOTE_SYSOP", "Jürgen Sysop");
    ASSERT_TRUE(s.Start({"/D:" + s.r.dir.path() + (c.byDirectory ? "" : "/door32.sys")}));
    Task& t = s.t();
    // Comm type 0: local operation (line 0, no caller's line, AVATAR).
    EXPECT_TRUE(t.Standalone);
    EXPECT_EQ(t.LineNumber, 0);
    EXPECT_EQ(t.port.PortNumber(), -1);
    EXPECT_FALSE(t.port.RemoteActive());
    EXPECT_EQ(t.terminal.Mode(), TerminalMode::Avatar);
    // The file holds both names; the alias wins over the real name Erika Muster.
    EXPECT_EQ(t.CallerName, "Eri");
    EXPECT_EQ(t.ra.Exit().MinutesLeft(), 42);
    EXPECT_EQ(t.ra.Config().SysopName(), "Jürgen Sysop"_cp);
  }
}

TEST(Standalone, Door32SysOfASocketCaller) {
  struct Case {
    const char* name;
    std::string emulation;  // line 10
    std::string alias;      // line 7
    TerminalMode mode;
    std::string caller;
  };
  const Case cases[] = {
      {"ANSI, the alias", "1", "Eri", TerminalMode::Ansi, "Eri"},
      {"AVATAR, no alias: the real name", "2", "", TerminalMode::Avatar, "Erika Muster"},
      {"RIP counts as ANSI", "3", "Eri", TerminalMode::Ansi, "Eri"},
      {"plain", "0", "Eri", TerminalMode::Plain, "Eri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneRig s;
    fixture::Door32SysSpec d32;
    d32.commType = "2";
    d32.handle = "7";
    d32.realName = "Erika Muster";
    d32.alias = c.alias;
    d32.minutesLeft = "33";
    d32.emulation = c.emulation;
    d32.node = "4";
    ASSERT_FALSE(fixture::WriteDoor32Sys(s.r.dir.path(), d32));
    // Makes handle 7, the one named in the drop file, count as an open socket. Without this the
    // serial step would fail as it does for handle 9 at the end of this test.
    s.r.fossil.SetOpenHandle(7, HandleKind::Socket);
    ASSERT_TRUE(s.Start({"-D", s.r.dir.path()}));
    Task& t = s.t();
    EXPECT_EQ(t.LineNumber, 4);
    EXPECT_TRUE(t.port.RemoteActive());
    // Stops the test here if nothing was attached, because the next line dereferences the
    // optional.
    ASSERT_TRUE(s.r.fossil.AttachedHandle().has_value());
    EXPECT_EQ(s.r.fossil.AttachedHandle()->fd, 7);
    EXPECT_EQ(t.terminal.Mode(), c.mode);
    EXPECT_EQ(t.CallerName, c.caller);
    EXPECT_EQ(t.ra.Exit().CallerName(), c.caller);
    EXPECT_EQ(t.ra.Exit().MinutesLeft(), 33);
  }
  // A handle that is not open fails the serial step with its text, naming the handle.
  StandaloneRig s;
  // A fresh rig, in which no handle has been declared open.
  fixture::Door32SysSpec d32;
  d32.handle = "9";
  ASSERT_FALSE(fixture::WriteDoor32Sys(s.r.dir.path(), d32));
  ASSERT_FALSE(s.Start({"-D", s.r.dir.path()}));
  const std::vector<std::string> rows = ProgressRows(s.r.console.Screen());
  // Also protects the subtractions below: size() is unsigned and would wrap around with fewer than
  // three rows.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], "Schnittstelle initialisieren...");
  EXPECT_EQ(rows[rows.size() - 2], "Die Schnittstelle 9 konnte nicht initialisiert werden...");
}

TEST(Standalone, TheLanguageIsTheRecordQboteLanguageNames) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    bool ok;
    std::string text9;
  };
  // Entry 9 serves as the probe: each table file written below replaces it with a text of its own,
  // so its content shows which table was loaded, or that none was.
  const std::string builtin9 = "QUIRLBOTE wurde vom SysOp beendet...";
  const Case cases[] = {
      {"unset: the first record (DEFAULT, QBOTE.GER)", std::nullopt, true, "Beendet (GER)"},
      {"English", "English", true, "Ended by the SysOp"},
      {"in any case", "eNGLISH", true, "Ended by the SysOp"},
      {"Deutsch has no table file: the built-in texts", "Deutsch", true, builtin9},
      {"a name QBOTE.CFG lacks", "Klingonisch", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneRig s;
    LanguageEntry english = DefaultLanguageEntry();
    english.SetName("English");
    english.SetNumber(2);
    english.SetTextTableFile("QBOTE.ENG");
    LanguageEntry deutsch = DefaultLanguageEntry();
    deutsch.SetName("Deutsch");
    deutsch.SetNumber(1);
    deutsch.SetTextTableFile("");
    // English is last in the list and Deutsch second, so a lookup that simply took the first
    // record would be noticed.
    s.r.bbs.configLanguages = {DefaultLanguageEntry(), deutsch, english};
    LanguageList list;
    list.Create();
    // Append, like SaveConfig and the fixture writers, returns an error value, so false means
    // success.
    for (const auto& e : s.r.bbs.configLanguages) ASSERT_FALSE(list.Append(e));
    ConfigHeader header = s.r.bbs.config;
    // Replaces the QBOTE.CFG the rig wrote; the start-up below reads the three languages from it.
    ASSERT_FALSE(SaveConfig(s.r.dos, s.r.dir.File("QBOTE.CFG"), header, list));
    ASSERT_FALSE(
        fixture::WriteTextTable(s.r.dir.path(), "QBOTE.ENG", {false, {{9, "Ended by the SysOp"}}}));
    ASSERT_FALSE(
        fixture::WriteTextTable(s.r.dir.path(), "QBOTE.GER", {false, {{9, "Beendet (GER)"}}}));
    EnvVar language("QBOTE_LANGUAGE", c.setting);
    const bool ok = s.Start({"/D:" + s.r.dir.path() + "/DOOR.SYS"});
    // Has to stop the test on a mismatch: the code below reads either the loaded texts or the
    // error rows, depending on this result.
    ASSERT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(s.t().texts.EntryTextOf(9), c.text9);
      continue;
    }
    // Reached just for the name missing from QBOTE.CFG. The failure is reported by the text table
    // step, where the language is needed, and not by the step that reads QBOTE.CFG.
    const std::vector<std::string> rows = ProgressRows(s.r.console.Screen());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3], "String-Tabelle anlegen...");
    EXPECT_EQ(rows[rows.size() - 2],
              "Die Sprache Klingonisch (QBOTE_LANGUAGE) ist in QBOTE.CFG nicht eingetragen...");
    EXPECT_EQ(rows.back(), "Ausführung nicht möglich !");
  }
}

TEST(Standalone, AMissingOrDamagedDropFileFailsItsStep) {
  struct Case {
    const char* name;
    std::string file;  // DOOR32.SYS written (empty: none)
  };
  const Case cases[] = {
      {"missing", ""},
      {"no name", "2\r\n3\r\n0\r\nX\r\n1\r\n\r\n\r\n9\r\n30\r\n1\r\n2\r\n"},
      {"node out of range", "0\r\n3\r\n0\r\nX\r\n1\r\nA\r\n\r\n9\r\n30\r\n1\r\n256\r\n"},
      {"minutes no number", "0\r\n3\r\n0\r\nX\r\n1\r\nA\r\n\r\n9\r\nviel\r\n1\r\n2\r\n"},
      {"cut short", "0\r\n3\r\n0\r\nX\r\n1\r\nA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneRig s;
    // The rig has already written a good DOOR32.SYS; left in place, it would make the "missing"
    // case succeed.
    std::filesystem::remove(s.r.dir.File("DOOR32.SYS"));
    if (!c.file.empty()) s.r.dir.Write("DOOR32.SYS", c.file);
    const std::string path = s.r.dir.path() + "/DOOR32.SYS";
    ASSERT_FALSE(s.Start({"/D:" + path}));
    const std::vector<std::string> rows = ProgressRows(s.r.console.Screen());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3], "Lese Drop-Datei...");
    EXPECT_EQ(rows[rows.size() - 2], "Die Drop-Datei " + path + " konnte nicht gelesen werden...");
    EXPECT_EQ(rows.back(), "Ausführung nicht möglich !");
    EXPECT_FALSE(s.r.Exists("QBOTE.LOG"));
  }
}

// A switch without a path counts as no drop file. The rig's start directory does hold two good
// ones, so this also shows that they are not picked up unasked.
TEST(Standalone, WithoutADropFileAMissingRaStillFails) {
  for (const std::vector<std::string>& params :
       {std::vector<std::string>{}, {"/L"}, {"/D:"}, {"-D"}}) {
    SCOPED_TRACE(params.empty() ? "" : params[0]);
    StandaloneRig s;
    ASSERT_FALSE(s.Start(params));
    EXPECT_FALSE(s.t().Standalone);
    EXPECT_EQ(ProgressRows(s.r.console.Screen()),
              (std::vector<std::string>{"Prüfe System-Umgebung...",
                                        "Umgebungsvariable \"RA=...\" nicht gefunden...",
                                        "Ausführung nicht möglich !"}));
  }
}

// The whole door: the chat is entered at once and waits alone; ESC ends it; the log is
// written as usual and no file of the BBS is created or written.
TEST(Standalone, TheDoorEntersTheChatAloneAndWritesOnlyItsLog) {
  StandaloneRig s;
  s.r.clock.SetDateTime(2026, 3, 2, 12, 0, 10);
  bool checked = false;
  // The hook runs inside the door's own waits, which is how the test sees the running chat. The
  // flag lets it act once, and the 5 s give the door time to get there on the fake clock.
  s.r.clock.SetWaitHook([&](uint32_t) {
    if (checked || s.r.clock.MonotonicMs() < 5000) return;
    checked = true;
    const Task& t = s.t();
    EXPECT_EQ(t.DoorState, Chatting);
    EXPECT_EQ(t.net.Tasks.TaskCount(), 1);
    EXPECT_TRUE(s.r.console.Screen().RowText(2).starts_with("┌─Hans Meier─"_cp));
    EXPECT_TRUE(s.r.console.Screen().RowText(22).starts_with("└─"_cp));
    // ESC arrives over the serial line, as typed by the caller and not at the local console; the
    // log accordingly has no entry for an abort by the SysOp.
    s.r.fossil.Feed("\x1b");
  });
  EXPECT_EQ(RunDoor(s.t(), {"/D:" + s.r.dir.path() + "/DOOR.SYS"}), 0);
  // Without this, a door that ended before 5 s would skip the checks in the hook unnoticed.
  EXPECT_TRUE(checked);
  EXPECT_EQ(qbt::LogEntries(s.r.File("QBOTE.LOG")),
            (std::vector<std::string>{"> User: Hans Meier", "> DOWN", ""}));
  EXPECT_FALSE(s.r.Exists("QBOTE.SEM"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.r.dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name == "EXITINFO.BBS" || name == "USERON.BBS" || name.starts_with("NODE"))
        << e.path();
  }
}

// The ends of a standalone chat are those of the chat on a RemoteAccess line.
TEST(Standalone, TheChatEndsAsOnARemoteAccessLine) {
  struct Case {
    const char* name;
    std::string minutes;                      // DOOR.SYS line 19
    std::function<void(StandaloneRig&)> act;  // after 5 s in the chat; null: nothing
    std::vector<std::string> log;
  };
  // The 60 minutes keep the time limit out of the way of the other ends. With 2 minutes and a
  // start at 12:00:30, the second change of the minute comes after 90 s, ahead of the idle
  // time-out at 120 s.
  const Case cases[] = {
      {"idle time-out (120 s)", "60", nullptr, {"> User: Hans Meier", "> TIMEOUT", "> DOWN", ""}},
      {"time limit",
       "2",
       nullptr,
       {"> User: Hans Meier", "> RA-Zeitlimit überschritten..."_cp, "> DOWN", ""}},
      {"carrier lost",
       "60",
       [](StandaloneRig& s) { s.r.fossil.SetCarrier(false); },
       {"> User: Hans Meier", "! CARRIER LOST", "> DOWN", ""}},
      {"Alt-X",
       "60",
       [](StandaloneRig& s) { s.r.console.PushScan(scan::AltX); },
       {"> User: Hans Meier", "> Lokaler Abbruch durch SysOp...", "> DOWN", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneRig s;
    fixture::FullDoorSysSpec ds;
    ds.head.line = "3";
    ds.userName = "Hans Meier";
    ds.minutesLeft = c.minutes;
    ASSERT_FALSE(fixture::WriteFullDoorSys(s.r.dir.path(), ds));
    s.r.clock.SetDateTime(2026, 3, 2, 12, 0, 30);
    bool acted = false;
    s.r.clock.SetWaitHook([&](uint32_t) {
      // A case without an action has an empty std::function, which tests false; calling it would
      // throw.
      if (acted || !c.act || s.r.clock.MonotonicMs() < 5000) return;
      acted = true;
      c.act(s);
    });
    // Each of these ends, the lost carrier included, gives exit code 0; what tells them apart is
    // the log.
    EXPECT_EQ(RunDoor(s.t(), {"/D:" + s.r.dir.path() + "/DOOR.SYS"}), 0);
    EXPECT_TRUE(s.t().Ended);
    EXPECT_EQ(qbt::LogEntries(s.r.File("QBOTE.LOG")), c.log);
  }
}

TEST(Standalone, APlainCallerGetsTheNeedAnsiNotice) {
  StandaloneRig s;
  fixture::FullDoorSysSpec ds;
  ds.head.line = "3";
  ds.userName = "Hans Meier";
  ds.graphics = "NG";
  ASSERT_FALSE(fixture::WriteFullDoorSys(s.r.dir.path(), ds));
  // The start-up itself accepts a caller without ANSI. The notice is chosen afterwards by
  // ChooseFirstState, which the test calls directly instead of running the whole door.
  ASSERT_TRUE(s.Start({"/D:" + s.r.dir.path() + "/DOOR.SYS"}));
  IpxPostReceives(s.t());
  ASSERT_TRUE(ChooseFirstState(s.t()));
  EXPECT_EQ(s.t().DoorState, FlagNeedAnsi);
}

}  // namespace
}  // namespace qb
