// The caller's line codecs on a caller's bytes (telnet, UTF-8, cursor reports) and on the
// door's text: the result does not depend on how the bytes are cut into reads or texts, the
// telnet filter leaves no IAC that the input did not double, and the UTF-8 decoder gives no
// byte below 20h that the input did not hold as that byte.
// Input: byte 0 chooses the line (bits 0-1 telnet off/auto/on, bit 2 UTF-8, bits 3-4 the
// codes plain/ANSI/AVATAR, bit 5 a probe's report filter armed), byte 1 the size of the
// pieces (1 to 256), the rest is the caller's bytes and, as well, the door's text.
#include <cstdint>
#include <string>

#include "door/term/caller_line.h"
#include "door/term/port.h"
#include "fuzz_support.h"
#include "platform/fake/fake_fossil.h"

namespace {

struct Run {
  std::string in, out;
};

Run Through(uint8_t mode, std::string_view bytes, size_t piece) {
  using namespace qb;
  FakeFossil fossil;
  Port port(fossil);
  port.SetPortNumber(0);
  qbfuzz::Check(!port.OpenRemote(), "the line opens");
  const int telnet = mode & 3;
  port.Line().SetTelnet(telnet == 1   ? CallerLine::Telnet::Auto
                        : telnet >= 2 ? CallerLine::Telnet::On
                                      : CallerLine::Telnet::Off);
  const int codes = (mode >> 3) & 3;
  port.Line().SetUtf8((mode & 4) != 0, codes == 1   ? CodeSet::Ansi
                                       : codes >= 2 ? CodeSet::Avatar
                                                    : CodeSet::Plain);
  if (mode & 32) {
    port.Line().ArmProbe();
    port.Line().SetHoldPartial(true);  // so that cuts between reads cannot matter
  }
  Run r;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    fossil.Feed(bytes.substr(at, piece));
    while (port.DataWaiting(0)) r.in += static_cast<char>(port.ReceiveChar(0));
    (void)fossil.TakeSent();  // the telnet filter's answers
  }
  for (size_t at = 0; at < bytes.size(); at += piece) port.SendText(0, bytes.substr(at, piece));
  r.out = fossil.TakeSent();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t piece = static_cast<size_t>(data[1]) + 1;
  const std::string_view bytes = qbfuzz::AsText(data + 2, size - 2);
  const Run whole = Through(mode, bytes, bytes.size() + 1);
  const Run cut = Through(mode, bytes, piece);
  qbfuzz::Check(whole.in == cut.in, "the caller's bytes decode the same however they are cut");
  qbfuzz::Check(whole.out == cut.out, "the door's text encodes the same however it is cut");
  if ((mode & 3) != 0 && (mode & 4) == 0) {
    // Every FFh that comes through was an IAC IAC.
    size_t doubled = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] == '\xFF' && bytes[i + 1] == '\xFF') ++doubled, ++i;
    size_t ffs = 0;
    for (char c : whole.in) ffs += c == '\xFF';
    qbfuzz::Check(ffs <= doubled, "no FFh from telnet commands");
  }
  if ((mode & 3) == 0 && (mode & 4) != 0) {
    for (char c : whole.in)
      if (static_cast<uint8_t>(c) < 0x20)
        qbfuzz::Check(bytes.find(c) != std::string_view::npos, "no control byte made up");
  }
  return 0;
}
