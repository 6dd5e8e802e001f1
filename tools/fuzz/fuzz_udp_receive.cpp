// The receive side of the real UDP network driver (UdpIpx: its drain of both sockets, the
// checks of each datagram, the release in arrival order into listen blocks), fed from a
// station on loopback in a network namespace of the target's own. The station sends raw
// bytes or datagrams sealed with the driver's key (envelope::Seal) from any header and data,
// two sessions, any sequence and time stamp; the driver gets its time after every datagram.
// Properties: a block is completed only with what was sealed with the key, from the session
// that sealed it, each datagram at most once, and within a session in rising sequence.
//
// Input: records of [flags] [length] [length bytes]. Flags: bit 0 broadcast (else to the
// driver's node), bit 1 sealed (else the bytes as they are), bit 2 the second session, bit 3
// the header fixed to pass (length, source node, destination socket), bits 4-5 the sequence
// (next, the same again, one lower, the next byte of the input), bits 6-7 the time stamp
// (now, 40 s back, 40 s ahead, 5 s back).
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "fuzz_network.h"
#include "fuzz_support.h"
#include "platform/ipx.h"

namespace {

using namespace qb;

constexpr uint16_t kSocket = 0x6FA0;

struct Sent {
  envelope::Session session;
  uint64_t sequence;
  std::vector<uint8_t> plain;  // header and data
  bool delivered = false;
};

void ListenOn(Ipx& ipx, IpxBlock& b) {
  b = IpxBlock{};
  b.ecb[ipx::kEcbSocket] = kSocket >> 8;
  b.ecb[ipx::kEcbSocket + 1] = kSocket & 0xFF;
  b.ecb[ipx::kEcbFragmentCount] = 2;
  b.ecb[ipx::kEcbFragment1Size] = ipx::kHeaderSize;
  b.ecb[ipx::kEcbFragment2Size] = ipx::kDataSize;
  ipx.Listen(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 258) return 0;
  std::unique_ptr<UdpIpx> driver = qbfuzz::LoopbackDriver();
  uint16_t socket = kSocket;
  qbfuzz::Check(driver->OpenSocket(socket, false) == 0, "socket");
  std::array<IpxBlock, 4> blocks;
  for (auto& b : blocks) ListenOn(*driver, b);
  qbfuzz::Station station;
  const std::array<envelope::Session, 2> sessions{envelope::Session{0x51, 1, 2, 3, 4, 5, 6, 7},
                                                  envelope::Session{0x52, 9, 8, 7, 6, 5, 4, 3}};
  std::array<uint64_t, 2> next{1, 1};
  std::vector<Sent> sent;
  std::map<envelope::Session, uint64_t> lastDelivered;

  // Takes every completed block: it must be a sealed datagram not delivered before, later in
  // its session than the last one delivered.
  auto collect = [&] {
    for (auto& b : blocks) {
      if (b.InUse()) continue;
      if (b.Completion() == ipx::kSuccess) {
        const size_t length =
            (static_cast<size_t>(b.header[ipx::kHdrLength]) << 8) | b.header[ipx::kHdrLength + 1];
        qbfuzz::Check(length >= ipx::kHeaderSize && length <= ipx::kHeaderSize + ipx::kDataSize,
                      "a delivered length within the block");
        const auto last = lastDelivered.find(b.sender);
        Sent* match = nullptr;
        for (Sent& s : sent) {
          if (s.delivered || s.session != b.sender ||
              (last != lastDelivered.end() && s.sequence <= last->second) ||
              s.plain.size() != length)
            continue;
          // Of equal datagrams the one lowest in sequence (a later equal one may still come).
          if (std::equal(b.header.begin(), b.header.end(), s.plain.begin()) &&
              std::equal(s.plain.begin() + ipx::kHeaderSize, s.plain.end(), b.data.begin()) &&
              (!match || s.sequence < match->sequence))
            match = &s;
        }
        qbfuzz::Check(match != nullptr,
                      "a block holds only what was sealed with the key, once, in sequence");
        match->delivered = true;
        lastDelivered[b.sender] = match->sequence;
      }
      ListenOn(*driver, b);
    }
  };
  auto give = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      driver->RelinquishControl();
      collect();
    }
  };

  size_t at = 0;
  int records = 0;
  while (at + 2 <= size && records < 64) {
    const uint8_t flags = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    ++records;
    const std::array<uint8_t, 6> to = driver->Node();
    const std::array<uint8_t, 6>* dest = (flags & 1) ? nullptr : &to;
    if (!(flags & 2)) {
      station.Send(bytes, dest);
    } else {
      const int who = (flags >> 2) & 1;
      uint64_t sequence = next[who];
      switch ((flags >> 4) & 3) {
        case 0:
          sequence = next[who]++;
          break;
        case 1:
          sequence = next[who] > 1 ? next[who] - 1 : 1;
          break;
        case 2:
          sequence = next[who] > 2 ? next[who] - 2 : 0;
          break;
        default:
          sequence = at < size ? data[at++] : 0;
          break;
      }
      static constexpr int64_t kOffsets[] = {0, -40000, 40000, -5000};
      const uint64_t stamp =
          static_cast<uint64_t>(static_cast<int64_t>(qbfuzz::WallMs()) + kOffsets[flags >> 6]);
      std::vector<uint8_t> plain = bytes;
      if (flags & 8) {
        plain.resize(
            std::clamp<size_t>(plain.size(), ipx::kHeaderSize, ipx::kHeaderSize + ipx::kDataSize));
        plain[ipx::kHdrLength] = static_cast<uint8_t>(plain.size() >> 8);
        plain[ipx::kHdrLength + 1] = static_cast<uint8_t>(plain.size() & 0xFF);
        std::copy(station.Node().begin(), station.Node().end(),
                  plain.begin() + ipx::kHdrSourceNode);
        plain[ipx::kHdrDestSocket] = kSocket >> 8;
        plain[ipx::kHdrDestSocket + 1] = kSocket & 0xFF;
      }
      station.Send(envelope::Seal(qbfuzz::FuzzKey(), sessions[who], sequence, stamp, plain), dest);
      sent.push_back({sessions[who], sequence, plain});
    }
    give(1);
  }
  // What is still waiting, in the sockets or in the driver, comes out.
  for (int i = 0; i < 4 * records + 8; ++i) {
    pollfd p{driver->InputFd(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 && driver->Waiting() == 0) break;
    give(1);
  }
  qbfuzz::Check(driver->Waiting() <= sent.size(), "nothing waits that was not sent sealed");
  return 0;
}
