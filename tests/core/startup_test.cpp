#include "door/core/startup.h"

#include <gtest/gtest.h>

#include <functional>

#include "bbs_rig.h"
#include "common/cp437.h"
#include "door/core/semaphore.h"
#include "door/net/net.h"
#include "door/task.h"

namespace qb {
namespace {

using qbt::BbsRig;

constexpr uint8_t kWhite = 0x0F, kRed = 0x0C;

struct Seg {
  uint8_t attr;
  std::string text;
};

// The local screen that the start-up should leave: the banner, then `segs` written in the
// text window of rows 4 to 20, then the end of the start-up (window back to the whole
// screen, a line break) and, after a failure, the cursor at column 1 of row 22.
CellScreen ExpectedScreen(const std::vector<Seg>& segs, bool failed) {
  CellScreen s;
  s.SetTextAttr(0x0F);
  s.Clear();
  s.SetColours(9, 7);
  s.Write(std::string(20, ' ') + "QUIRLBOTE  Multiline-Chat-Utility  v1.00" + std::string(20, ' '));
  s.Write(std::string(27, ' ') + "Freie Neufassung für Linux"_cp + std::string(27, ' '));
  s.SetColours(15, 0);
  s.SetWindow(1, 4, 80, 20);
  for (const Seg& g : segs) {
    s.SetTextAttr(g.attr);
    s.Write(g.text);
  }
  s.SetColours(15, 0);
  s.FullWindow();
  s.Write("\r\n");
  if (failed) s.GotoXY(1, 22);
  return s;
}

// Labels completed by "OK".
std::vector<Seg> Ok(std::initializer_list<const char*> labels) {
  std::vector<Seg> v;
  for (const char* l : labels) v.push_back({kWhite, FromUtf8(l) + "OK\r\n"});
  return v;
}

std::vector<Seg> operator+(std::vector<Seg> a, const std::vector<Seg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A label followed by its error lines in light red.
std::vector<Seg> Failed(const char* label, std::vector<std::string> lines) {
  std::vector<Seg> v{{kWhite, FromUtf8(label)}};
  std::string red;
  for (const std::string& l : lines) red += l + "\r\n";
  v.push_back({kRed, red});
  return v;
}

const char* const kL1 = "Prüfe System-Umgebung...  ";
const char* const kL2 = "Kommandozeile auswerten...  ";
const char* const kL3 = "Verfügbare Sprachen suchen...  ";
const char* const kL4 = "Lese QBOTE.CFG...  ";
const char* const kL5 = "Lese CONFIG.RA...  ";
const char* const kL6 = "Prüfe auf Multiline-System...  ";
const char* const kL7 = "Prüfe IPX-Protokoll...  ";
const char* const kL9 = "Öffne IPX-Socket...  ";
const char* const kL10 = "DOOR.SYS lesen...  ";
const char* const kL11 = "Online-User registrieren...  ";
const char* const kL12 = "EXITINFO.BBS lesen...  ";
const char* const kL13 = "Farb-Palette anlegen...  ";
const char* const kL14 = "String-Tabelle anlegen...  ";
const char* const kL15 = "Schnittstelle initialisieren...  ";

// Steps 1-7, the address line and step 9.
std::vector<Seg> ThroughSocket() {
  return Ok({kL1, kL2, kL3, kL4, kL5, kL6, kL7}) +
         std::vector<Seg>{{kWhite, "Internet-Addresse: 00000000.020000000001\r\n"}} + Ok({kL9});
}

std::string NotPossible() {
  return "Ausführung nicht möglich !"_cp;
}

void ExpectScreen(const CellScreen& actual, const CellScreen& expected) {
  EXPECT_EQ(qbt::SnapshotText(actual), qbt::SnapshotText(expected));
  EXPECT_EQ(qbt::SnapshotAttrs(actual, 0, 21), qbt::SnapshotAttrs(expected, 0, 21));
  EXPECT_EQ(actual.WhereX(), expected.WhereX());
  EXPECT_EQ(actual.WhereY(), expected.WhereY());
}

TEST(StartUp, BannerLines) {
  EXPECT_EQ(BannerCredit().size(), 26u);
  const std::string title = BannerLine(kBannerTitle);
  EXPECT_EQ(title, std::string(20, ' ') + std::string(kBannerTitle) + std::string(20, ' '));
  // Halves round up, and at least one blank is always appended.
  EXPECT_EQ(BannerLine("abc"), std::string(39, ' ') + "abc" + std::string(38, ' '));
  EXPECT_EQ(BannerLine(std::string(80, 'x')), std::string(80, 'x') + " ");
  EXPECT_EQ(BannerLine(std::string(79, 'x')), " " + std::string(79, 'x') + " ");
}

struct FailCase {
  const char* name;
  std::function<void(BbsRig&)> prepare;
  std::vector<std::string> params;
  // The expected window output, built from the rig's directories.
  std::function<std::vector<Seg>(BbsRig&, const std::string& start, const std::string& raDir)> segs;
};

TEST(StartUp, FailuresShowTheirTextsAndStopTheSequence) {
  const FailCase cases[] = {
      {"RA missing",
       [](BbsRig&) { unsetenv("RA"); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Failed(kL1,
                       {"\r\n\r\nUmgebungsvariable \"RA=...\" nicht gefunden...", NotPossible()});
       }},
      {"RA empty",
       [](BbsRig&) { setenv("RA", "", 1); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Failed(kL1,
                       {"\r\n\r\nUmgebungsvariable \"RA=...\" nicht gefunden...", NotPossible()});
       }},
      {"LANGUAGE.RA missing",
       [](BbsRig& r) { std::filesystem::remove(r.ra + "/LANGUAGE.RA"); },
       {},
       [](BbsRig&, const std::string&, const std::string& raDir) {
         return Ok({kL1, kL2}) + Failed(kL3, {"\r\n\r\nDie Datei " + raDir +
                                                  "LANGUAGE.RA konnte nicht gelesen werden...",
                                              NotPossible()});
       }},
      {"QBOTE.CFG missing",
       [](BbsRig& r) { std::filesystem::remove(r.dir.File("QBOTE.CFG")); },
       {},
       [](BbsRig& r, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3}) +
                Failed(kL4, {"\r\n\r\nDie Datei " + r.task().ProgramDirectory +
                                 "QBOTE.CFG konnte nicht gefunden werden...",
                             NotPossible()});
       }},
      {"QBOTE.CFG short",
       [](BbsRig& r) { r.dir.Write("QBOTE.CFG", std::string(100, '\0')); },
       {},
       [](BbsRig& r, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3}) +
                Failed(kL4, {"\r\n\r\nDie Datei " + r.task().ProgramDirectory +
                                 "QBOTE.CFG konnte nicht gelesen werden...",
                             NotPossible()});
       }},
      {"CONFIG.RA in neither directory",
       [](BbsRig& r) { std::filesystem::remove(r.ra + "/CONFIG.RA"); },
       {},
       [](BbsRig&, const std::string& start, const std::string& raDir) {
         return Ok({kL1, kL2, kL3, kL4}) +
                Failed(kL5, {"\r\n\r\nDie Datei CONFIG.RA konnte weder im Verzeichnis",
                             raDir + " noch im Verzeichnis", start + " gefunden werden...",
                             NotPossible()});
       }},
      {"CONFIG.RA short (no last line)",
       [](BbsRig& r) {
         EXPECT_FALSE(qb::fixture::WriteFile(r.ra + "/CONFIG.RA", std::string(6330, '\0')));
       },
       {},
       [](BbsRig&, const std::string&, const std::string& raDir) {
         return Ok({kL1, kL2, kL3, kL4}) + Failed(kL5, {"\r\n\r\nDie Datei " + raDir + "CONFIG.RA",
                                                        "konnte nicht gelesen werden..."});
       }},
      {"not a multi-line system",
       [](BbsRig& r) {
         r.bbs.configRa.multiLine = 2;
         EXPECT_FALSE(qb::fixture::WriteConfigRa(r.ra, r.bbs.configRa));
       },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3, kL4, kL5}) +
                Failed(kL6, {"\r\n\r\nRemote-Access muß als MULTILINE-System konfiguriert "
                             "sein..."_cp,
                             NotPossible()});
       }},
      {"no network driver",
       [](BbsRig& r) { r.ipx.SetInstalled(false); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3, kL4, kL5, kL6}) +
                Failed(kL7, {"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp, NotPossible()});
       }},
      {"network driver refuses its key file",
       [](BbsRig& r) {
         r.ipx.SetInstalled(false, "QBOTE.KEY: /srv/QBOTE.KEY: others may read it");
       },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3, kL4, kL5, kL6}) +
                Failed(kL7, {"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp,
                             "QBOTE.KEY: /srv/QBOTE.KEY: others may read it", NotPossible()});
       }},
      {"line offset that is no number from 0 to 254",
       [](BbsRig&) { setenv("QBOTE_NET_LINE_OFFSET", "255", 1); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3, kL4, kL5, kL6}) +
                Failed(kL7,
                       {"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp,
                        "QBOTE_NET_LINE_OFFSET=255: not a number from 0 to 254", NotPossible()});
       }},
      {"line offset that moves the line beyond 255",
       [](BbsRig&) { setenv("QBOTE_NET_LINE_OFFSET", "250", 1); },
       {"/NODE:6"},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() +
                Failed("", {"\r\n\r\nKonnte IPX-Socket nicht öffnen..."_cp,
                            "QBOTE_NET_LINE_OFFSET=250: line 6 would be line 256 on the "
                            "network, beyond 255",
                            NotPossible()});
       }},
      {"network socket cannot be opened",
       [](BbsRig& r) { r.ipx.SetSocketTableSize(0); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3, kL4, kL5, kL6, kL7}) +
                std::vector<Seg>{{kWhite, "Internet-Addresse: 00000000.020000000001\r\n"}} +
                Failed(kL9, {"\r\n\r\nKonnte IPX-Socket nicht öffnen..."_cp, NotPossible()});
       }},
      {"DOOR.SYS missing",
       [](BbsRig& r) { std::filesystem::remove(r.dir.File("DOOR.SYS")); },
       {},
       [](BbsRig&, const std::string& start, const std::string&) {
         return ThroughSocket() + Failed(kL10, {"\r\n\r\nDie Datei " + start +
                                                    "DOOR.SYS konnte nicht gelesen werden...",
                                                NotPossible()});
       }},
      {"DOOR.SYS line 4 outside 1-255",
       [](BbsRig& r) {
         r.bbs.doorSys.line = "0";
         EXPECT_FALSE(qb::fixture::WriteDoorSys(r.dir.path(), r.bbs.doorSys));
       },
       {"/NODE:X"},
       [](BbsRig&, const std::string& start, const std::string&) {
         return ThroughSocket() + Failed(kL10, {"\r\n\r\nDie Datei " + start +
                                                    "DOOR.SYS konnte nicht gelesen werden...",
                                                NotPossible()});
       }},
      {"USERON.BBS missing",
       [](BbsRig& r) { std::filesystem::remove(r.ra + "/USERON.BBS"); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() + Ok({kL10}) +
                Failed(kL11,
                       {"\r\n\r\nFehler beim registrieren der Online-User...", NotPossible()});
       }},
      {"EXITINFO.BBS short",
       [](BbsRig& r) { r.dir.Write("EXITINFO.BBS", std::string(2362, '\0')); },
       {},
       [](BbsRig&, const std::string& start, const std::string&) {
         return ThroughSocket() + Ok({kL10, kL11}) +
                Failed(kL12, {"\r\n\r\nDie Datei " + start +
                                  "EXITINFO.BBS konnte nicht gelesen werden...",
                              NotPossible()});
       }},
      {"QBOTE.PAL short",
       [](BbsRig& r) { r.dir.Write("QBOTE.PAL", std::string(100, '\0')); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() + Ok({kL10, kL11, kL12}) +
                Failed(kL13, {"\r\n\r\nNicht genügend Speicher, um die Farb-Palette "
                              "anzulegen..."_cp,
                              NotPossible()});
       }},
      {"text table short",
       [](BbsRig& r) { r.dir.Write("QBOTE.GER", std::string(300, '\0')); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() + Ok({kL10, kL11, kL12, kL13}) +
                Failed(kL14, {"\r\n\r\nNicht genügend Speicher, um die String-Tabelle "
                              "anzulegen..."_cp,
                              NotPossible()});
       }},
      {"no carrier on the caller's line",
       [](BbsRig& r) { r.fossil.SetCarrier(false); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() + Ok({kL10, kL11, kL12, kL13, kL14}) +
                Failed(kL15,
                       {"\r\n\r\nDie Schnittstelle COM1: konnte nicht initialisiert werden...",
                        NotPossible()});
       }},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    BbsRig r;
    r.Write();
    c.prepare(r);
    r.BeforeStartUp();
    const std::string sem = r.task().ProgramDirectory + "QBOTE.SEM";
    CreateSemaphore(r.dos, sem);
    const uint64_t before = r.clock.MonotonicMs();
    EXPECT_FALSE(RunStartUp(r.task(), c.params));
    const std::string start = r.task().StartDirectory;
    const std::string raDir = r.task().RaDirectory;
    ExpectScreen(r.console.Screen(), ExpectedScreen(c.segs(r, start, raDir), true));
    // One second's pause; the semaphore is gone, nothing is logged.
    EXPECT_EQ(r.clock.MonotonicMs() - before, 1000u);
    EXPECT_FALSE(r.Exists("QBOTE.SEM"));
    EXPECT_FALSE(r.Exists("QBOTE.LOG"));
    unsetenv("QBOTE_NET_LINE_OFFSET");
  }
}

