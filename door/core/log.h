// The door's log, QBOTE.LOG in the start directory: one line per event, opened only for the
// moment of each write so that it can be read (and shared by lines started from the same
// directory) while the door runs.
//
// Line format: marker, blank, DD/MM/YY, blank, HH:MM:SS, blank, text, CR LF. A new file starts
// with "Created at: <Dayname>,DD/MM/YY  HH:MM:SS" CR LF. The first failing file operation
// sets LogBroken, and no further line is written for the rest of the run; nothing is ever
// reported to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos.h"

namespace qb {

// Two-digit fields of the log ("07", "00" for the year 2000).
[[nodiscard]] std::string LogDate(const DosDate& d);
[[nodiscard]] std::string LogTime(const DosTime& t);
// The "Created at: " line with its CR LF.
[[nodiscard]] std::string LogCreatedLine(const DosDate& d, const DosTime& t);
// One log line with its CR LF.
[[nodiscard]] std::string LogLine(char marker, const DosDate& d, const DosTime& t,
                                  std::string_view text);

class DoorLog {
 public:
  DoorLog(Dos& dos, Clock& clock) : dos_(dos), clock_(clock) {}

  // Empty at program start; while it is empty every operation does nothing (WriteLog marks
  // the log broken).
  std::string LogPath;
  bool LogBroken = false;

  // Sets LogPath (cut to 79 characters).
  void SetLogPath(std::string_view path);

  // Appends one line; `marker` is '>' for events and '!' for errors.
  void WriteLog(std::string_view text, char marker);

  // Shortens the file from its start to about `limitKb` * 1024 bytes, cutting behind a line
  // break where the 255-byte block that crosses the cut has one.
  void TruncateLog(int16_t limitKb);

  // The file is open only inside WriteLog and TruncateLog, so there is nothing left open to
  // close; kept as the log's end-of-run operation.
  void CloseLog() {}

 private:
  Dos& dos_;
  Clock& clock_;
};

}  // namespace qb
