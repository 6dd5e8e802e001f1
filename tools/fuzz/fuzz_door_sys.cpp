// DOOR.SYS: the parser on the whole text and the door's reader on the file.
#include <cstdint>

#include "door/bbs/door_sys.h"
#include "door/bbs/shared_file.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

// Uses the in-memory parse p as the reference, first for prefixes of the same bytes and then for
// ReadDoorSys, which gets them as a file on a MemoryDos. The parser and the reader must agree on
// every input, and a broken property aborts in Check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  const DoorSysParse p = ParseDoorSys(in);
  qbfuzz::Check(p.values.portName.size() <= 255, "port name cut");
  qbfuzz::Check(p.values.portNumber >= -1 && p.values.portNumber <= 7, "port number");
  qbfuzz::Check(p.linesEnded >= 0 && p.linesEnded <= 4, "lines ended");
  // Parsing in growing prefixes ends in the same values once the parse is complete.
  for (size_t cut = 0; cut < size; ++cut) {
    // The prefixes start with the empty one and stop short of the whole input, which is already p.
    const DoorSysParse part = ParseDoorSys(in.first(cut));
    if (part.complete) {
      qbfuzz::Check(part.values.portName == p.values.portName &&
                        part.values.lineNumber == p.values.lineNumber,
                    "a complete parse is final");
      break;
    }
  }

  MemoryDos dos;
  SharedFiles shared(dos);
  shared.InitSharing();
  RaFiles ra(dos, shared);
  ra.InitRaFiles();
  const std::string path = "/bbs/DOOR.SYS";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  DoorSys io;
  const bool failed = ReadDoorSys(ra, path, io);
  const bool lineOk = p.values.lineNumber >= 1 && p.values.lineNumber <= 255;
  // Line numbers 0 and 256 must make the reader fail, 1 and 255 must not.
  qbfuzz::Check(failed == !lineOk, "reader fails exactly without a line 1-255");
  qbfuzz::Check(io.portName == p.values.portName, "reader = parser (port name)");
  // The port name must match even after a failure, the line number only on success.
  if (!failed) qbfuzz::Check(io.lineNumber == p.values.lineNumber, "reader = parser (line)");
  return 0;
}
