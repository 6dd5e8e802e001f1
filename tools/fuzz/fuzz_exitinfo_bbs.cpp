// EXITINFO.BBS: the byte parser, the door's reader, and its write-back, which must change
// exactly the minutes and the status page and keep every other byte of the file.
#include <cstdint>

#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

// Checks ExitInfo in three stages on the same bytes: a parse in memory, a read through RaFiles
// from a MemoryDos file, and a write-back of three changed fields. Each stage is the reference for
// the next, and input shorter than one record ends the run after the read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  const std::optional<ExitInfo> parsed = ParseExitInfo(in);
  qbfuzz::Check(parsed.has_value() == (size >= ExitInfo::kSize), "parse needs one record");
  if (parsed) {
    qbfuzz::Check(parsed->CallerName().size() <= 35, "name");
    qbfuzz::Check(parsed->CallerCity().size() <= 255, "city");
    (void)parsed->CommentText();
    (void)parsed->DataPhone();
    (void)parsed->VoicePhone();
    (void)parsed->LastCallTime();
    (void)parsed->LastCallDate();
    (void)parsed->FirstCallDate();
    (void)parsed->BirthDate();
    // The results are dropped; the calls only have to survive any bytes, and the sets run from -1
    // to 4 to try odd indexes too.
    for (int set = -1; set <= 4; ++set) (void)parsed->FlagSet(set);
  }

  MemoryDos dos;
  SharedFiles shared(dos);
  shared.InitSharing();
  RaFiles ra(dos, shared);
  ra.InitRaFiles();
  const std::string path = "/bbs/EXITINFO.BBS";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  const bool failed = ra.ReadExitInfo(path);
  qbfuzz::Check(failed == !parsed.has_value(), "reader fails exactly for a short file");
  if (failed) return 0;
  qbfuzz::Check(ra.Exit().bytes() == parsed->bytes(), "reader = parser");

  // Write-back with new values: the file keeps its size and every other byte.
  const uint16_t used = static_cast<uint16_t>(ra.Exit().MinutesUsed() + 7);
  // The XOR flips bits in both bytes, so the value always differs from the one read and a
  // write-back that does nothing is caught. The other two may wrap: 65535 + 7 gives 6, page 255
  // gives 0.
  const uint16_t left = static_cast<uint16_t>(ra.Exit().MinutesLeft() ^ 0x5A5A);
  const uint8_t page = static_cast<uint8_t>(ra.Exit().StatusPage() + 1);
  ra.Exit().SetMinutesUsed(used);
  ra.Exit().SetMinutesLeft(left);
  ra.Exit().SetStatusPage(page);
  qbfuzz::Check(!ra.WriteExitInfo(path), "write-back succeeds");
  // Starts from the whole input, so bytes behind the record must survive too. The words go in low
  // byte first: 0x0107 is stored as 07 01.
  std::string want(reinterpret_cast<const char*>(data), size);
  want[ExitInfo::kMinutesUsed] = static_cast<char>(used & 0xFF);
  want[ExitInfo::kMinutesUsed + 1] = static_cast<char>(used >> 8);
  want[ExitInfo::kMinutesLeft] = static_cast<char>(left & 0xFF);
  want[ExitInfo::kMinutesLeft + 1] = static_cast<char>(left >> 8);
  want[ExitInfo::kStatusPage] = static_cast<char>(page);
  qbfuzz::Check(dos.ReadFile(path).value_or("") == want, "write-back changes only its fields");
  return 0;
}
