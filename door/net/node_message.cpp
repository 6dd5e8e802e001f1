/*
 * Builds, checks and reads the fixed 100-byte message image. Make stamps the header that Valid
 * compares in a received message, both from the same two constants. Text in the data area ends at
 * a 0 byte, which comes from the zeroed image Make starts with and not from a write of its own.
 */
#include "door/net/node_message.h"

#include <algorithm>

namespace qb {
namespace {

constexpr std::string_view kSignatureText = "QUIRLBOTE";
constexpr std::string_view kVersionText = "v1.00";

}  // namespace

NodeMessage::NodeMessage(std::span<const uint8_t, kSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

NodeMessage NodeMessage::Make(uint8_t senderLine, uint16_t type) {
  NodeMessage m;
  m.bytes_[kSignature] = static_cast<uint8_t>(kSignatureText.size());
  std::copy(kSignatureText.begin(), kSignatureText.end(), m.bytes_.begin() + kSignature + 1);
  m.bytes_[kVersion] = static_cast<uint8_t>(kVersionText.size());
  std::copy(kVersionText.begin(), kVersionText.end(), m.bytes_.begin() + kVersion + 1);
  m.bytes_[kSenderLine] = senderLine;
  // Split by shifts, so the wire order does not depend on the host: type 7 becomes 7, 0.
  m.bytes_[kType] = static_cast<uint8_t>(type & 0xFF);
  m.bytes_[kType + 1] = static_cast<uint8_t>(type >> 8);
  return m;
}

bool NodeMessage::Valid() const {
  auto field = [&](size_t at, std::string_view want) {
    if (bytes_[at] != want.size()) return false;
    return std::equal(want.begin(), want.end(), bytes_.begin() + at + 1,
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  return field(kSignature, kSignatureText) && field(kVersion, kVersionText);
}

uint16_t NodeMessage::Type() const {
  return static_cast<uint16_t>(bytes_[kType] | (bytes_[kType + 1] << 8));
}

void NodeMessage::SetDataText(size_t from, std::string_view text) {
  if (from < 1 || from > kDataSize) return;
  // For text from byte 2 this is 78, so bytes 2 to 79 can be filled and byte 80 ends the text.
  const size_t room = kDataSize - from;  // the last data byte stays 0
  const size_t n = std::min(text.size(), room);
  for (size_t i = 0; i < n; ++i) bytes_[kData + from - 1 + i] = static_cast<uint8_t>(text[i]);
}

std::string NodeMessage::DataTextFrom(size_t from) const {
  std::string out;
  // A start of 0 or above 80 gives an empty text.
  for (size_t n = from; n >= 1 && n <= kDataSize; ++n) {
    const uint8_t b = Data(n);
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

std::string NodeMessage::NonZeroData() const {
  std::string out;
  for (size_t n = 1; n <= kDataSize; ++n)
    if (Data(n) != 0) out += static_cast<char>(Data(n));
  return out;
}

}  // namespace qb
