#include "platform/keyboard.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "common/cp437.h"

namespace qb {
namespace {

// ---- byte classes and the transition table ----

enum class Cls : uint8_t {
  Nul,     // 00h
  Ctl,     // 01h-1Fh except 08h and 1Bh
  Bs,      // 08h, 7Fh
  Esc,     // 1Bh
  LBr,     // '['
  O,       // 'O'
  Param,   // 30h-3Fh: digits ; < = > ?
  Inter,   // 20h-2Fh
  Letter,  // A-Z a-z except 'O'
  Final,   // other 40h-7Eh: @ \ ] ^ _ ` { | } ~
  Cont,    // 80h-BFh: UTF-8 continuation
  Lead2,   // C2h-DFh
  Lead3,   // E0h-EFh
  Lead4,   // F0h-F4h
  High,    // C0h, C1h, F5h-FFh: never UTF-8
  kCount
};

[[nodiscard]] constexpr Cls ClassOf(uint8_t b) {
  if (b == 0x00) return Cls::Nul;
  if (b == 0x08 || b == 0x7F) return Cls::Bs;
  if (b == 0x1B) return Cls::Esc;
  if (b < 0x20) return Cls::Ctl;
  if (b < 0x30) return Cls::Inter;
  if (b < 0x40) return Cls::Param;
  if (b == '[') return Cls::LBr;
  if (b == 'O') return Cls::O;
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return Cls::Letter;
  if (b < 0x80) return Cls::Final;
  if (b < 0xC0) return Cls::Cont;
  if (b >= 0xC2 && b <= 0xDF) return Cls::Lead2;
  if (b >= 0xE0 && b <= 0xEF) return Cls::Lead3;
  if (b >= 0xF0 && b <= 0xF4) return Cls::Lead4;
  return Cls::High;
}

enum class Act : uint8_t {
  Print,       // the byte as a character key
  Control,     // a control byte as its key
  Latin1,      // a byte outside UTF-8, read as ISO 8859-1
  EscStart,    // ESC: wait for what follows
  EscAgain,    // ESC after ESC: the first was a lone ESC
  EscThen,     // ESC then a byte that starts nothing: ESC, then the byte on its own
  Alt,         // ESC + letter
  CsiStart,    // ESC [
  Ss3Start,    // ESC O
  Collect,     // a parameter or intermediate byte of a sequence
  Dispatch,    // the final byte of a sequence
  Bracket,     // ESC [ [ (Linux console function keys)
  BracketKey,  // the byte after ESC [ [
  X10Byte,     // one of the three bytes of an X10 mouse report
  U8Start,     // a UTF-8 lead byte
  U8Cont,      // a UTF-8 continuation byte
  Abort,       // a byte that breaks the pending input: drop it, then the byte on its own
  U8Abort,     // a byte that breaks a UTF-8 character: its bytes as ISO 8859-1, then the byte
};

using S = KeyDecoder::State;
constexpr size_t kStates = static_cast<size_t>(S::kCount);
constexpr size_t kClasses = static_cast<size_t>(Cls::kCount);

// kTable[state][class]; the columns follow the order of Cls.
constexpr std::array<std::array<Act, kClasses>, kStates> kTable = {{
    // Nul Ctl Bs Esc LBr O Param Inter Letter Final Cont Lead2 Lead3 Lead4 High
    /* Ground */
    {Act::Control, Act::Control, Act::Control, Act::EscStart, Act::Print, Act::Print, Act::Print,
     Act::Print, Act::Print, Act::Print, Act::Latin1, Act::U8Start, Act::U8Start, Act::U8Start,
     Act::Latin1},
    /* Esc */
    {Act::EscThen, Act::EscThen, Act::EscThen, Act::EscAgain, Act::CsiStart, Act::Ss3Start,
     Act::EscThen, Act::EscThen, Act::Alt, Act::EscThen, Act::EscThen, Act::EscThen, Act::EscThen,
     Act::EscThen, Act::EscThen},
    /* Csi */
    {Act::Abort, Act::Abort, Act::Abort, Act::Abort, Act::Bracket, Act::Dispatch, Act::Collect,
     Act::Collect, Act::Dispatch, Act::Dispatch, Act::Abort, Act::Abort, Act::Abort, Act::Abort,
     Act::Abort},
    /* Ss3 */
    {Act::Abort, Act::Abort, Act::Abort, Act::Abort, Act::Dispatch, Act::Dispatch, Act::Collect,
     Act::Collect, Act::Dispatch, Act::Dispatch, Act::Abort, Act::Abort, Act::Abort, Act::Abort,
     Act::Abort},
    /* CsiBracket */
    {Act::Abort, Act::Abort, Act::Abort, Act::Abort, Act::BracketKey, Act::BracketKey,
     Act::BracketKey, Act::BracketKey, Act::BracketKey, Act::BracketKey, Act::Abort, Act::Abort,
     Act::Abort, Act::Abort, Act::Abort},
    /* X10Mouse: any byte is data */
    {Act::X10Byte, Act::X10Byte, Act::X10Byte, Act::X10Byte, Act::X10Byte, Act::X10Byte,
     Act::X10Byte, Act::X10Byte, Act::X10Byte, Act::X10Byte, Act::X10Byte, Act::X10Byte,
     Act::X10Byte, Act::X10Byte, Act::X10Byte},
    /* Utf8 */
    {Act::U8Abort, Act::U8Abort, Act::U8Abort, Act::U8Abort, Act::U8Abort, Act::U8Abort,
     Act::U8Abort, Act::U8Abort, Act::U8Abort, Act::U8Abort, Act::U8Cont, Act::U8Abort,
     Act::U8Abort, Act::U8Abort, Act::U8Abort},
}};

// ---- what the sequences mean ----

[[nodiscard]] constexpr PcKey Ext(uint8_t scan) {
  return PcKey{0, scan};
}
constexpr PcKey kNone{0, 0};

// Final letters of ESC [ ... and ESC O ...: cursor keys, Home/End, F1-F4, Shift-Tab.
[[nodiscard]] PcKey LetterKey(uint8_t f, bool ss3) {
  switch (f) {
    case 'A':
      return Ext(scan::Up);
    case 'B':
      return Ext(scan::Down);
    case 'C':
      return Ext(scan::Right);
    case 'D':
      return Ext(scan::Left);
    case 'H':
      return Ext(scan::Home);
    case 'F':
      return Ext(scan::End);
    case 'P':
      return Ext(scan::F1);
    case 'Q':
      return Ext(scan::F2);
    case 'R':
      return Ext(scan::F3);
    case 'S':
      return Ext(scan::F4);
    case 'Z':
      return Ext(scan::ShiftTab);
    default:
      break;
  }
  if (!ss3) return kNone;
  // The numeric keypad in application mode.
  if (f == 'M') return PcKey{13, 0};
  if (f >= 'j' && f <= 'y') return PcKey{static_cast<uint8_t>("*+,-./0123456789"[f - 'j']), 0};
  return kNone;
}

// ESC [ n ~ (vt220, rxvt, tmux/screen, the Linux console, xterm's F5-F12).
[[nodiscard]] PcKey TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Ext(scan::Home);
    case 2:
      return Ext(scan::Ins);
    case 3:
      return Ext(scan::Del);
    case 4:
    case 8:
      return Ext(scan::End);
    case 5:
      return Ext(scan::PgUp);
    case 6:
      return Ext(scan::PgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Ext(static_cast<uint8_t>(scan::F1 + n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Ext(static_cast<uint8_t>(scan::F6 + n - 17));
    case 23:
      return Ext(133);  // F11
    case 24:
      return Ext(134);  // F12
    default:
      return kNone;
  }
}

// The numbers of a parameter string "12;5" (empty fields as 0); false when it holds
// anything but digits and semicolons.
[[nodiscard]] bool ParseParams(std::string_view p, std::vector<int>& out) {
  out.clear();
  if (p.empty()) return true;
  size_t i = 0;
  while (true) {
    int v = 0;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
      if (v < 100000) v = v * 10 + (p[i] - '0');
      ++i;
    }
    out.push_back(v);
    if (i == p.size()) return true;
    if (p[i] != ';') return false;
    ++i;
  }
}

// A code point as the CP437 byte that shows it; 0 when there is none. Only characters a
// keyboard can give are looked for: ASCII and the glyphs of 80h-FFh.
[[nodiscard]] uint8_t Cp437Of(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (int b = 0x80; b <= 0xFF; ++b)
    if (Cp437Glyph(static_cast<uint8_t>(b)) == c) return static_cast<uint8_t>(b);
  return 0;
}

}  // namespace

uint32_t EscTimeoutFromSetting(const char* value) {
  if (value == nullptr || *value == '\0') return KeyDecoder::kEscTimeoutMs;
  uint32_t ms = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return KeyDecoder::kEscTimeoutMs;
    ms = ms * 10 + static_cast<uint32_t>(*p - '0');
    if (ms > KeyDecoder::kMaxEscTimeoutMs) return KeyDecoder::kEscTimeoutMs;
  }
  return ms;
}

