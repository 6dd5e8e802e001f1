#include "door/term/caller_line.h"

#include <array>

#include "common/cp437.h"

namespace qb {
namespace {

// Longest subnegotiation kept: NAWS needs four bytes; the rest of a longer one is dropped.
constexpr size_t kMaxSubnegotiation = 64;

void AppendCommand(std::string& out, uint8_t cmd, uint8_t option) {
  out += static_cast<char>(telnet::kIac);
  out += static_cast<char>(cmd);
  out += static_cast<char>(option);
}

}  // namespace

// ---- TelnetFilter ----

void TelnetFilter::Feed(uint8_t b, std::string& data) {
  switch (state_) {
    case State::Data:
      if (b == telnet::kIac) {
        state_ = State::Iac;
        return;
      }
      if (afterCr_ && (b == 0 || b == '\n')) {
        afterCr_ = false;
        return;
      }
      afterCr_ = b == '\r';
      data += static_cast<char>(b);
      return;
    case State::Iac:
      if (b == telnet::kIac) {
        state_ = State::Data;
        afterCr_ = false;
        data += static_cast<char>(b);
        return;
      }
      sawCommand_ = true;
      if (b >= telnet::kWill && b <= telnet::kDont) {
        cmd_ = b;
        state_ = State::Option;
      } else if (b == telnet::kSb) {
        state_ = State::SbOption;
      } else {
        state_ = State::Data;  // a two-byte command (NOP, GA, AYT, a stray SE, ...)
      }
      return;
    case State::Option:
      Command(cmd_, b);
      state_ = State::Data;
      return;
    case State::SbOption:
      sbOption_ = b;
      sb_.clear();
      state_ = State::SbData;
      return;
    case State::SbData:
      if (b == telnet::kIac) {
        state_ = State::SbIac;
      } else if (sb_.size() < kMaxSubnegotiation) {
        sb_ += static_cast<char>(b);
      }
      return;
    case State::SbIac:
      if (b == telnet::kIac) {
        if (sb_.size() < kMaxSubnegotiation) sb_ += static_cast<char>(b);
        state_ = State::SbData;
        return;
      }
      if (b == telnet::kSe) {
        EndSubnegotiation();
        state_ = State::Data;
        return;
      }
      // A command inside the subnegotiation: it ends there, unused.
      state_ = State::Iac;
      Feed(b, data);
      return;
  }
}

void TelnetFilter::EndSubnegotiation() {
  if (sbOption_ == telnet::kNaws && sb_.size() >= 4) {
    auto at = [this](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(sb_[i])); };
    size_ = WindowSize{static_cast<uint16_t>(at(0) << 8 | at(1)),
                       static_cast<uint16_t>(at(2) << 8 | at(3))};
    nawsSettled_ = true;
  }
}

void TelnetFilter::Command(uint8_t cmd, uint8_t option) {
  using namespace telnet;
  if (option == kNaws && cmd == kWont) nawsSettled_ = true;
  if (!answering_) return;
  if (cmd == kDo && option != kBinary && option != kEcho && option != kSga)
    AppendCommand(replies_, kWont, option);
  if (cmd == kWill && option != kBinary && option != kNaws) AppendCommand(replies_, kDont, option);
}

std::string TelnetFilter::TakeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

std::string TelnetNegotiation() {
  using namespace telnet;
  std::string s;
  AppendCommand(s, kWill, kEcho);
  AppendCommand(s, kWill, kSga);
  AppendCommand(s, kDo, kNaws);
  AppendCommand(s, kWill, kBinary);
  AppendCommand(s, kDo, kBinary);
  return s;
}

std::string DoubleIac(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out += c;
    if (static_cast<uint8_t>(c) == telnet::kIac) out += c;
  }
  return out;
}

// ---- Utf8Encoder ----

void Utf8Encoder::Text(uint8_t b, std::string& out) {
  if (b == '\r' || b == '\n' || b == 8 || b == 7) {
    out += static_cast<char>(b);
    return;
  }
  if (codes_ == CodeSet::Ansi && b == 0x1B) {
    out += static_cast<char>(b);
    state_ = State::Esc;
    return;
  }
  if (codes_ == CodeSet::Avatar) {
    if (b == 0x0C) {
      out += static_cast<char>(b);
      return;
    }
    if (b == 0x16) {
      out += static_cast<char>(b);
      state_ = State::AvatarCommand;
      return;
    }
    if (b == 0x19) {
      out += static_cast<char>(b);
      arguments_ = 2;
      state_ = State::Arguments;
      return;
    }
  }
  if (b >= 0x20 && b < 0x7F) {
    out += static_cast<char>(b);
    return;
  }
  AppendUtf8(out, Cp437Glyph(b));
}

