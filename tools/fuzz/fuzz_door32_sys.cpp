// DOOR32.SYS: the parser on the whole text and the door's reader on the file.
#include <cstdint>

#include "door/bbs/door32_sys.h"
#include "door/bbs/shared_file.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

// Parses the input in memory and checks the values' ranges, then writes the same bytes to an
// in-memory file and requires the reader to give the parser's values and verdict. The objects are
// built anew for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  const Door32SysParse p = ParseDoor32Sys(in);
  const Door32Sys& v = p.values;
  qbfuzz::Check(v.realName.size() <= 255 && v.alias.size() <= 255, "names cut");
  qbfuzz::Check(v.node == -1 || (v.node >= 1 && v.node <= 255), "node 1-255 or none");
  qbfuzz::Check(p.valid == (p.problem == 0), "valid exactly without a problem");
  qbfuzz::Check(p.problem == 0 || p.problem == 1 || p.problem == 2 || p.problem == 11,
                "problem names a line the door uses");
  // An invalid text may still leave node at -1, so these stricter rules wait for a valid one.
  if (p.valid) {
    qbfuzz::Check(v.node >= 1, "a valid file has a node");
    // Local with handle 0 fails here, and so does any other comm with handle -1.
    qbfuzz::Check(v.comm == Door32Comm::Local ? v.handle == -1 : v.handle >= 0,
                  "a handle exactly for a caller's line");
  }

  MemoryDos dos;
  SharedFiles shared(dos);
  shared.InitSharing();
  RaFiles ra(dos, shared);
  ra.InitRaFiles();
  const std::string path = "/bbs/DOOR32.SYS";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  Door32Sys io;
  // True means failure, the opposite sense of p.valid.
  const bool failed = ReadDoor32Sys(ra, path, io);
  qbfuzz::Check(failed == !p.valid, "reader fails exactly for an invalid text");
  // Checked after a failed read too: io must then hold whatever values the parser left.
  qbfuzz::Check(io.node == v.node && io.handle == v.handle && io.comm == v.comm &&
                    io.realName == v.realName && io.alias == v.alias &&
                    io.minutesLeft == v.minutesLeft && io.emulation == v.emulation,
                "reader = parser");
  qbfuzz::Check(ra.RaFileStatus() == (failed ? 1024 : 0), "status word");
  return 0;
}
