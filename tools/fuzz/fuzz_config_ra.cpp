// CONFIG.RA: the byte parser and the door's file reader agree, and every accessor reads
// within the record.
#include <cstdint>

#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "fuzz_support.h"
#include "platform/fake/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::span<const uint8_t> in(data, size);
  const std::optional<ConfigRa> parsed = ParseConfigRa(in);
  qbfuzz::Check(parsed.has_value() == (size >= ConfigRa::kSize), "parse needs one record");
  if (parsed) {
    qbfuzz::Check(parsed->SysopName().size() <= 35, "sysop name within its field");
    qbfuzz::Check(parsed->NodeFilesPath().size() <= 255, "node path within 255");
    (void)parsed->StatusFore();
    (void)parsed->HighlightBack();
    (void)parsed->MultiLine();
  }

  MemoryDos dos;
  SharedFiles shared(dos);
  shared.InitSharing();
  RaFiles ra(dos, shared);
  ra.InitRaFiles();
  const std::string path = "/bbs/CONFIG.RA";
  qbfuzz::Check(dos.WriteFile(path, qbfuzz::AsText(in)), "file laid out");
  const bool failed = ra.ReadConfigRa(path);
  qbfuzz::Check(failed == !parsed.has_value(), "reader fails exactly for a short file");
  qbfuzz::Check(ra.RaFileStatus() == (failed ? kRaStatusConfig : kRaStatusOk), "status word");
  if (parsed) qbfuzz::Check(ra.Config().bytes() == parsed->bytes(), "reader = parser");
  return 0;
}
