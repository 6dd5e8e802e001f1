// The door's command line and the settings it reads as text: the input is split at NUL
// bytes into parameters for ParseCommandLine; the whole input is also the value of ESCDELAY
// (EscTimeoutFromSetting) and the text of a network key file (envelope::ParseKey).
#include <cstdint>
#include <string>
#include <vector>

#include "door/core/command_line.h"
#include "fuzz_support.h"
#include "platform/keyboard.h"
#include "platform/linux/udp_ipx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> params;
  std::string::size_type from = 0;
  for (;;) {
    const auto nul = text.find('\0', from);
    params.push_back(text.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
    if (nul == std::string::npos) break;
    from = nul + 1;
  }
  const qb::CommandLine c = qb::ParseCommandLine(params);
  qbfuzz::Check(c.LineNumber >= -1 && c.LineNumber <= 255, "line number -1 or 0-255");

  const uint32_t esc = qb::EscTimeoutFromSetting(text.c_str());
  qbfuzz::Check(esc <= qb::KeyDecoder::kMaxEscTimeoutMs, "ESC time-out within its range");

  if (const auto key = qb::envelope::ParseKey(text)) {
    qbfuzz::Check(qb::envelope::ParseKey(qb::envelope::KeyText(*key)) == key,
                  "key text round trip");
  }
  return 0;
}
