#include "door/core/startup.h"

#include <optional>
#include <vector>

#include "common/config.h"
#include "common/cp437.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "door/bbs/door32_sys.h"
#include "door/bbs/door_sys.h"
#include "door/bbs/drop_caller.h"
#include "door/core/caller_line_setup.h"
#include "door/core/command_line.h"
#include "door/core/paths.h"
#include "door/core/semaphore.h"
#include "door/net/net.h"
#include "door/task.h"

namespace qb {
namespace {

// Progress output on the local screen.
class Progress {
 public:
  explicit Progress(CellScreen& s) : s_(s) {}
  [[nodiscard]] bool failed() const { return failed_; }
  void Label(std::string_view text) { s_.Write(text); }
  void Ok() { s_.Write("OK\r\n"); }
  void Fail(const std::vector<std::string>& lines) {
    s_.SetColours(12, Background());
    for (const std::string& l : lines) s_.Write(l + "\r\n");
    failed_ = true;
  }

 private:
  [[nodiscard]] uint8_t Background() const {
    return static_cast<uint8_t>((s_.TextAttr() >> 4) & 0x07);
  }
  CellScreen& s_;
  bool failed_ = false;
};

[[nodiscard]] std::string NotPossible() {
  return "Ausführung nicht möglich !"_cp;
}

// A file the start-up reads could not be read.
[[nodiscard]] std::string CouldNotRead(std::string_view path) {
  return "\r\n\r\nDie Datei " + std::string(path) + " konnte nicht gelesen werden...";
}

}  // namespace

std::string BannerCredit() {
  return "Freie Neufassung für Linux"_cp;
}

std::string BannerLine(std::string_view text) {
  const int len = static_cast<int>(text.size());
  const int lead = len < 80 ? (80 - len + 1) / 2 : 0;
  std::string line(static_cast<size_t>(lead), ' ');
  line += text;
  do {
    line += ' ';
  } while (line.size() < 80);
  return line;
}

std::string ScreenFileDirectoryFor(const Task& t, int n) {
  const LanguageList& list = t.ra.Languages();
  std::string path;
  bool found = false;
  LanguageEntry e;
  if (n == 0) {
    if (!list.Get(0, e)) {
      path = e.TextPath();
      found = true;
    }
  } else {
    for (int pos = 0; pos < list.Count(); ++pos) {
      if (!list.Get(pos, e) && e.Number() == n) {
        path = e.TextPath();
        found = true;
      }
    }
  }
  return found ? WithBackslash(path) : std::string();
}

namespace {

// What the steps share while the start-up runs.
struct StartUpRun {
  Task& t;
  const std::vector<std::string>& params;
  int callerLanguage = 0;
  std::string configRaDir;   // where step 5 found CONFIG.RA
  std::string dropFilePath;  // standalone: the drop file read (DOS form)
};

// What a step's action reports.
struct Outcome {
  enum Kind { Ok, Failed, Quiet } kind = Ok;
  // For Failed: the lines shown instead of the step's error text (empty: that text).
  std::vector<std::string> lines;
};
const Outcome kOk{Outcome::Ok, {}};
const Outcome kFailed{Outcome::Failed, {}};
const Outcome kQuiet{Outcome::Quiet, {}};  // the action wrote its own ending, or nothing
[[nodiscard]] Outcome FailedWith(std::vector<std::string> lines) {
  return {Outcome::Failed, std::move(lines)};
}

// One step of the start-up. The steps run in table order while none has failed; a step
// whose `runs` is set and false is skipped. A step with a label shows it first (UTF-8 in the
// table, shown in CP437), then "OK" or its error lines; a step without a label shows
// nothing of its own.
struct StartUpStep {
  std::string_view label;
  bool (*runs)(const StartUpRun&);
  Outcome (*action)(StartUpRun&);
  std::vector<std::string> (*error)(const StartUpRun&);  // null for a step that cannot fail
  // For a label that depends on the run (given in CP437): used in place of `label`.
  std::string_view (*labelOf)(const StartUpRun&) = nullptr;
};

// 1: the BBS's system directory. Without one, a drop file named on the command line makes
// the run standalone (RaDirectory stays empty).
[[nodiscard]] Outcome FindRa(StartUpRun& r) {
  std::optional<std::string> ra = r.t.dos.GetEnv("RA");
  if (!ra || ra->empty()) {
    if (ParseCommandLine(r.params).DropFile.empty()) return kFailed;
    r.t.Standalone = true;
    return kOk;
  }
  r.t.RaDirectory = Cut79(UpperAscii(WithBackslash(*ra)));
  return kOk;
}

// Steps that read RemoteAccess files, and the steps that stand in for them.
[[nodiscard]] bool WithRa(const StartUpRun& r) {
  return !r.t.Standalone;
}

// Standalone: the BBS settings the door takes from CONFIG.RA elsewhere. The SysOp's name is
// the setting QBOTE_SYSOP (cut to 35 characters; default "SysOp"); the status rows
// get black on cyan, "(Wants Chat)" white on cyan; there are no NODE<n>.RA files.
[[nodiscard]] Outcome StandaloneSettings(StartUpRun& r) {
  Task& t = r.t;
  const std::optional<std::string> sysop = t.dos.GetEnv("QBOTE_SYSOP");
  const std::string name = sysop && !sysop->empty() ? *sysop : std::string("SysOp");
  Record& cfg = t.ra.Config().bytes();
  PutText(cfg, ConfigRa::kSysopName, 35, name);
  cfg[ConfigRa::kStatusFore] = 0;
  cfg[ConfigRa::kStatusBack] = 3;
  cfg[ConfigRa::kHighlightFore] = 15;
  cfg[ConfigRa::kHighlightBack] = 3;
  t.NodeFilesPath.clear();
  return kQuiet;
}

// 2: command line.
[[nodiscard]] Outcome ReadCommandLine(StartUpRun& r) {
  CommandLine cl = ParseCommandLine(r.params);
  r.t.LocalRequested = cl.LocalRequested;
  r.t.LineNumber = cl.LineNumber;
  r.t.DropFilePath = FromUtf8(cl.DropFile);
  return kOk;
}

// 3: LANGUAGE.RA.
[[nodiscard]] Outcome ReadLanguageRa(StartUpRun& r) {
  return r.t.ra.ReadLanguages(Cut79(r.t.RaDirectory + "LANGUAGE.RA")) ? kFailed : kOk;
}

// 4: QBOTE.CFG (found in the current directory or the program directory, always read from
// the program directory).
[[nodiscard]] Outcome ReadQboteCfg(StartUpRun& r) {
  Task& t = r.t;
  const std::string path = Cut79(t.ProgramDirectory + "QBOTE.CFG");
  if (!FoundCurrentFirst(t.dos, path))
    return FailedWith(
        {"\r\n\r\nDie Datei " + t.ProgramDirectory + "QBOTE.CFG konnte nicht gefunden werden...",
         NotPossible()});
  return ReadConfig(t.dos, path, t.config, t.ra.Languages()) ? kFailed : kOk;
}

// 5: CONFIG.RA, from the start directory or else the BBS's system directory.
[[nodiscard]] Outcome ReadConfigRa(StartUpRun& r) {
  Task& t = r.t;
  if (FoundCurrentFirst(t.dos, Cut79(t.StartDirectory + "CONFIG.RA")))
    r.configRaDir = t.StartDirectory;
  else if (FoundCurrentFirst(t.dos, Cut79(t.RaDirectory + "CONFIG.RA")))
    r.configRaDir = t.RaDirectory;
  if (r.configRaDir.empty())
    return FailedWith({"\r\n\r\nDie Datei CONFIG.RA konnte weder im Verzeichnis",
                       t.RaDirectory + " noch im Verzeichnis",
                       t.StartDirectory + " gefunden werden...", NotPossible()});
  if (t.ra.ReadConfigRa(Cut79(r.configRaDir + "CONFIG.RA"))) return kFailed;
  t.NodeFilesPath = WithBackslash(t.ra.Config().NodeFilesPath());
  return kOk;
}

// 6: multi-line system.
[[nodiscard]] Outcome CheckMultiLine(StartUpRun& r) {
  return r.t.ra.Config().MultiLine() == 1 ? kOk : kFailed;
}

// 7: network driver; the driver's reason, when it gives one, among the error lines. The
// network's line offset is a setting of the network, read here.
[[nodiscard]] Outcome DetectIpx(StartUpRun& r) {
  if (std::string why; !ReadLineOffset(r.t, why))
    return FailedWith({"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp, why, NotPossible()});
  if (IpxDetect(r.t)) return kOk;
  if (const std::string why = IpxProblem(r.t); !why.empty())
    return FailedWith({"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp, why, NotPossible()});
  return kFailed;
}

// 8: own address (never fails the start-up; nothing behind the label without one).
[[nodiscard]] Outcome ShowOwnAddress(StartUpRun& r) {
  NetAddress own;
  if (IpxGetAddress(r.t, own)) r.t.console.Screen().Write(IpxAddressText(own) + "\r\n");
  return kQuiet;
}

// 9: the door's socket.
[[nodiscard]] Outcome OpenSocket(StartUpRun& r) {
  return IpxOpenSocket(r.t) ? kOk : kFailed;
}

// A local run asked for on the command line is line 0.
[[nodiscard]] Outcome ApplyLocalRequest(StartUpRun& r) {
  if (r.t.LocalRequested) r.t.LineNumber = 0;
  return kQuiet;
}

// 10: the drop file, when the command line did not name the line: DOOR.SYS, or DOOR32.SYS
// (FindDropFile), its name in the label.
[[nodiscard]] bool LineUnknown(const StartUpRun& r) {
  return r.t.LineNumber == -1;
}
[[nodiscard]] bool LineUnknownWithRa(const StartUpRun& r) {
  return LineUnknown(r) && WithRa(r);
}
[[nodiscard]] Outcome ChooseDropFile(StartUpRun& r) {
  r.t.dropFile = FindDropFile(r.t.dos, r.t.StartDirectory, r.t.DropFilePath);
  return kQuiet;
}
[[nodiscard]] std::string_view DropFileLabel(const StartUpRun& r) {
  return r.t.dropFile->kind == DropFileKind::Door32Sys ? "DOOR32.SYS lesen...  "
                                                       : "DOOR.SYS lesen...  ";
}
[[nodiscard]] Outcome ReadDoorSysStep(StartUpRun& r) {
  Task& t = r.t;
  if (t.dropFile->kind == DropFileKind::DoorSys) {
    const bool failed = ReadDoorSys(t.ra, t.dropFile->path, t.doorSys);
    t.LineNumber = t.doorSys.lineNumber;
    t.port.SetPortNumber(t.doorSys.portNumber);
    return failed ? kFailed : kOk;
  }
  Door32Sys d;
  const bool failed = ReadDoor32Sys(t.ra, t.dropFile->path, d);
  t.door32Sys = d;
  if (failed) return kFailed;
  if (d.comm == Door32Comm::Local) {
    // Local operation, as /L asks for it: no caller's line.
    t.LineNumber = 0;
    return kOk;
  }
  // The caller's line is the inherited handle, attached to port 0 in place of what
  // QBOTE_COM1 names; the serial step checks it. Texts that name the port name the handle.
  t.LineNumber = d.node;
  t.doorSys.portName = std::to_string(d.handle);
  t.doorSys.portNumber = 0;
  t.doorSys.lineNumber = d.node;
  t.fossil.UseHandle(0, d.handle,
                     d.comm == Door32Comm::Serial ? HandleKind::Tty : HandleKind::Socket);
  t.port.SetPortNumber(0);
  return kOk;
}

// Once the line is known: its network line (with the offset) must be a line number.
[[nodiscard]] Outcome CheckNetworkLine(StartUpRun& r) {
  if (std::string why; !NetworkLineFits(r.t, why))
    return FailedWith({"\r\n\r\nKonnte IPX-Socket nicht öffnen..."_cp, why, NotPossible()});
  return kQuiet;
}

// Standalone: the caller, line and connection from the drop file the command line names
// (a directory: its DOOR32.SYS, else its DOOR.SYS). The caller's record is made in memory
// (name, minutes left, emulation flags, speed, status page 1) and never written back.
[[nodiscard]] bool StandaloneCall(const StartUpRun& r) {
  return r.t.Standalone && r.t.LineNumber != 0;
}
[[nodiscard]] Outcome ReadStandaloneDropFile(StartUpRun& r) {
  Task& t = r.t;
  t.dropFile = FindDropFile(t.dos, t.StartDirectory, t.DropFilePath);
  r.dropFilePath = Cut79(t.dropFile->path);
  std::vector<uint8_t> bytes;
  if (ReadDropFileBytes(t.dos, r.dropFilePath, bytes)) return kFailed;
  const std::optional<DropCaller> caller = ParseDropCaller(t.dropFile->kind, bytes);
  if (!caller) return kFailed;
  // The line and the caller's connection as a drop file gives them with RemoteAccess; a
  // line the command line named stays.
  const int16_t named = t.LineNumber;
  if (ReadDoorSysStep(r).kind == Outcome::Failed) return kFailed;
  if (named != -1) t.LineNumber = named;
  t.terminal.SetMode(caller->emulation);
  ExitInfo& x = t.ra.Exit();
  PutText(x.bytes(), ExitInfo::kCallerName, 35, caller->name);
  x.SetMinutesLeft(caller->minutesLeft);
  PutU16(x.bytes(), ExitInfo::kConnectSpeed, caller->speed);
  x.bytes()[ExitInfo::kAnsiFlags] = caller->emulation == TerminalMode::Ansi ? 8 : 0;
  x.bytes()[ExitInfo::kAvatarFlags] = caller->emulation == TerminalMode::Avatar ? 2 : 0;
  x.SetStatusPage(1);
  t.StatusPage = 1;
  t.CallerName = caller->name;
  return kOk;
}

// 11: the users online on the other lines.
[[nodiscard]] Outcome RegisterOnlineUsers(StartUpRun& r) {
  Task& t = r.t;
  if (t.ra.ReadOnlineUsers(Cut79(t.RaDirectory + "USERON.BBS"), t.clock)) return kFailed;
  OnlineList& online = t.ra.Online();
  for (int pos = online.Count() - 1; pos >= 0; --pos) {
    OnlineRecord rec;
    if (online.Get(pos, rec)) continue;
    if ((rec.OnlineAttribute() & 8) || rec.OnlineLine() == t.LineNumber) {
      (void)online.Delete(pos);  // cannot fail: the Get at this position succeeded
    }
  }
  return kOk;
}

// 12: the caller's record and terminal emulation; a local run uses AVATAR.
[[nodiscard]] bool CallersLine(const StartUpRun& r) {
  return r.t.LineNumber > 0;
}
[[nodiscard]] bool CallersLineWithRa(const StartUpRun& r) {
  return CallersLine(r) && WithRa(r);
}
[[nodiscard]] bool LocalLine(const StartUpRun& r) {
  return r.t.LineNumber <= 0;
}
[[nodiscard]] Outcome ReadExitInfoStep(StartUpRun& r) {
  Task& t = r.t;
  if (t.ra.ReadExitInfo(Cut79(t.StartDirectory + "EXITINFO.BBS"))) return kFailed;
  const ExitInfo& x = t.ra.Exit();
  if (x.AvatarFlags() & 2)
    t.terminal.SetMode(TerminalMode::Avatar);
  else if (x.AnsiFlags() & 8)
    t.terminal.SetMode(TerminalMode::Ansi);
  else
    t.terminal.SetMode(TerminalMode::Plain);
  t.StatusPage = x.StatusPage();
  t.CallerName = x.CallerName();
  r.callerLanguage = x.CallerLanguage();
  return kOk;
}
[[nodiscard]] Outcome LocalTerminal(StartUpRun& r) {
  r.t.terminal.SetMode(TerminalMode::Avatar);
  return kQuiet;
}

// The screen files of the caller's language; standalone, those of the program directory.
[[nodiscard]] Outcome ChooseScreenFiles(StartUpRun& r) {
  r.t.ScreenFileDirectory =
      r.t.Standalone ? r.t.ProgramDirectory : Cut79(ScreenFileDirectoryFor(r.t, r.callerLanguage));
  return kQuiet;
}

// 13: palette.
[[nodiscard]] Outcome BuildPaletteStep(StartUpRun& r) {
  return BuildPalette(r.t.dos, r.t.ProgramDirectory, r.t.palette) ? kFailed : kOk;
}

// Standalone: the caller's language is the QBOTE.CFG record the setting QBOTE_LANGUAGE
// names (compared without regard to case), or the first record; nullopt when the setting
// names none. A QBOTE.CFG without records gives an empty entry (the built-in texts).
[[nodiscard]] std::optional<LanguageEntry> StandaloneLanguage(const StartUpRun& r) {
  const LanguageList& list = r.t.ra.Languages();
  const std::optional<std::string> wanted = r.t.dos.GetEnv("QBOTE_LANGUAGE");
  LanguageEntry e;
  if (!wanted || wanted->empty()) {
    if (list.Get(0, e)) return LanguageEntry();
    return e;
  }
  const std::string name = UpperAscii(*wanted);
  for (int pos = 0; pos < list.Count(); ++pos)
    if (!list.Get(pos, e) && UpperAscii(e.Name()) == name) return e;
  return std::nullopt;
}

// 14: text table of the caller's language.
[[nodiscard]] Outcome BuildTextTableStep(StartUpRun& r) {
  Task& t = r.t;
  if (t.Standalone) {
    const std::optional<LanguageEntry> language = StandaloneLanguage(r);
    if (!language)
      return FailedWith({"\r\n\r\nDie Sprache " + *t.dos.GetEnv("QBOTE_LANGUAGE") +
                             " (QBOTE_LANGUAGE) ist in QBOTE.CFG nicht eingetragen...",
                         NotPossible()});
    LanguageList one;
    one.Create();
    LanguageEntry entry = *language;
    entry.SetNumber(0);
    if (one.Append(entry)) return kFailed;
    return BuildTextTable(t.dos, t.ProgramDirectory, one, 0, t.texts) ? kFailed : kOk;
  }
  return BuildTextTable(t.dos, t.ProgramDirectory, t.ra.Languages(), r.callerLanguage, t.texts)
             ? kFailed
             : kOk;
}

// 15: the caller's line.
[[nodiscard]] Outcome OpenCallersLine(StartUpRun& r) {
  if (r.t.port.OpenRemote()) return kFailed;
  PrepareCallersLine(r.t);
  r.t.port.PurgeInput(r.t.port.PortNumber());
  return kOk;
}

[[nodiscard]] std::vector<std::string> Lines(std::string first) {
  return {std::move(first), NotPossible()};
}

const StartUpStep kSteps[] = {
    {"Prüfe System-Umgebung...  ", nullptr, FindRa,
     [](const StartUpRun&) {
       return Lines("\r\n\r\nUmgebungsvariable \"RA=...\" nicht gefunden...");
     }},
    {"Kommandozeile auswerten...  ", nullptr, ReadCommandLine, nullptr},
    {"", [](const StartUpRun& r) { return r.t.Standalone; }, StandaloneSettings, nullptr},
    {"Verfügbare Sprachen suchen...  ", WithRa, ReadLanguageRa,
     [](const StartUpRun& r) { return Lines(CouldNotRead(r.t.RaDirectory + "LANGUAGE.RA")); }},
    {"Lese QBOTE.CFG...  ", nullptr, ReadQboteCfg,
     [](const StartUpRun& r) { return Lines(CouldNotRead(r.t.ProgramDirectory + "QBOTE.CFG")); }},
    {"Lese CONFIG.RA...  ", WithRa, ReadConfigRa,
     [](const StartUpRun& r) {
       return std::vector<std::string>{"\r\n\r\nDie Datei " + r.configRaDir + "CONFIG.RA",
                                       "konnte nicht gelesen werden..."};
     }},
    {"Prüfe auf Multiline-System...  ", WithRa, CheckMultiLine,
     [](const StartUpRun&) {
       return Lines("\r\n\r\nRemote-Access muß als MULTILINE-System konfiguriert sein..."_cp);
     }},
    {"Prüfe IPX-Protokoll...  ", nullptr, DetectIpx,
     [](const StartUpRun&) { return Lines("\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp); }},
    {"Internet-Addresse: ", nullptr, ShowOwnAddress, nullptr},
    {"Öffne IPX-Socket...  ", nullptr, OpenSocket,
     [](const StartUpRun&) { return Lines("\r\n\r\nKonnte IPX-Socket nicht öffnen..."_cp); }},
    {"", nullptr, ApplyLocalRequest, nullptr},
    {"", LineUnknownWithRa, ChooseDropFile, nullptr},
    {"", LineUnknownWithRa, ReadDoorSysStep,
     [](const StartUpRun& r) { return Lines(CouldNotRead(r.t.dropFile->path)); }, DropFileLabel},
    {"Lese Drop-Datei...  ", StandaloneCall, ReadStandaloneDropFile,
     [](const StartUpRun& r) {
       return Lines("\r\n\r\nDie Drop-Datei " + r.dropFilePath + " konnte nicht gelesen werden...");
     }},
    {"", nullptr, CheckNetworkLine, nullptr},
    {"Online-User registrieren...  ", WithRa, RegisterOnlineUsers,
     [](const StartUpRun&) {
       return Lines("\r\n\r\nFehler beim registrieren der Online-User...");
     }},
    {"EXITINFO.BBS lesen...  ", CallersLineWithRa, ReadExitInfoStep,
     [](const StartUpRun& r) { return Lines(CouldNotRead(r.t.StartDirectory + "EXITINFO.BBS")); }},
    {"", LocalLine, LocalTerminal, nullptr},
    {"", nullptr, ChooseScreenFiles, nullptr},
    {"Farb-Palette anlegen...  ", nullptr, BuildPaletteStep,
     [](const StartUpRun&) {
       return Lines("\r\n\r\nNicht genügend Speicher, um die Farb-Palette anzulegen..."_cp);
     }},
    {"String-Tabelle anlegen...  ", nullptr, BuildTextTableStep,
     [](const StartUpRun&) {
       return Lines("\r\n\r\nNicht genügend Speicher, um die String-Tabelle anzulegen..."_cp);
     }},
    {"Schnittstelle initialisieren...  ", nullptr, OpenCallersLine,
     [](const StartUpRun& r) {
       return Lines("\r\n\r\nDie Schnittstelle " + r.t.doorSys.portName +
                    " konnte nicht initialisiert werden...");
     }},
};

}  // namespace

bool RunStartUp(Task& t, const std::vector<std::string>& params) {
  CellScreen& s = t.console.Screen();
  Dos& dos = t.dos;

  // Screen set-up.
  t.StartDirectory = Cut79(WithBackslash(dos.CurrentDirectory()));
  s.SetTextAttr(static_cast<uint8_t>(s.TextAttr() & 0x8F));
  s.Clear();
  s.SetColours(9, 7);
  s.Write(BannerLine(kBannerTitle));
  s.Write(BannerLine(BannerCredit()));
  s.SetColours(15, 0);
  s.SetWindow(1, 4, 80, 20);

  Progress p(s);
  StartUpRun run{t, params, 0, {}, {}};
  for (const StartUpStep& step : kSteps) {
    if (p.failed()) break;
    if (step.runs && !step.runs(run)) continue;
    if (step.labelOf)
      p.Label(std::string(step.labelOf(run)));
    else if (!step.label.empty())
      p.Label(FromUtf8(step.label));
    Outcome o = step.action(run);
    if (o.kind == Outcome::Ok) {
      p.Ok();
    } else if (o.kind == Outcome::Failed) {
      p.Fail(o.lines.empty() ? step.error(run) : o.lines);
    }
  }

  // End of the start-up.
  s.SetColours(15, 0);
  s.FullWindow();
  s.Write("\r\n");
  if (!p.failed()) {
    s.Clear();
    return true;
  }
  s.GotoXY(1, 22);
  // A failed start-up leaves no trace in the log, so a semaphore that cannot be deleted here
  // can only be left to the next door's waiting limit.
  (void)DeleteSemaphore(dos, Cut79(t.ProgramDirectory + "QBOTE.SEM"));
  t.console.Present();
  t.clock.DelayMs(1000);
  return false;
}

}  // namespace qb
