// Unit figures for the steps on a key's way between two doors: decoding the caller's bytes,
// building and checking the node message, and the datagram's authentication tag.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "door/net/node_message.h"
#include "door/screens/keys.h"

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

}  // namespace
