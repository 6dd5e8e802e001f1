// The caller of a standalone call: ParseDropCaller on the text as DOOR32.SYS and as DOOR.SYS,
// and the line splitting it rests on.
#include <cstdint>

#include "door/bbs/drop_caller.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  const std::vector<std::string> lines = DropFileLines(in);
  size_t ended = 0;
  for (const std::string& l : lines) {
    qbfuzz::Check(l.size() <= 255, "a line is cut to 255 characters");
    ended += l.size();
  }
  qbfuzz::Check(ended <= size, "no line has more than the text");
  for (DropFileKind kind : {DropFileKind::Door32Sys, DropFileKind::DoorSys}) {
    const std::optional<DropCaller> c = ParseDropCaller(kind, in);
    if (!c) continue;
    qbfuzz::Check(!c->name.empty() && c->name.size() <= 35, "a name of 1 to 35 characters");
    qbfuzz::Check(c->name.front() != ' ' && c->name.back() != ' ', "no blanks around the name");
    qbfuzz::Check(lines.size() >= (kind == DropFileKind::Door32Sys ? 10u : 20u),
                  "every line needed is there");
    // Bytes behind the text's end (1Ah) change nothing.
    std::vector<uint8_t> more(in.begin(), in.end());
    more.push_back(0x1A);
    more.push_back('x');
    const std::optional<DropCaller> again = ParseDropCaller(kind, more);
    qbfuzz::Check(again && again->name == c->name && again->minutesLeft == c->minutesLeft &&
                      again->emulation == c->emulation && again->speed == c->speed,
                  "the text ends at 1Ah");
  }
  return 0;
}
