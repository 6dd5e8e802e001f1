// The envelope every node-network datagram travels in, whatever carries it (UDP on loopback
// or a LAN, a broker): the sender's session (8 random bytes a driver start), a sequence
// number (8 bytes, high byte first, strictly increasing within the session), the sender's
// wall clock in milliseconds (8 bytes, high byte first) and a tag under a 32-byte key that
// the doors of one installation share. The unit also reads the key and other secret files
// and remembers the sequence of each session heard, so that every back end drops forged,
// replayed and stale datagrams by the same rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipx.h"

namespace qb::envelope {

constexpr size_t kSessionSize = 8;
constexpr size_t kTagSize = 32;
constexpr size_t kEnvelopeSize = kSessionSize + 8 + 8 + kTagSize;
constexpr size_t kMinDatagram = ipx::kHeaderSize + kEnvelopeSize;
constexpr size_t kMaxDatagram = kMinDatagram + ipx::kDataSize;
constexpr uint64_t kMaxClockSkewMs = 30000;
constexpr size_t kKeySize = 32;

using Key = std::array<uint8_t, kKeySize>;
using Session = std::array<uint8_t, kSessionSize>;

// The wire form of `headerAndData` (the 30-byte header and the data) from `session`.
[[nodiscard]] std::vector<uint8_t> Seal(const Key& key, const Session& session, uint64_t sequence,
                                        uint64_t wallMs, std::span<const uint8_t> headerAndData);
// Why Open refuses a wire datagram (kOk: it is kept).
enum class Verdict { kOk, kTag, kStale, kMalformed, kOwn };

// What Open takes from an authenticated datagram. `data` points into the wire bytes.
struct Opened {
  Session session{};
  uint64_t sequence = 0;
  uint64_t sentMs = 0;
  std::array<uint8_t, ipx::kHeaderSize> header{};
  std::span<const uint8_t> data;
  uint16_t socket = 0;  // destination socket
};

// The receive-side check of one wire datagram from `from` (the sender's node, 6 bytes), on
// its own: size, tag under `key`, not from `ownSession`, time stamp within kMaxClockSkewMs of
// `nowMs`, header length and source node matching. The sequence test (replays) needs the
// receiver's memory of sessions (SessionWindow). `out` is complete only for kOk.
[[nodiscard]] Verdict Open(const Key& key, const Session& ownSession, uint64_t nowMs,
                           const std::array<uint8_t, 6>& from, std::span<const uint8_t> wire,
                           Opened& out);

// A key file's text: 64 hexadecimal digits, then nothing or a line end ("\n" or "\r\n").
[[nodiscard]] std::optional<Key> ParseKey(std::string_view text);
// The key as 64 lower-case hexadecimal digits and "\n", as written into a new key file.
[[nodiscard]] std::string KeyText(const Key& key);

// The network key. `named`: the setting QBOTE_NET_KEY ("" when not set): that file must
// exist. Otherwise QBOTE.KEY in `programDir` (found in any case, as DOS names are), which is
// created exclusively with a new random key when there is none. On failure `problem` is one
// line naming the setting or file and the reason; `path` is the file used or tried.
[[nodiscard]] bool LoadKey(const std::string& programDir, const std::string& named, Key& key,
                           std::string& path, std::string& problem);

// Reads a secret file (a key, a password) of at most `limit` bytes into `text`, under the
// rules every secret file of the door follows. False with `reason` (no file name in it) when
// the file is refused or cannot be read.
[[nodiscard]] bool ReadSecretFile(const std::string& path, size_t limit, std::string& text,
                                  std::string& reason);

// The sequence memory of the sessions heard: a datagram is taken only when its sequence
// number is above the last one taken from its session. The least recently heard sessions
// are forgotten beyond `capacity`.
class SessionWindow {
 public:
  explicit SessionWindow(size_t capacity = 256) : capacity_(capacity) {}
  // True (and remembered) when `sequence` goes forward in `session`.
  [[nodiscard]] bool Forward(const Session& session, uint64_t sequence);
  [[nodiscard]] size_t Size() const { return seen_.size(); }

 private:
  struct Seen {
    Session session;
    uint64_t lastSequence;
    uint64_t lastUse;
  };
  size_t capacity_;
  std::vector<Seen> seen_;
  uint64_t useCounter_ = 0;
};

}  // namespace qb::envelope
