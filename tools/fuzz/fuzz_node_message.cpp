// NODE<n>.RA: the scan in one piece and byte by byte, and the door's consumption of the file
// (the message taken, the rest of the file kept whole, the file deleted when empty).
#include <cstdint>

#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

// Scans the input whole, then one byte per call, and finally lets RaFiles take the message from a
// NODE3.RA on a MemoryDos. The whole scan is the reference: its lines must come back from both
// other ways, and its consumed count tells what must remain in the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  const NodeMessageScan whole = ScanNodeMessage(in);
  qbfuzz::Check(whole.consumed <= size, "consumed within the bytes");
  qbfuzz::Check(whole.ended || whole.consumed == size, "without 01h every byte is taken");
  for (const std::string& line : whole.lines) qbfuzz::Check(line.size() <= 255, "line length");
  NodeMessageScan split;
  // The loop goes on after the message has ended, so a finished scan must ignore further bytes or
  // consumed would grow past the whole scan's.
  for (size_t i = 0; i < size; ++i) ContinueNodeMessageScan(split, in.subspan(i, 1));
  qbfuzz::Check(
      split.lines == whole.lines && split.consumed == whole.consumed && split.ended == whole.ended,
      "any split scans alike");

  MemoryDos dos;
  SharedFiles shared(dos);
  shared.InitSharing();
  RaFiles ra(dos, shared);
  ra.InitRaFiles();
  const std::string dir = std::string("/bbs/");
  const std::string path = dir + "NODE3.RA";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  // Must return true for an empty file as well, which is then deleted.
  qbfuzz::Check(ra.ReadNodeMessage(dir, 3), "a message is taken from an existing file");
  qbfuzz::Check(ra.MessageLines() == whole.lines, "taken lines = scanned lines");
  const std::string rest(reinterpret_cast<const char*>(data) + whole.consumed,
                         size - whole.consumed);
  if (rest.empty()) {
    qbfuzz::Check(!dos.Exists(path), "an emptied file is deleted");
  } else {
    qbfuzz::Check(dos.ReadFile(path).value_or("") == rest, "the rest of the file is kept whole");
  }
  return 0;
}
