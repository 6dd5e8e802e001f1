// The two key decoders: each takes one key off the front of a key buffer that the main loop
// fills (the local keyboard's LocalKeys, the caller's CallerKeys).
//
// A decoded key is a short text: the cursor keys are the ANSI sequences ESC "[A" (Up),
// ESC "[B" (Down), ESC "[C" (Right) and ESC "[D" (Left); a caller's other escape sequences
// (Home, F1, Del, Ctrl-Up, ...) are the whole sequence, a text that starts with ESC and is
// longer than one byte, which every screen ignores; every other key is the single byte as
// received (Enter is CR, a lone ESC is byte 27). An empty text means no key is available.
#pragma once

#include <cstddef>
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
// buffer is taken as a key of its own rather than the start of a sequence.
inline constexpr uint16_t kEscWaitTicks = 6;

// The longest escape sequence a caller's key can be. The bytes of a longer control sequence
// beyond this many are dropped as they arrive, so it still ends as one ignored key.
inline constexpr size_t kMaxKeySequence = 32;

// From the caller's bytes, resumable: bytes may arrive split at any position, and a key is
// only taken once it is complete.
//  - A control sequence, ESC "[" then parameter bytes 30h-3Fh and intermediate bytes 20h-2Fh
//    then a final byte 40h-7Eh, is one key: the cursor keys ESC "[A"/"[B"/"[C"/"[D", or any
//    other (ESC "[H", ESC "[3~", ESC "[1;5A", ...), returned whole. A byte outside 20h-7Eh
//    before the final one ends it early: the bytes before it are the key, the byte itself
//    stays in the buffer. Bytes beyond kMaxKeySequence - 1 before the final are dropped
//    from the buffer as they arrive.
//  - ESC "O" and one byte 20h-7Eh (F1 is ESC "OP") is one key; ESC "O" followed by any other
//    byte is the key ESC "O" and that byte stays.
//  - Byte 224 followed by "H", "P", "K" or "M" (the PC's extended codes) decodes to Up,
//    Down, Left or Right.
//  - Any other buffer starting with ESC or 224 (ESC alone, an unfinished sequence, ESC
//    followed by another byte) yields no key and stays unchanged while `callerIdleTicks`
//    (ticks since the caller's last byte) is below kEscWaitTicks, since the rest of a
//    sequence may still arrive; after that its first byte is returned alone.
// Bytes 80h-9Fh are CP437 characters like any other, never control codes.
[[nodiscard]] std::string NextCallerKey(std::string& callerKeys, uint16_t callerIdleTicks);

// From the local keyboard's keys (the main loop stores Up and Down as ESC "[A" and ESC "[B"):
// ESC "[A", ESC "[B", or 224 followed by "H"/"P" (Up/Down); otherwise the single first byte.
// Never waits.
[[nodiscard]] std::string NextLocalKey(std::string& localKeys);

}  // namespace qb
