#include "door/core/startup.h"

#include <initializer_list>

#include "common/config.h"
#include "common/cp437.h"
#include "common/palette.h"
#include "common/texttable.h"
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
  bool failed() const { return failed_; }
  void Label(std::string_view text) { s_.Write(text); }
  void Ok() { s_.Write("OK\r\n"); }
  void Fail(std::initializer_list<std::string> lines) {
    s_.SetColours(12, Background());
    for (const std::string& l : lines) s_.Write(l + "\r\n");
    failed_ = true;
  }

 private:
  uint8_t Background() const { return static_cast<uint8_t>((s_.TextAttr() >> 4) & 0x07); }
  CellScreen& s_;
  bool failed_ = false;
};

std::string NotPossible() {
  return "Ausführung nicht möglich !"_cp;
}

// A file the start-up reads could not be read.
std::string CouldNotRead(std::string_view path) {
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
  int callerLanguage = 0;

  // 1: the BBS's system directory.
  p.Label("Prüfe System-Umgebung...  "_cp);
  std::optional<std::string> ra = dos.GetEnv("RA");
  if (ra && !ra->empty()) {
    p.Ok();
    t.RaDirectory = Cut79(UpperAscii(WithBackslash(*ra)));
  } else {
    p.Fail({"\r\n\r\nUmgebungsvariable \"RA=...\" nicht gefunden...", NotPossible()});
  }

  // 2: command line.
  if (!p.failed()) {
    p.Label("Kommandozeile auswerten...  ");
    CommandLine cl = ParseCommandLine(params);
    t.LocalRequested = cl.LocalRequested;
    t.LineNumber = cl.LineNumber;
    p.Ok();
  }

  // 3: LANGUAGE.RA.
  if (!p.failed()) {
    p.Label("Verfügbare Sprachen suchen...  "_cp);
    const std::string path = Cut79(t.RaDirectory + "LANGUAGE.RA");
    if (!t.ra.ReadLanguages(path))
      p.Ok();
    else
      p.Fail({CouldNotRead(t.RaDirectory + "LANGUAGE.RA"), NotPossible()});
  }

  // 4: QBOTE.CFG (found in the current directory or the program directory,
  // always read from the program directory).
  if (!p.failed()) {
    p.Label("Lese QBOTE.CFG...  ");
    const std::string path = Cut79(t.ProgramDirectory + "QBOTE.CFG");
    if (!FoundCurrentFirst(dos, path)) {
      p.Fail(
          {"\r\n\r\nDie Datei " + t.ProgramDirectory + "QBOTE.CFG konnte nicht gefunden werden...",
           NotPossible()});
    } else if (ReadConfig(dos, path, t.config, t.ra.Languages())) {
      p.Fail({CouldNotRead(t.ProgramDirectory + "QBOTE.CFG"), NotPossible()});
    } else {
      p.Ok();
    }
  }

  // 5: CONFIG.RA, from the start directory or else the BBS's system directory.
  if (!p.failed()) {
    p.Label("Lese CONFIG.RA...  ");
    std::string dir;
    if (FoundCurrentFirst(dos, Cut79(t.StartDirectory + "CONFIG.RA")))
      dir = t.StartDirectory;
    else if (FoundCurrentFirst(dos, Cut79(t.RaDirectory + "CONFIG.RA")))
      dir = t.RaDirectory;
    if (dir.empty()) {
      p.Fail({"\r\n\r\nDie Datei CONFIG.RA konnte weder im Verzeichnis",
              t.RaDirectory + " noch im Verzeichnis", t.StartDirectory + " gefunden werden...",
              NotPossible()});
    } else if (t.ra.ReadConfigRa(Cut79(dir + "CONFIG.RA"))) {
      p.Fail({"\r\n\r\nDie Datei " + dir + "CONFIG.RA", "konnte nicht gelesen werden..."});
    } else {
      t.NodeFilesPath = WithBackslash(t.ra.Config().NodeFilesPath());
      p.Ok();
    }
  }

  // 6: multi-line system.
  if (!p.failed()) {
    p.Label("Prüfe auf Multiline-System...  "_cp);
    if (t.ra.Config().MultiLine() == 1)
      p.Ok();
    else
      p.Fail({"\r\n\r\nRemote-Access muß als MULTILINE-System konfiguriert sein..."_cp,
              NotPossible()});
  }

  // 7: network driver.
  if (!p.failed()) {
    p.Label("Prüfe IPX-Protokoll...  "_cp);
    if (IpxDetect(t))
      p.Ok();
    else if (const std::string why = IpxProblem(t); !why.empty())
      p.Fail({"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp, why, NotPossible()});
    else
      p.Fail({"\r\n\r\nIPX-Protokoll wird nicht unterstützt..."_cp, NotPossible()});
  }

  // 8: own address (never fails the start-up).
  if (!p.failed()) {
    p.Label("Internet-Addresse: ");
    NetAddress own;
    if (IpxGetAddress(t, own)) s.Write(IpxAddressText(own) + "\r\n");
  }

  // 9: the door's socket.
  if (!p.failed()) {
    p.Label("Öffne IPX-Socket...  "_cp);
    if (IpxOpenSocket(t))
      p.Ok();
    else
      p.Fail({"\r\n\r\nKonnte IPX-Socket nicht öffnen..."_cp, NotPossible()});
  }

  if (!p.failed() && t.LocalRequested) t.LineNumber = 0;

  // 10: DOOR.SYS, when the command line did not name the line.
  if (!p.failed() && t.LineNumber == -1) {
    p.Label("DOOR.SYS lesen...  ");
    const bool failed = ReadDoorSys(t.ra, Cut79(t.StartDirectory + "DOOR.SYS"), t.doorSys);
    t.LineNumber = t.doorSys.lineNumber;
    t.port.SetPortNumber(t.doorSys.portNumber);
    if (!failed)
      p.Ok();
    else
      p.Fail({CouldNotRead(t.StartDirectory + "DOOR.SYS"), NotPossible()});
  }

  // 11: the users online on the other lines.
  if (!p.failed()) {
    p.Label("Online-User registrieren...  ");
    if (t.ra.ReadOnlineUsers(Cut79(t.RaDirectory + "USERON.BBS"), t.clock)) {
      p.Fail({"\r\n\r\nFehler beim registrieren der Online-User...", NotPossible()});
    } else {
      OnlineList& online = t.ra.Online();
      for (int pos = online.Count() - 1; pos >= 0; --pos) {
        OnlineRecord r;
        if (online.Get(pos, r)) continue;
        if ((r.OnlineAttribute() & 8) || r.OnlineLine() == t.LineNumber) online.Delete(pos);
      }
      p.Ok();
    }
  }

  // 12: the caller's record and terminal emulation.
  if (!p.failed()) {
    if (t.LineNumber > 0) {
      p.Label("EXITINFO.BBS lesen...  ");
      if (t.ra.ReadExitInfo(Cut79(t.StartDirectory + "EXITINFO.BBS"))) {
        p.Fail({CouldNotRead(t.StartDirectory + "EXITINFO.BBS"), NotPossible()});
      } else {
        const ExitInfo& x = t.ra.Exit();
        if (x.AvatarFlags() & 2)
          t.terminal.SetMode(TerminalMode::Avatar);
        else if (x.AnsiFlags() & 8)
          t.terminal.SetMode(TerminalMode::Ansi);
        else
          t.terminal.SetMode(TerminalMode::Plain);
        t.StatusPage = x.StatusPage();
        t.CallerName = x.CallerName();
        callerLanguage = x.CallerLanguage();
        p.Ok();
      }
    } else {
      t.terminal.SetMode(TerminalMode::Avatar);
    }
  }

  if (!p.failed()) t.ScreenFileDirectory = Cut79(ScreenFileDirectoryFor(t, callerLanguage));

  // 13: palette.
  if (!p.failed()) {
    p.Label("Farb-Palette anlegen...  ");
    if (!BuildPalette(dos, t.ProgramDirectory, t.palette))
      p.Ok();
    else
      p.Fail(
          {"\r\n\r\nNicht genügend Speicher, um die Farb-Palette anzulegen..."_cp, NotPossible()});
  }

  // 14: text table of the caller's language.
  if (!p.failed()) {
    p.Label("String-Tabelle anlegen...  ");
    if (!BuildTextTable(dos, t.ProgramDirectory, t.ra.Languages(), callerLanguage, t.texts))
      p.Ok();
    else
      p.Fail({"\r\n\r\nNicht genügend Speicher, um die String-Tabelle anzulegen..."_cp,
              NotPossible()});
  }

  // 15: the caller's line.
  if (!p.failed()) {
    p.Label("Schnittstelle initialisieren...  ");
    if (!t.port.OpenRemote()) {
      t.port.PurgeInput(t.port.PortNumber());
      p.Ok();
    } else {
      p.Fail({"\r\n\r\nDie Schnittstelle " + t.doorSys.portName +
                  " konnte nicht initialisiert werden...",
              NotPossible()});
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
