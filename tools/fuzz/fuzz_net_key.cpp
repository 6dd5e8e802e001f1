// The key file's text (envelope::ParseKey): any bytes give a key only when they are 64
// hexadecimal digits followed by nothing, "\n" or "\r\n", and then the key those digits
// spell; KeyText of it reads back as the same key.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/linux/net_envelope.h"

namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb::envelope;
  const std::string_view text = qbfuzz::AsText(data, size);
  bool valid = text.size() >= 64;
  for (size_t i = 0; valid && i < 64; ++i) valid = Nibble(text[i]) >= 0;
  if (valid) {
    const std::string_view rest = text.substr(64);
    valid = rest.empty() || rest == "\n" || rest == "\r\n";
  }
  const std::optional<Key> key = ParseKey(text);
  qbfuzz::Check(key.has_value() == valid, "a key exactly from 64 digits and a line end");
  if (!key) return 0;
  for (size_t i = 0; i < key->size(); ++i)
    qbfuzz::Check((*key)[i] == Nibble(text[2 * i]) * 16 + Nibble(text[2 * i + 1]),
                  "the key the digits spell");
  const std::string again = KeyText(*key);
  qbfuzz::Check(again.size() == 65 && again.back() == '\n', "a key file's text");
  qbfuzz::Check(ParseKey(again) == key, "KeyText reads back");
  return 0;
}