TEST(StartUp, LineOffsetMovesOnlyTheNetworkLine) {
  struct Case {
    const char* offset;  // nullptr: not set
    std::vector<std::string> params;
    int line;
    int networkLine;
  };
  const Case cases[] = {
      {nullptr, {}, 1, 1},     {"", {}, 1, 1},
      {"0", {}, 1, 1},         {"10", {}, 1, 11},
      {"254", {}, 1, 255},     {"007", {"/NODE:7"}, 7, 14},
      {"200", {"/L"}, 0, 200}, {"55", {"/NODE:200"}, 200, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset ? c.offset : "unset");
    if (c.offset)
      setenv("QBOTE_NET_LINE_OFFSET", c.offset, 1);
    else
      unsetenv("QBOTE_NET_LINE_OFFSET");
    BbsRig r;
    r.Write();
    r.BeforeStartUp();
    ASSERT_TRUE(RunStartUp(r.task(), c.params));
    EXPECT_EQ(r.task().LineNumber, c.line);
    EXPECT_EQ(NetworkLine(r.task()), c.networkLine);
    unsetenv("QBOTE_NET_LINE_OFFSET");
  }
}

TEST(StartUp, SuccessOnACallersLine) {
  BbsRig r;
  r.Write();
  r.BeforeStartUp();
  ASSERT_TRUE(RunStartUp(r.task(), {}));
  Task& t = r.task();
  // The screen is cleared.
  EXPECT_EQ(qbt::SnapshotText(r.console.Screen(), 0, 0), "|" + std::string(80, ' ') + "|\n");
  EXPECT_EQ(t.LineNumber, 1);
  EXPECT_EQ(t.port.PortNumber(), 0);
  EXPECT_TRUE(t.port.RemoteActive());
  EXPECT_EQ(t.doorSys.portName, "COM1:");
  EXPECT_EQ(t.terminal.Mode(), TerminalMode::Ansi);
  EXPECT_EQ(t.CallerName, "Otto Normal");
  EXPECT_EQ(t.StatusPage, 4);
  // The own line is taken out of the online list.
  ASSERT_EQ(t.ra.Online().Count(), 1);
  OnlineRecord u;
  EXPECT_FALSE(t.ra.Online().Get(0, u));
  EXPECT_EQ(u.OnlineName(), "Erika Muster");
  EXPECT_EQ(t.RaDirectory, UpperAscii(r.ra) + "\\");
  EXPECT_EQ(t.StartDirectory.back(), '\\');
  // CONFIG.RA names the directory with a slash; the backslash is appended all the same.
  EXPECT_EQ(t.NodeFilesPath, r.ra + "/\\");
  EXPECT_EQ(t.ScreenFileDirectory, r.txt + "\\");
  EXPECT_EQ(t.config.ChatTimeout(), 120);
}

