#include "door/screens/page_message.h"

#include "common/cp437.h"
#include "door/bbs/shared_file.h"

namespace qb {

std::array<std::string, 3> PageMessageGroups(std::string_view callerName, int16_t lineNumber) {
  std::array<std::string, 3> g;
  g[0] = "\r\n\r\n\x0b]497 " + std::string(callerName) + " \x0b]496 " + std::to_string(lineNumber) +
         "\r\n";
  g[1] = "\r\nUser wünscht einen Chat...\r\nBitte den Multiline-Chat starten !\r\n\r\n"_cp;
  g[2] = "\x0b]258\x01";
  return g;
}

namespace {

// Opens the file for a page at its end, under deny-write: two lines paging one line at the
// same moment take turns (the second is refused and retries, as for the line's own task
// holding the file), so their writes never interleave. A missing file is created only if it
// is still missing (a plain create would cut what a second writer has just put into it),
// closed at once and opened the same way, since a created file is held in compatibility mode.
[[nodiscard]] DosResult OpenForAppend(Dos& dos, std::string_view path) {
  DosResult r = dos.Open(path, kModeReadWriteDenyWrite);
  if (r.error == kDosFileNotFound) {
    DosResult c = dos.CreateNew(path);
    if (c.ok())
      (void)dos.Close(c.value);  // nothing written yet: the open below tells what holds
    else if (c.error != kDosFileExists)
      return c;
    r = dos.Open(path, kModeReadWriteDenyWrite);
    // Deleted again (its line's task took its last message): try again, as for a file held
    // open.
    if (r.error == kDosFileNotFound) return {kDosSharingViolation, 0};
  }
  if (!r.ok()) return r;
  DosResult s = dos.Seek(r.value, 0, SeekFrom::End);
  if (!s.ok()) {
    (void)dos.Close(r.value);  // nothing was written; the seek's error is the one reported
    return {s.error, 0};
  }
  return r;
}

}  // namespace

PageWrite AppendPageMessage(Dos& dos, Clock& clock, std::string_view path,
                            const std::array<std::string, 3>& groups) {
  uint64_t deadline = clock.MonotonicMs() + kPageRetryMs;
  DosResult file = OpenForAppend(dos, path);
  while (file.error == kDosSharingViolation) {
    uint64_t now = clock.MonotonicMs();
    if (now >= deadline) break;
    clock.DelayMs(static_cast<uint32_t>(deadline - now < kPageRetryStepMs ? deadline - now
                                                                          : kPageRetryStepMs));
    file = OpenForAppend(dos, path);
  }
  if (!file.ok()) return PageWrite::Lost;
  bool ok = true;
  for (const std::string& g : groups) {
    DosResult w = dos.Write(file.value, g.data(), static_cast<uint32_t>(g.size()));
    if (!w.ok() || w.value != static_cast<int32_t>(g.size())) {
      ok = false;
      break;
    }
  }
  // Only a close that succeeds puts the message into the file for sure (DOS writes its last
  // buffers then), so a failed close is a message not written.
  if (dos.Close(file.value) != kDosOk) ok = false;
  return ok ? PageWrite::Written : PageWrite::Lost;
}

}  // namespace qb
