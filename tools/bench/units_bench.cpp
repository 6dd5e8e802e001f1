// Unit figures for the steps on a key's way between two doors: decoding the caller's bytes,
// building and checking the node message, and the datagram's authentication tag.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "door/net/node_message.h"
#include "door/screens/keys.h"
#include "platform/linux/net_envelope.h"

namespace {

// A caller's paste of 255 bytes: letters, blanks, CRs and cursor sequences.
void BM_DecodeCallerKeys(benchmark::State& state) {
  std::string paste;
  while (paste.size() < 250) paste += "Hallo Welt\r\x1b[A";
  paste.resize(255);
  for (auto _ : state) {
    std::string keys = paste;
    size_t n = 0;
    while (!keys.empty()) {
      std::string k = qb::NextCallerKey(keys, 100);
      if (k.empty()) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 255);
}
BENCHMARK(BM_DecodeCallerKeys);

// One chat key: the message a door sends, and the receiver's validation and key text.
void BM_ChatKeyMessage(benchmark::State& state) {
  for (auto _ : state) {
    qb::NodeMessage m = qb::NodeMessage::Make(3, qb::MsgChatKey);
    m.SetDataText(1, "x");
    const qb::NodeMessage received(std::span<const uint8_t, qb::NodeMessage::kSize>(m.bytes()));
    benchmark::DoNotOptimize(received.Valid());
    std::string key = received.DataTextFrom(1);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_ChatKeyMessage);

// The tag over one datagram of a node message (header, data, envelope), made and checked.
void BM_DatagramTag(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  std::array<uint8_t, crypto_auth_KEYBYTES> key{};
  randombytes_buf(key.data(), key.size());
  std::array<uint8_t, 154> datagram{};
  std::array<uint8_t, crypto_auth_BYTES> tag{};
  for (auto _ : state) {
    crypto_auth(tag.data(), datagram.data(), datagram.size(), key.data());
    benchmark::DoNotOptimize(
        crypto_auth_verify(tag.data(), datagram.data(), datagram.size(), key.data()));
  }
}
BENCHMARK(BM_DatagramTag);

// One node datagram as it travels: sealed by the sender (XChaCha20-Poly1305), opened and
// checked by a receiver; and the receiver's cost for a forged datagram of the same size, which
// is what a flood of well-sized garbage makes a door pay for each datagram.
void BM_DatagramSealOpen(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  qb::envelope::Key key{};
  randombytes_buf(key.data(), key.size());
  const qb::envelope::Session sender{1, 2, 3, 4, 5, 6, 7, 8}, own{8, 7, 6, 5, 4, 3, 2, 1};
  const std::array<uint8_t, 6> from{127, 0, 0, 1, 0x9C, 0x40};
  std::vector<uint8_t> plain(qb::ipx::kHeaderSize + qb::NodeMessage::kSize, 0);
  plain[qb::ipx::kHdrLength] = static_cast<uint8_t>(plain.size() >> 8);
  plain[qb::ipx::kHdrLength + 1] = static_cast<uint8_t>(plain.size() & 0xFF);
  std::copy(from.begin(), from.end(), plain.begin() + qb::ipx::kHdrSourceNode);
  const uint64_t now = 1'800'000'000'000ull;
  uint64_t sequence = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> wire = qb::envelope::Seal(key, sender, ++sequence, now, plain);
    qb::envelope::Opened o;
    benchmark::DoNotOptimize(qb::envelope::Open(key, own, now, 0, from, wire, o));
  }
}
BENCHMARK(BM_DatagramSealOpen);

void BM_ForgedDatagramOpen(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  qb::envelope::Key key{};
  randombytes_buf(key.data(), key.size());
  const qb::envelope::Session own{8, 7, 6, 5, 4, 3, 2, 1};
  const std::array<uint8_t, 6> from{127, 0, 0, 1, 0x9C, 0x40};
  std::vector<uint8_t> wire(qb::envelope::kMaxDatagram);
  randombytes_buf(wire.data(), wire.size());
  for (auto _ : state) {
    qb::envelope::Opened o;
    benchmark::DoNotOptimize(qb::envelope::Open(key, own, 0, 0, from, wire, o));
  }
}
BENCHMARK(BM_ForgedDatagramOpen);

}  // namespace
