// QBOTE.CFG: the door's reader (merging into a language list from LANGUAGE.RA) and SETUP's
// loader, whose file must load again the same after SETUP saved it.
#include <cstdint>

#include "common/config.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  MemoryDos dos;
  const std::string path = "/bbs/QBOTE.CFG";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");

  // The door: the list holds LANGUAGE.RA's slots 1 and 2 before.
  ConfigHeader header;
  LanguageList languages;
  languages.Create();
  for (uint8_t n : {1, 2}) {
    LanguageEntry e;
    e.bytes()[LanguageEntry::kNumber] = n;
    (void)languages.Append(e);  // a fresh list takes the records
  }
  const bool failed = ReadConfig(dos, path, header, languages);
  if (size < ConfigHeader::kSize) qbfuzz::Check(failed, "a short header fails");
  (void)header.LogFileName();
  (void)header.PaletteFileName();
  (void)header.LogLimitKB();
  for (int pos = 0; pos < languages.Count(); ++pos) {
    LanguageEntry e;
    qbfuzz::Check(!languages.Get(pos, e), "entry readable");
    qbfuzz::Check(e.TextTableFile().size() <= 60, "text table name");
  }

  // SETUP: load, save, load again.
  ConfigHeader setupHeader;
  SetConfigDefaults(setupHeader);
  LanguageList setupList;
  const LoadConfigResult r = LoadConfig(dos, path, setupHeader, setupList);
  if (r != LoadConfigResult::Loaded) return 0;
  qbfuzz::Check(!SaveConfig(dos, path, setupHeader, setupList), "save succeeds");
  ConfigHeader again;
  SetConfigDefaults(again);
  LanguageList againList;
  qbfuzz::Check(LoadConfig(dos, path, again, againList) == LoadConfigResult::Loaded,
                "saved file loads");
  qbfuzz::Check(again.bytes() == setupHeader.bytes(), "header survives a save");
  qbfuzz::Check(qbfuzz::SameRecords(againList, setupList), "languages survive a save");
  return 0;
}
