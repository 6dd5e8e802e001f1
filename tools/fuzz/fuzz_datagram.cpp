// The datagram authentication of the UDP network driver: envelope::Open on any received
// bytes (nothing without the key's tag is ever kept), and on datagrams sealed with the key
// from any header and data, any sender address, clock offset and session (the verdict is the
// one the rules give, and a kept datagram gives back what was sealed). Input: bytes 0-5 the
// sender's address, byte 6 the clock offset in seconds (signed), byte 7 bit 0 "sent with the
// receiver's own session", byte 8 the position of a byte to alter, the rest the header and
// data.
#include <algorithm>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/ipx.h"
#include "platform/linux/udp_ipx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  using envelope::Verdict;
  envelope::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA5 ^ i);
  const envelope::Session own{1, 2, 3, 4, 5, 6, 7, 8};
  const envelope::Session other{9, 9, 9, 9, 9, 9, 9, 9};
  const uint64_t now = 1'800'000'000'000ull;

  // Any bytes as received: never kept.
  {
    envelope::Opened o;
    const std::array<uint8_t, 6> from{};
    const Verdict v = envelope::Open(key, own, now, from, std::span(data, size), o);
    qbfuzz::Check(v == Verdict::kTag || v == Verdict::kMalformed, "no datagram without the tag");
  }
  if (size < 9) return 0;

  std::array<uint8_t, 6> from;
  std::copy_n(data, 6, from.begin());
  const int64_t offsetMs = static_cast<int64_t>(static_cast<int8_t>(data[6])) * 1000;
  const bool ownSession = data[7] & 1;
  const std::span<const uint8_t> plain(data + 9, size - 9);
  const uint64_t sentMs = static_cast<uint64_t>(static_cast<int64_t>(now) + offsetMs);
  const std::vector<uint8_t> wire =
      envelope::Seal(key, ownSession ? own : other, 77, sentMs, plain);
  qbfuzz::Check(wire.size() == plain.size() + envelope::kEnvelopeSize, "envelope size");

  Verdict want = Verdict::kOk;
  if (wire.size() < envelope::kMinDatagram || wire.size() > envelope::kMaxDatagram) {
    want = Verdict::kMalformed;
  } else if (ownSession) {
    want = Verdict::kOwn;
  } else if (static_cast<uint64_t>(offsetMs < 0 ? -offsetMs : offsetMs) >
             envelope::kMaxClockSkewMs) {
    want = Verdict::kStale;
  } else {
    const size_t length =
        (static_cast<size_t>(plain[ipx::kHdrLength]) << 8) | plain[ipx::kHdrLength + 1];
    if (length != plain.size() ||
        !std::equal(from.begin(), from.end(), plain.begin() + ipx::kHdrSourceNode))
      want = Verdict::kMalformed;
  }
  envelope::Opened o;
  const Verdict got = envelope::Open(key, own, now, from, wire, o);
  qbfuzz::Check(got == want, "the verdict the rules give");
  if (got == Verdict::kOk) {
    qbfuzz::Check(o.session == other && o.sequence == 77, "envelope given back");
    qbfuzz::Check(std::equal(o.header.begin(), o.header.end(), plain.begin()), "header");
    qbfuzz::Check(
        std::equal(o.data.begin(), o.data.end(), plain.begin() + ipx::kHeaderSize, plain.end()),
        "data");
    qbfuzz::Check(o.socket == ((plain[ipx::kHdrDestSocket] << 8) | plain[ipx::kHdrDestSocket + 1]),
                  "destination socket");
  }

  // One altered byte, or a cut, is never kept.
  if (wire.size() >= envelope::kMinDatagram && wire.size() <= envelope::kMaxDatagram) {
    std::vector<uint8_t> altered = wire;
    altered[data[8] % altered.size()] ^= 0x01;
    qbfuzz::Check(envelope::Open(key, own, now, from, altered, o) == Verdict::kTag,
                  "an altered datagram fails the tag");
    altered = wire;
    altered.pop_back();
    const Verdict cut = envelope::Open(key, own, now, from, altered, o);
    qbfuzz::Check(cut == Verdict::kTag || cut == Verdict::kMalformed, "a cut datagram is dropped");
  }
  return 0;
}