TEST(StartUp, CommandLineNamesTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    int line;
    bool doorSysRead;
    bool exitInfoRead;
    TerminalMode mode;
  };
  const Case cases[] = {
      {"/NODE:7", {"/NODE:7"}, 7, false, true, TerminalMode::Ansi},
      {"/L", {"/L"}, 0, false, false, TerminalMode::Avatar},
      {"/node:l", {"/node:l"}, 0, false, false, TerminalMode::Avatar},
      {"/NODE:0", {"/NODE:0"}, 0, false, false, TerminalMode::Avatar},
      {"/NODE:256 reads DOOR.SYS", {"/NODE:256"}, 1, true, true, TerminalMode::Ansi},
      {"/NODE:5 /NODE:X reads DOOR.SYS", {"/NODE:5", "/NODE:X"}, 1, true, true, TerminalMode::Ansi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsRig r;
    r.Write();
    r.BeforeStartUp();
    ASSERT_TRUE(RunStartUp(r.task(), c.params));
    Task& t = r.task();
    EXPECT_EQ(t.LineNumber, c.line);
    EXPECT_EQ(t.doorSys.portName, c.doorSysRead ? "COM1:" : "");
    EXPECT_EQ(t.port.PortNumber(), c.doorSysRead ? 0 : -1);
    EXPECT_EQ(t.port.RemoteActive(), c.doorSysRead);
    EXPECT_EQ(t.CallerName, c.exitInfoRead ? "Otto Normal" : "");
    EXPECT_EQ(t.terminal.Mode(), c.mode);
  }
}

