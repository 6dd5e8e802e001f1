// Text tables (QBOTE.GER and the like): the parser over the built-in tables, the file
// loader, the door's use of the texts, and SETUP's save and load.
#include <cstdint>

#include "common/texttable.h"
#include "door/screens/text.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  MemoryDos dos;
  const std::string path = "/bbs/QBOTE.GER";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  for (bool door : {true, false}) {
    TextTable parsed;
    (void)parsed.Assign(door ? DoorBuiltinTextTable()
                             : SetupBuiltinTextTable());  // a fresh list takes the records
    const bool parseFailed = ParseTextTableFile(in, parsed);
    for (int n = -1; n <= 40; ++n) {
      const std::string text = parsed.EntryTextOf(n);
      qbfuzz::Check(text.size() <= 255, "entry text");
      // The door centres its texts in rows and fields.
      qbfuzz::Check(CentreText(text, 78).size() == 78, "centred to its width");
      (void)FitText(text, 20);
      (void)WithoutControls(text);
    }
    TextTable loaded;
    (void)loaded.Assign(door ? DoorBuiltinTextTable()
                             : SetupBuiltinTextTable());  // a fresh list takes the records
    qbfuzz::Check(LoadTextTable(dos, path, loaded) == parseFailed, "loader = parser (result)");
    qbfuzz::Check(qbfuzz::SameRecords(loaded, parsed), "loader = parser");
    if (door || parseFailed) continue;
    const std::string saved = "/bbs/SAVED.GER";
    qbfuzz::Check(!SaveTextTable(dos, saved, parsed), "save succeeds");
    TextTable again;
    (void)again.Assign(SetupBuiltinTextTable());  // a fresh list takes the records
    qbfuzz::Check(!LoadTextTable(dos, saved, again), "saved file loads");
    qbfuzz::Check(qbfuzz::SameRecords(again, parsed), "table survives a save");
  }
  return 0;
}
