// The log cut (DoorLog::TruncateLog) on any log file: the result is the file's end, no
// longer than before, and no longer than the limit plus one block where it was cut.
// Input: byte 0 the limit in kB (0-3), the rest the log file.
#include <cstdint>

#include "door/core/log.h"
#include "fuzz_support.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  if (size < 1) return 0;
  const int16_t limitKb = static_cast<int16_t>(data[0] % 4);
  const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);
  MemoryDos dos;
  FakeClock clock;
  DoorLog log(dos, clock);
  const std::string path = "/bbs/QBOTE.LOG";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(before)), "file laid out");
  log.SetLogPath(path);
  log.TruncateLog(limitKb);
  const std::string after = dos.ReadFile(path).value_or("");
  qbfuzz::Check(after.size() <= before.size(), "the cut never lengthens the log");
  qbfuzz::Check(before.ends_with(after), "the cut keeps the log's end");
  if (before.size() > static_cast<size_t>(limitKb) * 1024)
    qbfuzz::Check(after.size() <= static_cast<size_t>(limitKb) * 1024 + 255,
                  "a cut log is about the limit");
  // A line written after the cut is appended whole.
  log.WriteLog("nach dem Schnitt", '>');
  const std::string written = dos.ReadFile(path).value_or("");
  qbfuzz::Check(written.starts_with(after) && written.ends_with("nach dem Schnitt\r\n"),
                "a line after the cut is appended");
  return 0;
}
