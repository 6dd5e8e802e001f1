// LANGUAGE.RA: the door's parser and file reader, and SETUP's merge of the same file.
#include <cstdint>

#include "common/config.h"
#include "common/ra_language_file.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  LanguageList parsed;
  parsed.Create();
  const bool parseFailed = ParseLanguageFile(in, parsed);
  for (int pos = 0; pos < parsed.Count(); ++pos) {
    LanguageEntry e;
    qbfuzz::Check(!parsed.Get(pos, e), "entry readable");
    qbfuzz::Check(e.Name().size() <= 20, "name within its field");
    qbfuzz::Check(e.TextPath().size() <= 60 && e.TextTableFile().size() <= 60, "paths");
    (void)e.Number();
  }

  MemoryDos dos;
  const std::string path = "/bbs/LANGUAGE.RA";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  LanguageList read;
  read.Create();
  const bool readFailed = ReadLanguageFile(dos, path, read);
  qbfuzz::Check(readFailed == parseFailed, "reader fails as the parser does");
  qbfuzz::Check(qbfuzz::SameRecords(read, parsed), "reader = parser");

  // SETUP's merge of the same file into its list.
  LanguageList setup;
  setup.Create();
  (void)setup.Append(DefaultLanguageEntry());  // a fresh list takes the records
  (void)MergeRaLanguageFile(dos, path, setup);
  qbfuzz::Check(setup.Count() <= 21, "at most 20 records merged");
  return 0;
}