uint32_t EscTimeoutFromEnvironment() {
  return EscTimeoutFromSetting(std::getenv("ESCDELAY"));
}

uint8_t AltScanOf(uint8_t letter) {
  static constexpr uint8_t kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return kScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kScan[letter - 'A'];
  return 0;
}

// ---- EventQueue ----

void EventQueue::PushKey(PcKey k) {
  InputEvent e;
  e.kind = InputEvent::Key;
  e.key = k;
  q_.push_back(e);
}

void EventQueue::PushMouse(const MouseEvent& m) {
  InputEvent e;
  e.kind = InputEvent::Mouse;
  e.mouse = m;
  q_.push_back(e);
}

bool EventQueue::HasKey() const {
  for (const auto& e : q_)
    if (e.kind == InputEvent::Key) return true;
  return false;
}

std::optional<PcKey> EventQueue::TakeKey() {
  if (!HasKey()) return std::nullopt;
  while (q_.front().kind != InputEvent::Key) q_.pop_front();
  PcKey k = q_.front().key;
  q_.pop_front();
  return k;
}

std::optional<InputEvent> EventQueue::TakeEvent() {
  if (q_.empty()) return std::nullopt;
  InputEvent e = q_.front();
  q_.pop_front();
  return e;
}

// ---- KeyDecoder ----

