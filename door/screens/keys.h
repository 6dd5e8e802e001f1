// The two key decoders: each takes one key off the front of a key buffer that the main loop
// fills (the local keyboard's LocalKeys, the caller's CallerKeys).
//
// A decoded key is a short text: the cursor keys are the ANSI sequences ESC "[A" (Up),
// ESC "[B" (Down), ESC "[C" (Right) and ESC "[D" (Left); every other key is the single byte
// as received (Enter is CR, a lone ESC is byte 27). An empty text means no key is available.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

inline constexpr std::string_view kKeyUp = "\x1b[A";
inline constexpr std::string_view kKeyDown = "\x1b[B";
inline constexpr std::string_view kKeyRight = "\x1b[C";
inline constexpr std::string_view kKeyLeft = "\x1b[D";
inline constexpr std::string_view kKeyEnter = "\r";
inline constexpr std::string_view kKeyEsc = "\x1b";

// Clock ticks of silence after which an ESC (or byte 224) at the front of the caller's
// buffer is taken as a key of its own rather than the start of a cursor sequence.
inline constexpr uint16_t kEscWaitTicks = 6;

// From the caller's bytes. ESC "[A"/"[B"/"[C"/"[D" are one key each; byte 224 followed by
// "H", "P", "K" or "M" (the PC's extended codes) decodes to Up, Down, Left or Right. Any other
// buffer starting with ESC or 224 yields no key and stays unchanged while `callerIdleTicks`
// (ticks since the caller's last byte) is below kEscWaitTicks, since the rest of a sequence may
// still arrive; after that its first byte is returned alone.
std::string NextCallerKey(std::string& callerKeys, uint16_t callerIdleTicks);

// From the local keyboard's keys (the main loop stores Up and Down as ESC "[A" and ESC "[B"):
// ESC "[A", ESC "[B", or 224 followed by "H"/"P" (Up/Down); otherwise the single first byte.
// Never waits.
std::string NextLocalKey(std::string& localKeys);

}  // namespace qb
