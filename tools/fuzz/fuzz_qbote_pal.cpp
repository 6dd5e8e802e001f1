// QBOTE.PAL: the parser over the built-in palettes (the door's and SETUP's overlay rules),
// the file loader, and SETUP's save, whose file must load again to the same palette.
#include <cstdint>

#include "common/palette.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  MemoryDos dos;
  const std::string path = "/bbs/QBOTE.PAL";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  for (bool door : {true, false}) {
    Palette parsed;
    (void)parsed.Assign(door ? DoorBuiltinPalette()
                             : SetupBuiltinPalette());  // a fresh list takes the records
    PaletteHeaderTail tail{};
    const bool parseFailed = ParsePaletteFile(in, parsed, door, &tail);
    for (int n = -1; n <= 40; ++n) (void)PaletteAttr(parsed, n);
    for (int pos = 1; pos <= parsed.Count(); ++pos) {
      PaletteEntry e;
      qbfuzz::Check(!parsed.Get(pos, e), "entry readable");
      qbfuzz::Check(e.ElementName().size() <= 80, "element name");
    }
    Palette loaded;
    (void)loaded.Assign(door ? DoorBuiltinPalette()
                             : SetupBuiltinPalette());  // a fresh list takes the records
    PaletteHeaderTail loadedTail{};
    qbfuzz::Check(LoadPalette(dos, path, loaded, door, &loadedTail) == parseFailed,
                  "loader fails as the parser does");
    qbfuzz::Check(qbfuzz::SameRecords(loaded, parsed) && loadedTail == tail, "loader = parser");
    if (door || parseFailed) continue;
    // SETUP saves what it loaded; the saved file loads to the same palette.
    const std::string saved = "/bbs/SAVED.PAL";
    qbfuzz::Check(!SavePalette(dos, saved, parsed, tail), "save succeeds");
    Palette again;
    (void)again.Assign(SetupBuiltinPalette());  // a fresh list takes the records
    PaletteHeaderTail againTail{};
    qbfuzz::Check(!LoadPalette(dos, saved, again, false, &againTail), "saved file loads");
    qbfuzz::Check(qbfuzz::SameRecords(again, parsed) && againTail == tail,
                  "palette survives a save");
  }
  return 0;
}