void KeyDecoder::Feed(uint8_t byte, uint64_t nowMs) {
  Expire(nowMs);
  Step(byte);
  lastMs_ = nowMs;
}

void KeyDecoder::Feed(std::string_view bytes, uint64_t nowMs) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c), nowMs);
}

void KeyDecoder::Expire(uint64_t nowMs) {
  if (Pending() && nowMs >= lastMs_ + timeoutMs_) Decide();
}

uint32_t KeyDecoder::PendingMs(uint64_t nowMs) const {
  if (!Pending()) return 0;
  uint64_t due = lastMs_ + timeoutMs_;
  return due > nowMs ? static_cast<uint32_t>(due - nowMs) : 1;
}

void KeyDecoder::EmitChar(char32_t c) {
  uint8_t b = Cp437Of(c);
  if (b != 0) out_.PushKey(PcKey{b, 0});
}

void KeyDecoder::EmitControl(uint8_t b) {
  if (b == 0x00)
    out_.PushKey(Ext(3));  // Ctrl-2
  else if (b == 0x7F)
    out_.PushKey(PcKey{8, 0});
  else
    out_.PushKey(PcKey{b, 0});
}

void KeyDecoder::Step(uint8_t b) {
  Cls cls = ClassOf(b);
  switch (kTable[static_cast<size_t>(state_)][static_cast<size_t>(cls)]) {
    case Act::Print:
      out_.PushKey(PcKey{b, 0});
      break;
    case Act::Control:
      EmitControl(b);
      break;
    case Act::Latin1:
      EmitChar(b);
      break;
    case Act::EscStart:
      state_ = State::Esc;
      seq_.assign(1, '\x1B');
      break;
    case Act::EscAgain:
      out_.PushKey(PcKey{27, 0});
      break;  // the new ESC stays pending
    case Act::EscThen:
      out_.PushKey(PcKey{27, 0});
      Reset();
      Step(b);
      break;
    case Act::Alt:
      out_.PushKey(Ext(AltScanOf(b)));
      Reset();
      break;
    case Act::CsiStart:
      state_ = State::Csi;
      seq_ += static_cast<char>(b);
      break;
    case Act::Ss3Start:
      state_ = State::Ss3;
      seq_ += static_cast<char>(b);
      break;
    case Act::Collect:
      seq_ += static_cast<char>(b);
      break;
    case Act::Dispatch:
      seq_ += static_cast<char>(b);
      Dispatch();
      break;
    case Act::Bracket:
      if (seq_.size() == 2) {
        state_ = State::CsiBracket;
        seq_ += static_cast<char>(b);
      } else {
        Reset();  // "ESC [ 1 [" means nothing
      }
      break;
    case Act::BracketKey:
      if (b >= 'A' && b <= 'E') out_.PushKey(Ext(static_cast<uint8_t>(scan::F1 + (b - 'A'))));
      Reset();
      break;
    case Act::X10Byte:
      seq_ += static_cast<char>(b);
      if (seq_.size() == 6) DispatchMouseX10();
      break;
    case Act::U8Start:
      state_ = State::Utf8;
      seq_.assign(1, static_cast<char>(b));
      utf8Need_ = cls == Cls::Lead2 ? 1 : cls == Cls::Lead3 ? 2 : 3;
      break;
    case Act::U8Cont:
      seq_ += static_cast<char>(b);
      if (--utf8Need_ == 0) {
        auto u = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(seq_[i])); };
        char32_t c;
        if (seq_.size() == 2)
          c = ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
        else if (seq_.size() == 3)
          c = ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
        else
          c = ((u(0) & 0x07) << 18) | ((u(1) & 0x3F) << 12) | ((u(2) & 0x3F) << 6) | (u(3) & 0x3F);
        Reset();
        EmitChar(c);
      }
      break;
    case Act::Abort:
      Reset();
      Step(b);
      break;
    case Act::U8Abort: {
      std::string bytes = seq_;
      Reset();
      for (char c : bytes) EmitChar(static_cast<uint8_t>(c));
      Step(b);
      break;
    }
  }
}