void Utf8Encoder::Encode(std::string_view cp437, std::string& out) {
  for (char ch : cp437) {
    const auto b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::Text:
        Text(b, out);
        break;
      case State::Esc:
        if (b >= 0x20 && b <= 0x7E) {
          out += ch;
          state_ = b == '[' ? State::Csi : State::Text;
        } else {
          state_ = State::Text;
          Text(b, out);
        }
        break;
      case State::Csi:
        if (b >= 0x20 && b <= 0x3F) {
          out += ch;
        } else if (b >= 0x40 && b <= 0x7E) {
          out += ch;
          state_ = State::Text;
        } else {
          state_ = State::Text;
          Text(b, out);
        }
        break;
      case State::AvatarCommand:
        if (b >= 0x01 && b <= 0x08) {
          out += ch;
          arguments_ = b == 0x01 ? 1 : b == 0x08 ? 2 : 0;
          state_ = arguments_ > 0 ? State::Arguments : State::Text;
        } else {
          state_ = State::Text;
          Text(b, out);
        }
        break;
      case State::Arguments:
        out += ch;
        if (--arguments_ == 0) state_ = State::Text;
        break;
    }
  }
}

// ---- Utf8Decoder ----

std::optional<uint8_t> Cp437High(char32_t c) {
  static const std::array<char32_t, 128> kGlyphs = [] {
    std::array<char32_t, 128> g{};
    for (int i = 0; i < 128; ++i)
      g[static_cast<size_t>(i)] = Cp437Glyph(static_cast<uint8_t>(0x80 + i));
    return g;
  }();
  for (size_t i = 0; i < kGlyphs.size(); ++i)
    if (kGlyphs[i] == c) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

void Utf8Decoder::Feed(uint8_t b, std::string& out) {
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      code_ = (code_ << 6) | (b & 0x3F);
      if (--need_ > 0) return;
      const bool valid =
          code_ >= least_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
      if (valid)
        if (std::optional<uint8_t> cp = Cp437High(code_)) out += static_cast<char>(*cp);
      return;
    }
    need_ = 0;  // unfinished: dropped, and this byte starts afresh
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    code_ = b & 0x1F;
    need_ = 1;
    least_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_ = b & 0x0F;
    need_ = 2;
    least_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_ = b & 0x07;
    need_ = 3;
    least_ = 0x10000;
  }
  // Anything else (a stray continuation byte, C0h, C1h, F5h-FFh) is dropped.
}

// ---- CursorReportFilter ----

void CursorReportFilter::Feed(uint8_t b, std::string& out) {
  if (!armed_) {
    out += static_cast<char>(b);
    return;
  }
  const size_t n = held_.size();
  bool fits = false;
  if (n == 0) {
    fits = b == 0x1B;
    part_ = 0;
    row_ = col_ = 0;
  } else if (n == 1) {
    fits = b == '[';
  } else if (b >= '0' && b <= '9') {
    int& v = part_ == 0 ? row_ : col_;
    fits = v < 10000;
    v = v * 10 + (b - '0');
  } else if (b == ';') {
    fits = part_ == 0;
    part_ = 1;
  } else if (b == 'R') {
    if (part_ == 1 && static_cast<uint8_t>(held_.back()) != ';') {
      column_ = col_;
      held_.clear();
      armed_ = false;
      return;
    }
  }
  if (fits) {
    held_ += static_cast<char>(b);
    return;
  }
  if (n == 0) {
    out += static_cast<char>(b);
    return;
  }
  // No report after all: the held bytes pass, and this byte may start one.
  Release(out);
  Feed(b, out);
}

void CursorReportFilter::Release(std::string& out) {
  out += held_;
  held_.clear();
}

// ---- CallerLine ----

void CallerLine::SetTelnet(Telnet mode) {
  telnet_ = mode;
  filter_.SetAnswering(mode == Telnet::On);
}

void CallerLine::SetUtf8(bool on, CodeSet codes) {
  utf8_ = on;
  encoder_ = Utf8Encoder(codes);
  decoder_ = Utf8Decoder();
}

void CallerLine::ArmProbe() {
  report_.Arm();
}

void CallerLine::Decoded(std::string_view bytes) {
  for (char c : bytes) {
    if (!utf8_) {
      queue_.push_back(static_cast<uint8_t>(c));
      continue;
    }
    std::string out;
    decoder_.Feed(static_cast<uint8_t>(c), out);
    for (char o : out) queue_.push_back(static_cast<uint8_t>(o));
  }
}

void CallerLine::Take(uint8_t raw) {
  std::string data;
  if (telnet_ != Telnet::Off)
    filter_.Feed(raw, data);
  else
    data += static_cast<char>(raw);
  std::string passed;
  for (char c : data) report_.Feed(static_cast<uint8_t>(c), passed);
  Decoded(passed);
}

void CallerLine::EndOfBatch() {
  if (holdPartial_) return;
  std::string passed;
  report_.Release(passed);
  Decoded(passed);
}

uint8_t CallerLine::Next() {
  const uint8_t b = queue_.front();
  queue_.pop_front();
  return b;
}

std::string CallerLine::Encode(std::string_view cp437) {
  std::string out;
  if (utf8_)
    encoder_.Encode(cp437, out);
  else
    out.assign(cp437);
  const bool doubling = telnet_ == Telnet::On || (telnet_ == Telnet::Auto && filter_.SawCommand());
  return doubling ? DoubleIac(out) : out;
}

}  // namespace qb
