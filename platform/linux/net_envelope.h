// The envelope every node-network datagram travels in, whatever carries it (UDP on loopback
// or a LAN, a broker). A datagram is sealed with XChaCha20-Poly1305 (libsodium's
// crypto_aead_xchacha20poly1305_ietf) under a 32-byte key that the doors of one installation
// share. Wire layout (n: the data's size, 0 to 100):
//
//   offset   size    content                                              on the wire
//   0        8       session: 8 random bytes a driver start                clear
//   8        8       sequence number, high byte first, strictly increasing clear
//                    within the session
//   16       8       the sender's wall clock in ms since 1970, high byte   clear
//                    first
//   24       30 + n  the 30-byte IPX header (source fields filled) and      encrypted
//                    the data
//   54 + n   16      Poly1305 tag                                          clear
//
// Bytes 0-23 are the associated data (authenticated, not encrypted) and, as they are, the
// 24-byte nonce. A pair of session and sequence number never repeats (sessions are random a
// start, sequences strictly increase), so no nonce is used twice under one key: a sender
// must never Seal twice with one session and sequence. Nothing of header or data can be read
// without the key; a change to any byte, a cut or an extension fails the tag.
//
// The unit also reads the key and other secret files, holds the start cut-off and remembers
// the sequence of each session heard, so that every back end drops forged, replayed and stale
// datagrams by the same rules.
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
constexpr size_t kTagSize = 16;
// Offsets of the wire layout above.
constexpr size_t kSessionAt = 0;
constexpr size_t kSequenceAt = 8;
constexpr size_t kSentAt = 16;
constexpr size_t kSealedAt = 24;  // the encrypted header and data; also the clear part's size
constexpr size_t kEnvelopeSize = kSealedAt + kTagSize;  // what sealing adds to header and data
constexpr size_t kMinDatagram = ipx::kHeaderSize + kEnvelopeSize;
constexpr size_t kMaxDatagram = kMinDatagram + ipx::kDataSize;
// How far a time stamp may lie from the receiver's clock, either way.
constexpr uint64_t kMaxClockSkewMs = 30000;
// How far the clocks of two machines may differ (LAN machines and broker peers keep their
// clocks in step with NTP); on loopback all drivers read one clock and the cut-off is exact.
constexpr uint64_t kPeerClockToleranceMs = 2000;
constexpr size_t kKeySize = 32;

using Key = std::array<uint8_t, kKeySize>;
using Session = std::array<uint8_t, kSessionSize>;

// The wire form of `headerAndData` (the 30-byte header and the data) from `session`.
// `sequence` must be above every one sealed before in `session`.
[[nodiscard]] std::vector<uint8_t> Seal(const Key& key, const Session& session, uint64_t sequence,
                                        uint64_t wallMs, std::span<const uint8_t> headerAndData);
// The sender's clock every back end stamps with: wall-clock milliseconds.
[[nodiscard]] uint64_t WallMs();
// The wire form of the datagram a send block describes, `dataLength` data bytes (from
// ipx::SendDataLength), as it reaches a receiver from `sourceNode` and `sourceSocket`
// (ipx::ReceivedHeader): sealed from `session` with the next `sequence`, stamped now.
[[nodiscard]] std::vector<uint8_t> SealBlock(const Key& key, const Session& session,
                                             uint64_t sequence, const IpxBlock& block,
                                             size_t dataLength,
                                             std::span<const uint8_t, 6> sourceNode,
                                             uint16_t sourceSocket);
// Why Open refuses a wire datagram (kOk: it is kept).
enum class Verdict { kOk, kTag, kStale, kMalformed, kOwn };

// What Open takes from an authenticated datagram: the clear fields and the decrypted header
// and data.
struct Opened {
  Session session{};
  uint64_t sequence = 0;
  uint64_t sentMs = 0;
  std::array<uint8_t, ipx::kHeaderSize> header{};
  std::span<const uint8_t> data;  // the decrypted data, held in `plain` (valid while this is)
  uint16_t socket = 0;            // destination socket
  std::array<uint8_t, ipx::kDataSize> plain{};

  Opened() = default;
  Opened(const Opened& o) { *this = o; }
  Opened& operator=(const Opened& o) {
    session = o.session;
    sequence = o.sequence;
    sentMs = o.sentMs;
    header = o.header;
    socket = o.socket;
    plain = o.plain;
    data = std::span<const uint8_t>(plain.data(), o.data.size());
    return *this;
  }
};

