// The local keyboard and mouse: terminal input bytes turned into PC keys and mouse events.
//
// KeyDecoder is a resumable decoder: bytes can arrive in any split, and the time of arrival
// is passed in by the caller, so the decision between a lone ESC and the start of a
// sequence depends on no clock of its own. What it understands:
//   - characters: ASCII as itself, UTF-8 converted to CP437 (characters without a CP437
//     form are dropped); a byte that is not valid UTF-8 is taken as ISO 8859-1 (a
//     byte-oriented terminal) and converted the same way;
//   - Enter 13, Tab 9, Backspace 8 (from 08h and 7Fh), other control bytes as themselves,
//     NUL as the PC's Ctrl-2 (0, 3);
//   - ESC 27 when nothing follows within the time-out (250 ms unless ESCDELAY says
//     otherwise); ESC + letter = Alt+letter (0 and the
//     letter's scan code, Alt-X = 0, 45; case does not matter);
//   - cursor keys, Home/End/PgUp/PgDn/Ins/Del, F1-F10 (and F11/F12 as 133/134), Shift-Tab
//     (0, 15) in the forms of xterm and its kin, vt100/vt220, rxvt, tmux/screen and the
//     Linux console (ESC [ [ A..E); modifier parameters (ESC [ 1 ; 5 A) are ignored;
//   - mouse reports, SGR (ESC [ < b ; x ; y M/m) and the older X10 form (ESC [ M b x y),
//     as MouseEvents with 0-based cells; wheel reports are dropped.
// Sequences it does not know are dropped whole.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace qb {

// The scan code of Alt + a letter (either case), 0 for any other byte.
[[nodiscard]] uint8_t AltScanOf(uint8_t letter);

// Keys and mouse events in arrival order.
class EventQueue {
 public:
  void Push(const InputEvent& e) { q_.push_back(e); }
  void PushKey(PcKey k);
  void PushMouse(const MouseEvent& m);
  [[nodiscard]] bool Empty() const { return q_.empty(); }
  [[nodiscard]] size_t Size() const { return q_.size(); }
  // True when a key event is queued (mouse events may stand before it).
  [[nodiscard]] bool HasKey() const;
  // The first key event; mouse events queued before it are dropped (a reader of keys has
  // no use for them). nullopt when no key is queued (the queue is then left as it is).
  [[nodiscard]] std::optional<PcKey> TakeKey();
  // The oldest event of either kind.
  [[nodiscard]] std::optional<InputEvent> TakeEvent();
  void Clear() { q_.clear(); }

 private:
  std::deque<InputEvent> q_;
};

// The ESC time-out for a setting's value: the setting ESCDELAY (milliseconds, 0 to 10000,
// as for ncurses programs) when it is a plain decimal number in that range, otherwise
// KeyDecoder::kEscTimeoutMs. EscTimeoutFromEnvironment reads ESCDELAY from the environment.
[[nodiscard]] uint32_t EscTimeoutFromSetting(const char* value);
[[nodiscard]] uint32_t EscTimeoutFromEnvironment();

class KeyDecoder {
 public:
  // Long enough for a cursor key over ssh, whose ESC may arrive in a packet of its own.
  static constexpr uint32_t kEscTimeoutMs = 250;
  static constexpr uint32_t kMaxEscTimeoutMs = 10000;

  // `timeoutMs`: how long after the last byte of an unfinished sequence (a lone ESC above
  // all) the decoder waits for more before deciding it.
  explicit KeyDecoder(uint32_t timeoutMs = kEscTimeoutMs) : timeoutMs_(timeoutMs) {}

  // One byte, or several, received at `nowMs` (any monotonic millisecond scale). Input that
  // was pending and whose time-out has passed at `nowMs` is decided first.
  void Feed(uint8_t byte, uint64_t nowMs);
  void Feed(std::string_view bytes, uint64_t nowMs);
  // Decides pending input whose time-out has passed at `nowMs`.
  void Expire(uint64_t nowMs);
  // Milliseconds from `nowMs` until pending input is decided: 0 when nothing is pending,
  // otherwise at least 1 (call Expire after that long).
  [[nodiscard]] uint32_t PendingMs(uint64_t nowMs) const;
  [[nodiscard]] bool Pending() const { return state_ != State::Ground; }

  // The decoded events.
  EventQueue& Events() { return out_; }

  // Decoder states, public for the tests that walk every state.
  enum class State : uint8_t { Ground, Esc, Csi, Ss3, CsiBracket, X10Mouse, Utf8, kCount };
  [[nodiscard]] State CurrentState() const { return state_; }

 private:
  void Step(uint8_t b);
  void Decide();  // the time-out of the pending input has passed
  void Dispatch();
  void DispatchMouseSgr();
  void DispatchMouseX10();
  void EmitChar(char32_t codePoint);
  void EmitControl(uint8_t b);
  void EmitMouse(int code, int x, int y, bool release, bool sgr);
  void Reset() {
    state_ = State::Ground;
    seq_.clear();
  }

  uint32_t timeoutMs_;
  State state_ = State::Ground;
  std::string seq_;      // bytes of the pending input (from ESC on, or the UTF-8 lead)
  int utf8Need_ = 0;     // continuation bytes still wanted in State::Utf8
  uint64_t lastMs_ = 0;  // arrival of the last pending byte
  uint8_t held_ = 0;     // mouse buttons held (MouseEvent bits)
  EventQueue out_;
};

}  // namespace qb
