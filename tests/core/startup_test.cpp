/*
 * Runs the whole start-up sequence against a simulated BBS installation and checks what it leaves
 * on the local screen and in the task. Each case builds a new BbsRig, writes its files, lets the
 * case damage or replace some of them, calls BeforeStartUp() and then RunStartUp() with
 * command-line parameters. For failing runs the expected screen is assembled from coloured text
 * segments, one group per step, drawn on a second CellScreen and compared with the real one. A
 * successful run clears the screen, so those tests look at the task's fields, the port and the
 * attached handle instead.
 */
#include "door/core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "bbs_rig.h"
#include "common/cp437.h"
#include "door/core/semaphore.h"

namespace qb {
namespace {

using qbt::BbsRig;

// Text attributes: the low four bits are the foreground colour, the high four the background, here
// black for both.
constexpr uint8_t kWhite = 0x0F, kRed = 0x0C;

// One run of text in a single colour. The text must already be in the screen's code page, because
// ExpectedScreen writes it without converting it.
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
  // 20 + 40 + 20 characters fill the 80 columns exactly, so the next Write starts on the following
  // row without a line break. The second line works out the same way as 27 + 26 + 27, provided
  // that the umlaut has been converted to one byte; in UTF-8 it would count as two.
  s.Write(std::string(20, ' ') + "QUIRLBOTE  Multiline-Chat-Utility  v1.00" + std::string(20, ' '));
  s.Write(std::string(27, ' ') + "Freie Neufassung für Linux"_cp + std::string(27, ' '));
  s.SetColours(15, 0);
  // The window is set only after the banner is drawn, so that scrolling or wrapping of the
  // segments stays below it.
  s.SetWindow(1, 4, 80, 20);
  for (const Seg& g : segs) {
    s.SetTextAttr(g.attr);
    s.Write(g.text);
  }
  s.SetColours(15, 0);
  // The window has to go before the cursor is placed, since row 22 lies outside rows 4 to 20.
  s.FullWindow();
  s.Write("\r\n");
  if (failed) s.GotoXY(1, 22);
  return s;
}

// Labels completed by "OK".
std::vector<Seg> Ok(std::initializer_list<const char*> labels) {
  // Takes raw UTF-8 labels and converts them here, so callers pass the kL constants as they are.
  // Each label and its "OK" form one white segment that ends the line.
  std::vector<Seg> v;
  for (const char* l : labels) v.push_back({kWhite, FromUtf8(l) + "OK\r\n"});
  return v;
}

// Joins step groups in screen order, so an expectation reads as "these steps passed, then this one
// failed". The left operand is taken by value and extended; the right one is copied behind it.
std::vector<Seg> operator+(std::vector<Seg> a, const std::vector<Seg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A label followed by its error lines in light red.
std::vector<Seg> Failed(const char* label, std::vector<std::string> lines) {
  // Only the label is converted from UTF-8. The error lines are taken as they come, so a line with
  // an umlaut needs _cp at the call.
  std::vector<Seg> v{{kWhite, FromUtf8(label)}};
  std::string red;
  // Every line gets one line break after it and none before. The callers therefore start their
  // first line with two breaks: one ends the row of the label, the other leaves an empty row.
  for (const std::string& l : lines) red += l + "\r\n";
  v.push_back({kRed, red});
  return v;
}

// Step labels, numbered by their position in the sequence. There is no kL8 because step 8 prints
// the network address without an "OK"; ThroughSocket() supplies that line. Step 10 has two labels,
// and which one appears depends on the kind of drop file that is read.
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
const char* const kL10Door32 = "DOOR32.SYS lesen...  ";

// A DOOR32.SYS text: comm type, handle, emulation and node; the other lines sample values.
std::string Door32Text(const char* comm, const char* handle, const char* emulation,
                       const char* node) {
  // The user name in these sample lines differs from the one the tests expect in CallerName, so
  // taking the name from the drop file instead of EXITINFO.BBS would be noticed.
  std::string s;
  for (const char* l :
       {comm, handle, "38400", "Test BBS", "17", "Dora Drop", "Dora", "20", "45", emulation, node})
    s += std::string(l) + "\r\n";
  return s;
}

// Steps 1-7, the address line and step 9.
std::vector<Seg> ThroughSocket() {
  // The cases that fail at step 10 or later share this beginning. The address line is a plain
  // segment because Ok() would append "OK" to it.
  return Ok({kL1, kL2, kL3, kL4, kL5, kL6, kL7}) +
         std::vector<Seg>{{kWhite, "Internet-Addresse: 00000000.020000000001\r\n"}} + Ok({kL9});
}

std::string NotPossible() {
  return "Ausführung nicht möglich !"_cp;
}

// Compares text and colours separately, so a failure shows which of the two is wrong. Attribute
// rows count from 0, so row 21 is the row GotoXY calls 22, where the cursor rests after a failure.
void ExpectScreen(const CellScreen& actual, const CellScreen& expected) {
  EXPECT_EQ(qbt::SnapshotText(actual), qbt::SnapshotText(expected));
  EXPECT_EQ(qbt::SnapshotAttrs(actual, 0, 21), qbt::SnapshotAttrs(expected, 0, 21));
  EXPECT_EQ(actual.WhereX(), expected.WhereX());
  EXPECT_EQ(actual.WhereY(), expected.WhereY());
}

TEST(StartUp, BannerLines) {
  EXPECT_EQ(BannerCredit().size(), 26u);
  // 80 - 40 leaves 40 blanks, 20 on each side, which is the same line that ExpectedScreen spells
  // out by hand.
  const std::string title = BannerLine(kBannerTitle);
  EXPECT_EQ(title, std::string(20, ' ') + std::string(kBannerTitle) + std::string(20, ' '));
  // Halves round up, and at least one blank is always appended.
  EXPECT_EQ(BannerLine("abc"), std::string(39, ' ') + "abc" + std::string(38, ' '));
  // A text that already fills the row gets no blank in front but still one behind, 81 characters
  // in all. With 79 characters the half blank in front rounds up to one, and the one behind makes
  // 81 again.
  EXPECT_EQ(BannerLine(std::string(80, 'x')), std::string(80, 'x') + " ");
  EXPECT_EQ(BannerLine(std::string(79, 'x')), " " + std::string(79, 'x') + " ");
}

// One way to make the start-up fail. `prepare` runs after the rig has written its files, so it can
// delete or overwrite them; `segs` is called after the run, when the task's directories can be
// read.
struct FailCase {
  const char* name;
  std::function<void(BbsRig&)> prepare;
  // Command-line parameters handed to RunStartUp, one string per argument; "-D" and its value are
  // two strings.
  std::vector<std::string> params;
  // The expected window output, built from the rig's directories.
  std::function<std::vector<Seg>(BbsRig&, const std::string& start, const std::string& raDir)> segs;
};

// The cases follow the order of the steps. Each expects "OK" for the steps before the broken one
// and no output from the steps after it, which is how the test shows that the sequence stops.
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
         // An empty variable must give the same message as a missing one.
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
         // A file that exists but is too short is reported as unreadable ("gelesen"), whereas the
         // missing file above is reported as not found ("gefunden").
         return Ok({kL1, kL2, kL3}) +
                Failed(kL4, {"\r\n\r\nDie Datei " + r.task().ProgramDirectory +
                                 "QBOTE.CFG konnte nicht gelesen werden...",
                             NotPossible()});
       }},
      {"CONFIG.RA in neither directory",
       [](BbsRig& r) { std::filesystem::remove(r.ra + "/CONFIG.RA"); },
       {},
       [](BbsRig&, const std::string& start, const std::string& raDir) {
         // The rig's only CONFIG.RA is the one in the RA directory, so removing it makes both
         // lookups fail. The message is spread over three lines because it names both directories.
         return Ok({kL1, kL2, kL3, kL4}) +
                Failed(kL5, {"\r\n\r\nDie Datei CONFIG.RA konnte weder im Verzeichnis",
                             raDir + " noch im Verzeichnis", start + " gefunden werden...",
                             NotPossible()});
       }},
      {"CONFIG.RA short (no last line)",
       [](BbsRig& r) {
         // The fixture writers return a value that is false on success, hence EXPECT_FALSE.
         EXPECT_FALSE(qb::fixture::WriteFile(r.ra + "/CONFIG.RA", std::string(6330, '\0')));
       },
       {},
       [](BbsRig&, const std::string&, const std::string& raDir) {
         // This is the one failure here that does not end with the NotPossible() line.
         return Ok({kL1, kL2, kL3, kL4}) + Failed(kL5, {"\r\n\r\nDie Datei " + raDir + "CONFIG.RA",
                                                        "konnte nicht gelesen werden..."});
       }},
      {"not a multi-line system",
       [](BbsRig& r) {
         // 2 is expected to be refused, so a check that accepts any nonzero value would fail this
         // case. The file has already been written at this point, so the changed record has to be
         // written again.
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
         // The second argument is the driver's own reason. It is expected as a line of its own
         // between the general message and the closing line; the case above has no reason and no
         // such line.
         r.ipx.SetInstalled(false, "QBOTE.KEY: /srv/QBOTE.KEY: others may read it");
       },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         return Ok({kL1, kL2, kL3, kL4, kL5, kL6}) +
                Failed(kL7, {"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp,
                             "QBOTE.KEY: /srv/QBOTE.KEY: others may read it", NotPossible()});
       }},
      {"network socket cannot be opened",
       [](BbsRig& r) { r.ipx.SetSocketTableSize(0); },
       {},
       [](BbsRig&, const std::string&, const std::string&) {
         // The address line still appears, because the address is shown before the socket is
         // opened.
         return Ok({kL1, kL2, kL3, kL4, kL5, kL6, kL7}) +
                std::vector<Seg>{{kWhite, "Internet-Addresse: 00000000.020000000001\r\n"}} +
                Failed(kL9, {"\r\n\r\nKonnte IPX-Socket nicht öffnen..."_cp, NotPossible()});
       }},
      {"DOOR.SYS missing",
       [](BbsRig& r) { std::filesystem::remove(r.dir.File("DOOR.SYS")); },
       {},
       [](BbsRig&, const std::string& start, const std::string&) {
         // With neither drop file in the start directory, the message names DOOR.SYS. The cases
         // below that name a directory expect DOOR32.SYS in the same situation.
         return ThroughSocket() + Failed(kL10, {"\r\n\r\nDie Datei " + start +
                                                    "DOOR.SYS konnte nicht gelesen werden...",
                                                NotPossible()});
       }},
      {"DOOR.SYS line 4 outside 1-255",
       [](BbsRig& r) {
         // "/NODE:X" gives no usable line number, so DOOR.SYS is read and its 0 counts as an
         // error. On the command line, by contrast, "/NODE:0" is accepted and means a local run.
         r.bbs.doorSys.line = "0";
         EXPECT_FALSE(qb::fixture::WriteDoorSys(r.dir.path(), r.bbs.doorSys));
       },
       {"/NODE:X"},
       [](BbsRig&, const std::string& start, const std::string&) {
         return ThroughSocket() + Failed(kL10, {"\r\n\r\nDie Datei " + start +
                                                    "DOOR.SYS konnte nicht gelesen werden...",
                                                NotPossible()});
       }},
      {"DOOR32.SYS only, node 256",
       [](BbsRig& r) {
         // With DOOR.SYS gone the start-up falls back to DOOR32.SYS, and label and message change
         // with it. Node 256 is just past the limit; 255 is accepted in the drop file test further
         // down.
         std::filesystem::remove(r.dir.File("DOOR.SYS"));
         r.dir.Write("DOOR32.SYS", Door32Text("2", "5", "1", "256"));
       },
       {},
       [](BbsRig&, const std::string& start, const std::string&) {
         return ThroughSocket() +
                Failed(kL10Door32,
                       {"\r\n\r\nDie Datei " + start + "DOOR32.SYS konnte nicht gelesen werden...",
                        NotPossible()});
       }},
      {"/D: names a missing DOOR32.SYS",
       [](BbsRig&) {},
       {"/D:" + std::string("nodes/Door32.Sys")},
       [](BbsRig&, const std::string&, const std::string&) {
         // The path is reported as it was typed, with its slash and mixed case and without the
         // start directory in front. The file name is recognised as DOOR32.SYS whatever its case,
         // as the label shows.
         return ThroughSocket() +
                Failed(kL10Door32,
                       {"\r\n\r\nDie Datei nodes/Door32.Sys konnte nicht gelesen werden...",
                        NotPossible()});
       }},
      {"-D names a directory with neither file",
       [](BbsRig& r) { std::filesystem::create_directory(r.dir.File("n1")); },
       {"-D", "n1"},
       [](BbsRig&, const std::string&, const std::string&) {
         // The directory is joined to the file name with a backslash, and the name reported is
         // DOOR32.SYS.
         return ThroughSocket() +
                Failed(kL10Door32,
                       {"\r\n\r\nDie Datei n1\\DOOR32.SYS konnte nicht gelesen werden...",
                        NotPossible()});
       }},
      {"-D names another DOOR.SYS, line 4 a letter",
       [](BbsRig& r) {
         std::filesystem::create_directory(r.dir.File("n1"));
         // The file is found although its name is in lower case, while the message uses capitals.
         // The valid DOOR.SYS in the start directory must not be used in its place.
         r.dir.Write("n1/door.sys", "COM2:\r\n1\r\n2\r\nX\r\n");
       },
       {"-D", "n1"},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() +
                Failed(kL10, {"\r\n\r\nDie Datei n1\\DOOR.SYS konnte nicht gelesen werden...",
                              NotPossible()});
       }},
      {"DOOR32.SYS handle not open",
       [](BbsRig& r) { r.dir.Write("DOOR32.SYS", Door32Text("2", "5", "1", "1")); },
       {"/D:DOOR32.SYS"},
       [](BbsRig&, const std::string&, const std::string&) {
         // Handle 5 is never marked as open. Reading the drop file succeeds all the same, so the
         // failure shows up only at step 15, where the handle is used, and the message gives the
         // handle's number in place of a port name.
         return ThroughSocket() + Ok({kL10Door32, kL11, kL12, kL13, kL14}) +
                Failed(kL15, {"\r\n\r\nDie Schnittstelle 5 konnte nicht initialisiert werden...",
                              NotPossible()});
       }},
      {"DOOR32.SYS serial handle that is a socket",
       [](BbsRig& r) {
         // Comm type 1 asks for a serial handle. Handle 12 is open but is a socket, so the kinds
         // do not match and the port is refused.
         r.dir.Write("DOOR32.SYS", Door32Text("1", "12", "1", "1"));
         r.fossil.SetOpenHandle(12, HandleKind::Socket);
       },
       {"/D:DOOR32.SYS"},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() + Ok({kL10Door32, kL11, kL12, kL13, kL14}) +
                Failed(kL15, {"\r\n\r\nDie Schnittstelle 12 konnte nicht initialisiert werden...",
                              NotPossible()});
       }},
      {"DOOR32.SYS socket without carrier",
       [](BbsRig& r) {
         r.dir.Write("DOOR32.SYS", Door32Text("2", "0", "1", "1"));
         // Handle 0 is a valid handle and must not be taken for "none"; what makes this case fail
         // is the missing carrier.
         r.fossil.SetOpenHandle(0, HandleKind::Socket);
         r.fossil.SetCarrier(false);
       },
       {"/D:DOOR32.SYS"},
       [](BbsRig&, const std::string&, const std::string&) {
         return ThroughSocket() + Ok({kL10Door32, kL11, kL12, kL13, kL14}) +
                Failed(kL15, {"\r\n\r\nDie Schnittstelle 0 konnte nicht initialisiert werden...",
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
         // The message speaks of memory, yet a palette file that is too short leads to it as well.
         // The text table below behaves the same way.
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
         // The same missing carrier as in the DOOR32.SYS case, but the port came from DOOR.SYS, so
         // the message shows the port name instead of a handle number.
         return ThroughSocket() + Ok({kL10, kL11, kL12, kL13, kL14}) +
                Failed(kL15,
                       {"\r\n\r\nDie Schnittstelle COM1: konnte nicht initialisiert werden...",
                        NotPossible()});
       }},
  };
  for (const FailCase& c : cases) {
    // Adds the case name to failure messages, which would otherwise only point to the shared lines
    // of this loop.
    SCOPED_TRACE(c.name);
    BbsRig r;
    r.Write();
    c.prepare(r);
    r.BeforeStartUp();
    const std::string sem = r.task().ProgramDirectory + "QBOTE.SEM";
    // The semaphore is created first because the check for its absence at the end would prove
    // nothing if it had never existed.
    ASSERT_EQ(CreateSemaphore(r.dos, sem), SemaphoreCreate::Created);
    const uint64_t before = r.clock.MonotonicMs();
    EXPECT_FALSE(RunStartUp(r.task(), c.params));
    // Read after the run, so that the expected text contains the directories in the form the task
    // keeps them, for example the RA directory in capitals with a backslash at the end.
    const std::string start = r.task().StartDirectory;
    const std::string raDir = r.task().RaDirectory;
    ExpectScreen(r.console.Screen(), ExpectedScreen(c.segs(r, start, raDir), true));
    // One second's pause; the semaphore is gone, nothing is logged.
    EXPECT_EQ(r.clock.MonotonicMs() - before, 1000u);
    EXPECT_FALSE(r.Exists("QBOTE.SEM"));
    EXPECT_FALSE(r.Exists("QBOTE.LOG"));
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
  // Port numbers count from 0, so COM1: is port 0; -1 stands for no port.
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

// Checks which drop file is chosen and what it sets. In the start directory DOOR.SYS has priority;
// in a directory named with -D or /D: it is DOOR32.SYS. The competing files hold different nodes
// and ports, so a wrong choice shows in several fields at once.
TEST(StartUp, DropFileOfTheCommandLineOrTheStartDirectory) {
  struct Case {
    const char* name;
    std::function<void(BbsRig&)> prepare;
    std::vector<std::string> params;
    int line;
    int port;
    // The port name from DOOR.SYS, or the handle number as text when the line came from
    // DOOR32.SYS.
    const char* portName;
    // The handle that should have been attached to the port: port number, descriptor and kind. It
    // is empty when DOOR.SYS was used or the run has no port.
    std::optional<FakeFossil::Attached> attached;
    bool remote;
    const char* caller;  // "" when EXITINFO.BBS is not read
    TerminalMode mode;
  };
  // Builds a `prepare` function that leaves DOOR32.SYS as the only drop file. The arguments are
  // captured by value because the function runs later, in the loop. The file name is in lower
  // case, so the search must ignore case.
  auto door32Only = [](const char* comm, const char* handle, const char* emulation,
                       const char* node) {
    return [=](BbsRig& r) {
      std::filesystem::remove(r.dir.File("DOOR.SYS"));
      r.dir.Write("door32.sys", Door32Text(comm, handle, emulation, node));
    };
  };
  const Case cases[] = {
      // With the RemoteAccess files the caller's record, and with it the terminal, comes from
      // EXITINFO.BBS (ANSI), whatever DOOR32.SYS's emulation says.
      {"start directory's DOOR32.SYS, socket",
       door32Only("2", "5", "2", "3"),
       {},
       3,
       0,
       "5",
       FakeFossil::Attached{0, 5, HandleKind::Socket},
       true,
       "Otto Normal",
       TerminalMode::Ansi},
      {"start directory's DOOR32.SYS, serial handle",
       door32Only("1", "7", "0", "255"),
       {},
       255,
       0,
       "7",
       FakeFossil::Attached{0, 7, HandleKind::Tty},
       true,
       "Otto Normal",
       TerminalMode::Ansi},
      {"comm type 0 is local operation",
       [](BbsRig& r) {
         std::filesystem::remove(r.dir.File("DOOR.SYS"));
         std::filesystem::remove(r.dir.File("EXITINFO.BBS"));
         r.dir.Write("DOOR32.SYS", Door32Text("0", "0", "1", "4"));
       },
       {},
       0,
       -1,
       "",
       std::nullopt,
       false,
       "",
       TerminalMode::Avatar},
      {"DOOR.SYS comes before DOOR32.SYS in the start directory",
       [](BbsRig& r) { r.dir.Write("DOOR32.SYS", Door32Text("2", "5", "1", "3")); },
       {},
       1,
       0,
       "COM1:",
       std::nullopt,
       true,
       "Otto Normal",
       TerminalMode::Ansi},
      {"-D directory: DOOR32.SYS comes first",
       [](BbsRig& r) {
         std::filesystem::create_directory(r.dir.File("Node4"));
         r.dir.Write("Node4/DOOR.SYS", "COM2:\r\n\r\n\r\n9\r\n");
         r.dir.Write("Node4/DOOR32.SYS", Door32Text("2", "6", "1", "4"));
       },
       {"-D", "node4"},
       4,
       0,
       "6",
       FakeFossil::Attached{0, 6, HandleKind::Socket},
       true,
       "Otto Normal",
       TerminalMode::Ansi},
      {"/D: directory with a DOOR.SYS only",
       [](BbsRig& r) {
         // The parameter differs from the disk in the case of the switch and of the directory, and
         // it ends with a slash; the file must be found all the same.
         std::filesystem::create_directory(r.dir.File("n9"));
         r.dir.Write("n9/door.sys", "COM2:\r\n\r\n\r\n9\r\n");
       },
       {"/d:N9/"},
       9,
       1,
       "COM2:",
       std::nullopt,
       true,
       "Otto Normal",
       TerminalMode::Ansi},
      {"/D: a file of another name is a DOOR.SYS",
       [](BbsRig& r) { r.dir.Write("drop.txt", "COM3:\r\n\r\n\r\n8\r\n"); },
       {"/D:drop.txt"},
       8,
       2,
       "COM3:",
       std::nullopt,
       true,
       "Otto Normal",
       TerminalMode::Ansi},
      {"/NODE:7 reads no drop file",
       [](BbsRig& r) { r.dir.Write("DOOR32.SYS", Door32Text("2", "5", "1", "3")); },
       {"/NODE:7", "/D:DOOR32.SYS"},
       7,
       -1,
       "",
       std::nullopt,
       false,
       "Otto Normal",
       TerminalMode::Ansi},
      {"/L reads no drop file",
       [](BbsRig& r) { r.dir.Write("DOOR32.SYS", Door32Text("2", "5", "1", "3")); },
       {"-D", "DOOR32.SYS", "/L"},
       0,
       -1,
       "",
       std::nullopt,
       false,
       "",
       TerminalMode::Avatar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsRig r;
    r.Write();
    c.prepare(r);
    for (int fd : {5, 6, 7}) {
      // Opens just the handle the case expects, with the expected kind. Attaching another one
      // would fail at step 15.
      if (c.attached && c.attached->fd == fd) r.fossil.SetOpenHandle(fd, c.attached->kind);
    }
    r.BeforeStartUp();
    ASSERT_TRUE(RunStartUp(r.task(), c.params));
    Task& t = r.task();
    EXPECT_EQ(t.LineNumber, c.line);
    EXPECT_EQ(t.port.PortNumber(), c.port);
    EXPECT_EQ(t.doorSys.portName, c.portName);
    EXPECT_EQ(t.port.RemoteActive(), c.remote);
    EXPECT_EQ(t.CallerName, c.caller);
    EXPECT_EQ(t.terminal.Mode(), c.mode);
    const auto& got = r.fossil.AttachedHandle();
    // Must stop the test on a mismatch, because the block below reads c.attached once `got` holds
    // a value.
    ASSERT_EQ(got.has_value(), c.attached.has_value());
    if (got) {
      EXPECT_EQ(got->port, c.attached->port);
      EXPECT_EQ(got->fd, c.attached->fd);
      EXPECT_EQ(static_cast<int>(got->kind), static_cast<int>(c.attached->kind));
    }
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

  // A second rig is needed because the successful run above clears its screen, leaving no progress
  // lines to compare.
  BbsRig f;
  f.Write();
  std::filesystem::remove(f.dir.File("DOOR.SYS"));
  std::filesystem::remove(f.dir.File("EXITINFO.BBS"));
  f.dir.Write("QBOTE.GER", std::string(300, '\0'));
  f.BeforeStartUp();
  ASSERT_FALSE(RunStartUp(f.task(), {"/L"}));
  // Steps 10 and 12 print no label at all in a local run, not even an "OK", so step 11 follows
  // directly after the socket and step 13 after that.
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
  // Both directories now hold a valid CONFIG.RA. The copy differs from the other in these two
  // fields, which show which file was read.
  qb::fixture::ConfigRaSpec local = r.bbs.configRa;
  local.sysopName = "Lokaler Sysop";
  local.nodeFilesPath = "C:\\NODES";
  EXPECT_FALSE(qb::fixture::WriteConfigRa(r.dir.path(), local));
  r.BeforeStartUp();
  ASSERT_TRUE(RunStartUp(r.task(), {"/L"}));
  EXPECT_EQ(r.task().ra.Config().SysopName(), "Lokaler Sysop");
  // The path in the file has no backslash at the end; the start-up appends one.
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

// A language number without an entry gives an empty directory, with no backslash appended. Number
// 0 is the exception to the lookup by Number: it takes the first list entry, although DEFAULT
// carries the number 0.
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
    // /NODE:1 rather than /L, because a local run does not read EXITINFO.BBS and the caller's
    // language would have no effect.
    ASSERT_TRUE(RunStartUp(r.task(), {"/NODE:1"}));
    EXPECT_EQ(r.task().ScreenFileDirectory, c.expected);
  }
}

}  // namespace
}  // namespace qb
