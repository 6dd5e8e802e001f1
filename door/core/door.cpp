#include "door/core/door.h"

#include "common/cp437.h"
#include "door/core/main_loop.h"
#include "door/core/paths.h"
#include "door/core/semaphore.h"
#include "door/core/startup.h"
#include "door/net/net.h"
#include "door/task.h"

namespace qb {

void BeginProgram(Task& t) {
  // Program start: empty lists, no caller, sharing detected.
  t.shared.InitSharing();
  t.ra.InitRaFiles();

  // The local screen: colour 80x25 is all the console offers (VideoMode 3); the
  // status rows write straight into its cell memory.
  (void)t.console.VideoMode();
  t.ProgramDirectory = Cut79(DirectoryPart(t.dos.ProgramPath()));
  t.console.Screen().SetColours(15, 0);
}

int RunDoor(Task& t, const std::vector<std::string>& params) {
  CellScreen& s = t.console.Screen();
  BeginProgram(t);
  const std::string semaphore = Cut79(t.ProgramDirectory + "QBOTE.SEM");

  s.Clear();
  s.Write("Semaphore-Datei gefunden...   Bitte warten (max. 20 Sekunden) !\r\n");
  t.console.Present();
  // The test and the create are one step: of two lines starting at the same moment one
  // starts up, the other waits for it. A hang-up or termination signal during the wait ends
  // the door at once, before anything of the BBS has been read: nothing is logged and
  // EXITINFO.BBS stays as it was, as after a failed start-up.
  if (!AcquireSemaphore(t.dos, t.clock, semaphore, 20, t.platform.signals)) {
    EndProgram(t);
    return 0;
  }
  s.Clear();

  if (!RunStartUp(t, params)) {
    t.StartUpFailed = true;
    EndProgram(t);
    return 0;
  }

  if (t.LineNumber == 0) {
    t.CallerName = t.ra.Config().SysopName();
    if (t.CallerName.size() > 35) t.CallerName.resize(35);
  }

  t.log.SetLogPath(t.StartDirectory + "QBOTE" + ".LOG");
  t.log.TruncateLog(t.config.LogLimitKB());
  t.log.WriteLog("User: " + t.CallerName, '>');

  // A semaphore left behind holds up every other line's start for 20 seconds: say so in the
  // log.
  if (DeleteSemaphore(t.dos, semaphore) == SemaphoreDelete::LeftBehind)
    t.log.WriteLog("Semaphore-Datei konnte nicht gelöscht werden..."_cp, '!');
  IpxPostReceives(t);

  if (!ChooseFirstState(t)) return 0;

  if (t.port.RemoteActive()) t.port.PurgeInput(t.port.PortNumber());
  PrepareLoop(t);
  RunMainLoop(t);
  ExitSequence(t);
  return 0;
}

}  // namespace qb
