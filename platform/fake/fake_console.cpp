#include "platform/fake/fake_console.h"

namespace qb {

void FakeConsole::PushText(std::string_view cp437) {
  for (char c : cp437) PushChar(static_cast<uint8_t>(c));
}

}  // namespace qb
