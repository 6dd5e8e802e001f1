// The 100-byte message that tasks exchange, as a byte image with its fields at their offsets:
//
//   0  1   signature length (9)      1  9  "QUIRLBOTE"
//   10 1   version length (5)        11 5  "v1.00"
//   16 1   sender's line (0 local)   17 1  reserved, 0
//   18 2   message type, little-endian
//   20 80  data bytes 1 to 80, meaning by type; unused bytes 0
//
// MsgPresence (10), to all tasks, from a task in the chat that has broadcast nothing for
// kPresenceIntervalMs (net.h). It tells the others that the sender is still there and what
// its own window holds, so that a copy that missed a key (or the sender's join) is mended:
//   data byte 1     the text width W of the sender's own window
//   data byte 2     its inner height H
//   data byte 3     its cursor column        data byte 4  its cursor row
//   data bytes 5-8  WindowDigest (net.h) of the own window, little-endian
//   data bytes 9-   the characters of the caller's name (at most 35), then 0
// Doors that do not know the type ignore it, as they ignore every type they do not know.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qb {

enum MessageType : uint16_t {
  MsgQuery = 1,          // to all: is a chat running?
  MsgQueryReply = 2,     // to the sender: the answering task's caller name
  MsgJoin = 3,           // to all: the sender enters the chat (its caller's name)
  MsgLeave = 4,          // to all: the sender ends
  MsgEndAll = 5,         // to all: the SysOp ends every task
  MsgChatKey = 6,        // to all: one key (1 to 3 characters)
  MsgWindowReply = 7,    // to the sender: cursor (index 0) or one text line (index 1-19)
  MsgWindowRequest = 9,  // to all: byte 1 line asked, byte 2 index
  MsgPresence = 10,      // to all: the sender is still in the chat; its window's digest
};

class NodeMessage {
 public:
  static constexpr size_t kSize = 100;
  static constexpr size_t kSignature = 0;
  static constexpr size_t kVersion = 10;
  static constexpr size_t kSenderLine = 16;
  static constexpr size_t kReserved = 17;
  static constexpr size_t kType = 18;
  static constexpr size_t kData = 20;  // data byte 1
  static constexpr size_t kDataSize = 80;

  NodeMessage() = default;
  explicit NodeMessage(std::span<const uint8_t, kSize> bytes);

  // A fresh message of `type` from `senderLine`: signature, version, line and type set, the
  // reserved byte and all data bytes 0.
  [[nodiscard]] static NodeMessage Make(uint8_t senderLine, uint16_t type);

  // Signature exactly "QUIRLBOTE" and version exactly "v1.00", lengths included.
  [[nodiscard]] bool Valid() const;
  [[nodiscard]] uint8_t SenderLine() const { return bytes_[kSenderLine]; }
  [[nodiscard]] uint16_t Type() const;

  // Data byte n, 1 to 80.
  [[nodiscard]] uint8_t Data(size_t n) const { return bytes_[kData + n - 1]; }
  void SetData(size_t n, uint8_t b) { bytes_[kData + n - 1] = b; }
  // Writes `text` from data byte `from` on, cut so that a 0 byte still follows it within the
  // 80 data bytes.
  void SetDataText(size_t from, std::string_view text);
  // Data bytes from `from` up to the first 0 byte (or the end of the data).
  [[nodiscard]] std::string DataTextFrom(size_t from) const;
  // Every non-zero data byte, in order (zero bytes between characters are skipped).
  [[nodiscard]] std::string NonZeroData() const;

  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
  std::array<uint8_t, kSize>& bytes() { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace qb