void KeyDecoder::Decide() {
  std::string bytes = seq_;
  State st = state_;
  Reset();
  switch (st) {
    case State::Ground:
      break;
    case State::Esc:
      out_.PushKey(PcKey{27, 0});
      break;
    case State::Ss3:
      if (bytes.size() == 2) {  // ESC O alone is Alt+Shift+O
        out_.PushKey(Ext(AltScanOf('O')));
        break;
      }
      [[fallthrough]];
    case State::Csi:
    case State::CsiBracket:
      // Typed by hand, not sent by a key: ESC, then the rest as the characters they are.
      out_.PushKey(PcKey{27, 0});
      for (size_t i = 1; i < bytes.size(); ++i) Step(static_cast<uint8_t>(bytes[i]));
      break;
    case State::X10Mouse:
      break;  // a broken report
    case State::Utf8:
      for (char c : bytes) EmitChar(static_cast<uint8_t>(c));
      break;
    case State::kCount:
      break;
  }
}

void KeyDecoder::Dispatch() {
  // seq_ = ESC, '[' or 'O', parameters and intermediates, final byte.
  const bool ss3 = seq_[1] == 'O';
  const uint8_t fin = static_cast<uint8_t>(seq_.back());
  std::string_view params(seq_.data() + 2, seq_.size() - 3);
  if (!ss3 && !params.empty() && params[0] == '<' && (fin == 'M' || fin == 'm')) {
    DispatchMouseSgr();
    return;
  }
  if (!ss3 && params.empty() && fin == 'M') {
    state_ = State::X10Mouse;  // three bytes follow
    return;
  }
  std::vector<int> n;
  PcKey key = kNone;
  if (ParseParams(params, n)) {
    if (fin == '~') {
      if (!n.empty()) key = TildeKey(n[0]);
    } else if (n.size() <= 1 || n[0] <= 1) {
      // No parameter, a lone modifier (ESC O 5 A) or "1;modifier": the plain key.
      key = LetterKey(fin, ss3);
    }
  }
  Reset();
  if (!(key == kNone)) out_.PushKey(key);
}

void KeyDecoder::DispatchMouseSgr() {
  std::vector<int> n;
  std::string_view params(seq_.data() + 3, seq_.size() - 4);
  bool release = seq_.back() == 'm';
  bool ok = ParseParams(params, n) && n.size() == 3;
  Reset();
  if (ok) EmitMouse(n[0], n[1] - 1, n[2] - 1, release, true);
}

void KeyDecoder::DispatchMouseX10() {
  int code = static_cast<uint8_t>(seq_[3]) - 32;
  int x = static_cast<uint8_t>(seq_[4]) - 33;
  int y = static_cast<uint8_t>(seq_[5]) - 33;
  Reset();
  EmitMouse(code, x, y, false, false);
}

void KeyDecoder::EmitMouse(int code, int x, int y, bool release, bool sgr) {
  if (code < 0 || (code & 64) || (code & 128)) return;  // wheel and extra buttons
  static constexpr uint8_t kBit[4] = {1, 4, 2, 0};      // left, middle, right, none
  uint8_t bit = kBit[code & 3];
  MouseEvent m;
  m.col = x < 0 ? 0 : x;
  m.row = y < 0 ? 0 : y;
  if (!sgr && bit == 0 && !(code & 32)) release = true;  // X10 has one code for any release
  if (release) {
    held_ = sgr ? static_cast<uint8_t>(held_ & ~bit) : 0;
    m.kind = MouseEvent::Up;
  } else if (code & 32) {
    if (bit == 0) held_ = 0;  // moved with no button down
    held_ |= bit;
    m.kind = MouseEvent::Move;
  } else {
    if (bit == 0) return;
    held_ |= bit;
    m.kind = MouseEvent::Down;
  }
  m.buttons = held_;
  out_.PushMouse(m);
}

}  // namespace qb