TEST(StartUp, LocalRunShowsNoDoorSysOrExitInfoLabel) {
  // Without DOOR.SYS and EXITINFO.BBS a local run starts; a short text table makes its
  // start-up fail at step 14 so that the progress lines stay on the screen.
  BbsRig r;
  r.Write();
  std::filesystem::remove(r.dir.File("DOOR.SYS"));
  std::filesystem::remove(r.dir.File("EXITINFO.BBS"));
  r.BeforeStartUp();
  ASSERT_TRUE(RunStartUp(r.task(), {"/local"}));

  BbsRig f;
  f.Write();
  std::filesystem::remove(f.dir.File("DOOR.SYS"));
  std::filesystem::remove(f.dir.File("EXITINFO.BBS"));
  f.dir.Write("QBOTE.GER", std::string(300, '\0'));
  f.BeforeStartUp();
  ASSERT_FALSE(RunStartUp(f.task(), {"/L"}));
  ExpectScreen(f.console.Screen(),
               ExpectedScreen(ThroughSocket() + Ok({kL11, kL13}) +
                                  Failed(kL14, {"\r\n\r\nNicht genügend Speicher, um die "
                                                "String-Tabelle anzulegen..."_cp,
                                                NotPossible()}),
                              true));
}

TEST(StartUp, ConfigRaOfTheStartDirectoryWins) {
  BbsRig r;
  r.Write();
  qb::fixture::ConfigRaSpec local = r.bbs.configRa;
  local.sysopName = "Lokaler Sysop";
  local.nodeFilesPath = "C:\\NODES";
  EXPECT_FALSE(qb::fixture::WriteConfigRa(r.dir.path(), local));
  r.BeforeStartUp();
  ASSERT_TRUE(RunStartUp(r.task(), {"/L"}));
  EXPECT_EQ(r.task().ra.Config().SysopName(), "Lokaler Sysop");
  EXPECT_EQ(r.task().NodeFilesPath, "C:\\NODES\\");
}

