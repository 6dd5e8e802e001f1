// The local keyboard's decoder (KeyDecoder) on any terminal input in any timing. Input: a
// stream of bytes; FEh followed by n is not input but n * 10 ms of silence (FEh FEh is the
// byte FEh).
#include <cstdint>

#include "fuzz_support.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::KeyDecoder decoder;
  uint64_t now = 1000;
  size_t events = 0;
  auto drain = [&] {
    while (auto e = decoder.Events().TakeEvent()) {
      ++events;
      if (e->kind == qb::InputEvent::Mouse)
        qbfuzz::Check(e->mouse.col >= 0 && e->mouse.row >= 0, "mouse cell not negative");
    }
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size && data[i + 1] != 0xFE) {
      now += 10u * data[++i];
      decoder.Expire(now);
      drain();
      continue;
    }
    if (data[i] == 0xFE && i + 1 < size) ++i;  // FEh FEh: the byte FEh
    decoder.Feed(data[i], now);
    const uint32_t wait = decoder.PendingMs(now);
    qbfuzz::Check((wait == 0) == !decoder.Pending(), "a wait exactly while input is pending");
    drain();
  }
  now += decoder.PendingMs(now);
  decoder.Expire(now);
  drain();
  qbfuzz::Check(!decoder.Pending(), "the time-out decides all pending input");
  qbfuzz::Check(events <= size * 2 + 2, "events bounded by input");
  return 0;
}
