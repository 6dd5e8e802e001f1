// The sequence memory of the network envelope (envelope::SessionWindow) against a model: a
// datagram is taken only when its sequence number is above the last one taken from its
// session; the least recently heard sessions are forgotten beyond the capacity, and a
// forgotten session starts afresh. Input: byte 0 the capacity (1 to 16), then records of
// [session] [sequence, 2 bytes]: the session one of 32 (the low 5 bits; the others fill its
// remaining bytes), the sequence a small number so that repeats and steps back are common.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "platform/linux/net_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb::envelope;
  if (size < 1) return 0;
  const size_t capacity = 1 + data[0] % 16;
  SessionWindow window(capacity);
  struct Seen {
    Session session;
    uint64_t last;
    uint64_t use;
  };
  std::vector<Seen> model;
  uint64_t use = 0;
  for (size_t at = 1; at + 3 <= size; at += 3) {
    Session s{};
    s[0] = data[at] & 31;
    for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<uint8_t>(s[0] * 17 + i);
    const uint64_t sequence = (static_cast<uint64_t>(data[at + 1]) << 8) | data[at + 2];
    auto it =
        std::find_if(model.begin(), model.end(), [&](const Seen& e) { return e.session == s; });
    bool want;
    if (it == model.end()) {
      want = true;
      if (model.size() == capacity) {
        model.erase(std::min_element(model.begin(), model.end(),
                                     [](const Seen& a, const Seen& b) { return a.use < b.use; }));
      }
      model.push_back({s, sequence, ++use});
    } else {
      want = sequence > it->last;
      if (want) {
        it->last = sequence;
        it->use = ++use;
      }
    }
    const bool got = window.Forward(s, sequence);
    qbfuzz::Check(got == want, "taken exactly when the sequence goes forward in its session");
    qbfuzz::Check(window.Size() == model.size() && window.Size() <= capacity,
                  "the sessions remembered");
  }
  return 0;
}