TEST(StartUp, OnlineListKeepsOnlyOtherVisibleUsers) {
  BbsRig r;
  r.bbs.online = {{.name = "Otto Normal", .line = 1},
                  {.name = "Versteckt", .line = 3, .attribute = 8},
                  {.name = "Zweiter Otto", .line = 1}};
  r.Write();
  r.BeforeStartUp();
  ASSERT_TRUE(RunStartUp(r.task(), {}));
  EXPECT_EQ(r.task().ra.Online().Count(), 0);
}

TEST(StartUp, ScreenFileDirectoryFollowsTheLanguageNumber) {
  struct Case {
    const char* name;
    int callerLanguage;
    std::string expected;
  };
  // LANGUAGE.RA: slot 1 Deutsch, slot 2 free, slot 3 English. The list then holds Deutsch
  // (Number 1) at position 0, English (3) at 1, and the records QBOTE.CFG adds behind them:
  // DEFAULT (0) at 2 and "Extra" (5, with a TextPath of its own) at 3. The directory is
  // chosen by Number, not by position n - 1.
  const Case cases[] = {
      {"language 0 takes position 0", 0, "/l/de\\"},           {"language 1", 1, "/l/de\\"},
      {"language 3 is English, not position 2", 3, "/l/en\\"}, {"language 2 has no entry", 2, ""},
      {"a language only QBOTE.CFG knows", 5, "/l/x\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsRig r;
    r.bbs.languages = {
        {"Deutsch", true, "/l/de", ""}, {"", true, "", ""}, {"English", true, "/l/en", ""}};
    LanguageEntry extra;
    extra.SetName("Extra");
    extra.SetNumber(5);
    extra.SetTextPath("/l/x");
    r.bbs.configLanguages = {DefaultLanguageEntry(), extra};
    r.bbs.exitInfo.callerLanguage = static_cast<uint8_t>(c.callerLanguage);
    r.Write();
    r.BeforeStartUp();
    ASSERT_TRUE(RunStartUp(r.task(), {"/NODE:1"}));
    EXPECT_EQ(r.task().ScreenFileDirectory, c.expected);
  }
}

}  // namespace
}  // namespace qb