// The receive-side check of one wire datagram from `from` (the sender's node, 6 bytes), on
// its own: size, tag under `key` (then decrypted), not from `ownSession`, time stamp within
// kMaxClockSkewMs of `nowMs` and not before `notBeforeMs` (both kStale), header length and
// source node matching. The sequence test (replays) needs the receiver's memory of sessions
// (SessionWindow). `out` is complete only for kOk.
[[nodiscard]] Verdict Open(const Key& key, const Session& ownSession, uint64_t nowMs,
                           uint64_t notBeforeMs, const std::array<uint8_t, 6>& from,
                           std::span<const uint8_t> wire, Opened& out);
// The same without a start cut-off.
[[nodiscard]] Verdict Open(const Key& key, const Session& ownSession, uint64_t nowMs,
                           const std::array<uint8_t, 6>& from, std::span<const uint8_t> wire,
                           Opened& out);

// The cut-off of a driver started at `startMs` (its wall clock read before its sockets or
// connections could receive anything): a datagram stamped earlier was sent before the driver
// could hear it, so it can only be a replay. `oneClock`: every sender reads this host's
// clock (loopback), so the cut-off is the start itself; otherwise kPeerClockToleranceMs
// earlier.
[[nodiscard]] constexpr uint64_t NotBefore(uint64_t startMs, bool oneClock) {
  if (oneClock) return startMs;
  return startMs > kPeerClockToleranceMs ? startMs - kPeerClockToleranceMs : 0;
}

// A key file's text: 64 hexadecimal digits, then nothing or a line end ("\n" or "\r\n").
[[nodiscard]] std::optional<Key> ParseKey(std::string_view text);
// The key as 64 lower-case hexadecimal digits and "\n", as written into a new key file.
[[nodiscard]] std::string KeyText(const Key& key);

// The network key. `named`: the setting QBOTE_NET_KEY ("" when not set): that file must
// exist. Otherwise QBOTE.KEY in `programDir` (found in any case, as DOS names are), which is
// created exclusively with a new random key when there is none. Either is read under the
// rules of ReadSecretFile. On failure `problem` is one line naming the setting or file and
// the reason ("QBOTE.KEY: /srv/door/qbote.key: a symbolic link"); `path` is the file used or
// tried.
[[nodiscard]] bool LoadKey(const std::string& programDir, const std::string& named, Key& key,
                           std::string& path, std::string& problem);

// Reads a secret file (a key, a password) of at most `limit` bytes into `text`, under the
// rules every secret file of the door follows: opened without following a symbolic link as
// its last component and without blocking (a FIFO or a device cannot hold the door in
// open()); a regular file, owned by the door's effective user or by root, neither readable
// nor writable by others (group permissions are allowed). False with `reason` (no file name
// in it: "a symbolic link", "not a regular file", "owned by another user (uid 1001)",
// "others may read it (chmod 600)", "cannot open it: <error>") when the file is refused or
// cannot be read.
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

// The receive side of one driver start: the key, the driver's own session, its start cut-off
// (NotBefore) and the sequence memory. A back end opens each datagram with Open and, in the
// order it hands datagrams on, takes each only when Forward agrees.
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Key& key, const Session& own, uint64_t notBeforeMs, size_t capacity = 256)
      : key_(key), own_(own), notBeforeMs_(notBeforeMs), window_(capacity) {}

  [[nodiscard]] Verdict Open(uint64_t nowMs, const std::array<uint8_t, 6>& from,
                             std::span<const uint8_t> wire, Opened& out) const {
    return envelope::Open(key_, own_, nowMs, notBeforeMs_, from, wire, out);
  }
  // SessionWindow::Forward: false for a replay or a sequence going back.
  [[nodiscard]] bool Forward(const Session& session, uint64_t sequence) {
    return window_.Forward(session, sequence);
  }
  [[nodiscard]] const Key& key() const { return key_; }
  [[nodiscard]] const Session& session() const { return own_; }
  [[nodiscard]] uint64_t notBeforeMs() const { return notBeforeMs_; }
  [[nodiscard]] const SessionWindow& window() const { return window_; }

 private:
  Key key_{};
  Session own_{};
  uint64_t notBeforeMs_ = 0;
  SessionWindow window_;
};

}  // namespace qb::envelope
