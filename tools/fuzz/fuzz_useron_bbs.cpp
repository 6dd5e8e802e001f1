// USERON.BBS: the byte parser and the door's file reader (with and without the sharing
// facility's record locks).
#include <cstdint>

#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "fuzz_support.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/faulty_dos.h"
#include "platform/fake/memory_dos.h"

// The direct parse is the reference: the same bytes are then stored in a MemoryDos and read
// through RaFiles twice, without and with sharing, and both runs must match the parse in failure
// and in records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  OnlineList parsed;
  parsed.Create();
  const bool parseFailed = ParseOnlineUsers(in, parsed);
  // With records of 214 bytes, 300 bytes leave 86 over and must fail, while empty input leaves 0
  // and must parse.
  qbfuzz::Check(parseFailed == (size % OnlineRecord::kSize != 0), "only a cut record fails");
  int lastLine = -1;
  for (int pos = 0; pos < parsed.Count(); ++pos) {
    OnlineRecord r;
    qbfuzz::Check(!parsed.Get(pos, r), "entry readable");
    qbfuzz::Check(!r.OnlineName().empty() && r.OnlineName().size() <= 35, "name");
    qbfuzz::Check(r.OnlineLine() >= lastLine, "ascending lines");
    lastLine = r.OnlineLine();
  }

  MemoryDos dos;
  const std::string path = "/bbs/USERON.BBS";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  for (bool sharing : {false, true}) {
    FaultyDos faulty(dos);
    // The fault has to be in place before InitSharing, or the check below would find sharing
    // available in this pass.
    if (!sharing) faulty.Fail(DosOp::SharingInstalled, 0);
    SharedFiles shared(faulty);
    shared.InitSharing();
    qbfuzz::Check(shared.SharingAvailable() == sharing, "sharing as chosen");
    RaFiles ra(faulty, shared);
    ra.InitRaFiles();
    FakeClock clock;
    const bool failed = ra.ReadOnlineUsers(path, clock);
    qbfuzz::Check(failed == parseFailed, "reader fails as the parser does");
    qbfuzz::Check(qbfuzz::SameRecords<OnlineRecord>(ra.Online(), parsed, 0), "reader = parser");
  }
  return 0;
}
