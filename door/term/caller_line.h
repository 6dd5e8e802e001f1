// The caller's line between the door's CP437 bytes and what today's callers speak: telnet
// (RFC 854/855, window size by RFC 1073) on sockets, and UTF-8 terminals. Texts stay CP437
// inside the door; these codecs change bytes only on their way over the line.
//
// Every codec is resumable: it takes its input a byte (or a text) at a time, split anywhere,
// and gives the same result as for the whole input at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

namespace telnet {
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSga = 3;
constexpr uint8_t kNaws = 31;
}  // namespace telnet

// The client's window as its NAWS subnegotiation reported it (0: not known in that
// direction).
struct WindowSize {
  uint16_t width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Removes telnet from what the client sends:
//  - IAC and one command byte (NOP, AYT, GA, ...), IAC WILL/WONT/DO/DONT and the option, and
//    IAC SB ... IAC SE are removed; IAC IAC gives the data byte FFh (also inside a
//    subnegotiation, as the window size's bytes may be FFh);
//  - an IAC other than SE or IAC inside a subnegotiation ends it (its bytes are dropped) and
//    starts that command;
//  - CR NUL and CR LF give CR alone (one Enter), also when commands stand between the two.
// With answering on (the door negotiates itself), a DO for an option other than BINARY, ECHO
// and SGA is refused with WONT, a WILL for one other than BINARY and NAWS with DONT; nothing
// else is answered, so the two sides never loop.
class TelnetFilter {
 public:
  void SetAnswering(bool on) { answering_ = on; }
  // Takes one byte from the client; appends the data it carries to `data`.
  void Feed(uint8_t b, std::string& data);
  // True once the client has sent a telnet command (IAC IAC counts as data, not a command).
  [[nodiscard]] bool SawCommand() const { return sawCommand_; }
  // The last window size the client reported.
  [[nodiscard]] std::optional<WindowSize> Size() const { return size_; }
  // The client has answered about NAWS: a WONT NAWS or a size.
  [[nodiscard]] bool NawsSettled() const { return nawsSettled_; }
  // Answers owed to the client (empty unless answering), taken once.
  [[nodiscard]] std::string TakeReplies();

 private:
  enum class State : uint8_t { Data, Iac, Option, SbOption, SbData, SbIac };
  void Command(uint8_t cmd, uint8_t option);
  void EndSubnegotiation();

  State state_ = State::Data;
  uint8_t cmd_ = 0;       // WILL/WONT/DO/DONT waiting for its option
  bool afterCr_ = false;  // the last data byte was CR: a NUL or LF next is dropped
  uint8_t sbOption_ = 0;  // the option of the running subnegotiation
  std::string sb_;        // its bytes (at most kMaxSubnegotiation kept)
  bool sawCommand_ = false;
  bool answering_ = false;
  bool nawsSettled_ = false;
  std::optional<WindowSize> size_;
  std::string replies_;
};

// The bytes IAC WILL ECHO, IAC WILL SGA, IAC DO NAWS, IAC WILL BINARY, IAC DO BINARY: the
// door's side of a character-mode, eight-bit session.
[[nodiscard]] std::string TelnetNegotiation();

// `bytes` with every FFh doubled (telnet's IAC IAC).
[[nodiscard]] std::string DoubleIac(std::string_view bytes);

// Which codes of the caller's terminal the door sends: their bytes (and their argument
// bytes) pass unconverted.
enum class CodeSet : uint8_t { Plain, Ansi, Avatar };

// CP437 to UTF-8 for a terminal that shows what the local screen shows: each byte becomes
// the UTF-8 of its glyph there (Cp437Glyph: frames, blocks, umlauts, the graphic glyphs of
// the low codes), except
//  - CR, LF, BS and BEL, which the local screen treats as controls too;
//  - in Ansi: an escape sequence, ESC and one byte 20h-7Eh or ESC "[" with parameter and
//    intermediate bytes 20h-3Fh up to a final byte 40h-7Eh (a byte outside 20h-7Eh ends it
//    early and is text);
//  - in Avatar: 0Ch; 16h and its command byte, with the argument bytes of 16h 01h (one) and
//    16h 08h (two); 19h and its two argument bytes (the repeated character stays CP437,
//    as the terminal expands it).
class Utf8Encoder {
 public:
  explicit Utf8Encoder(CodeSet codes = CodeSet::Plain) : codes_(codes) {}
  void Encode(std::string_view cp437, std::string& out);

 private:
  enum class State : uint8_t { Text, Esc, Csi, AvatarCommand, Arguments };
  void Text(uint8_t b, std::string& out);

  CodeSet codes_;
  State state_ = State::Text;
  int arguments_ = 0;  // argument bytes still to pass
};

// UTF-8 from a caller's terminal to CP437: ASCII (controls included) passes; a character
// 80h or above becomes the CP437 byte 80h-FFh whose glyph it is, and is dropped when there is
// none (the glyphs of the low codes and of 7Fh are dropped too: typed, they would be Enter,
// ESC or Backspace). Malformed input (a stray continuation byte, an unfinished sequence, an
// overlong form, a surrogate) is dropped; a sequence split over reads is joined.
class Utf8Decoder {
 public:
  void Feed(uint8_t b, std::string& out);

 private:
  char32_t code_ = 0;
  char32_t least_ = 0;  // the smallest code point the running sequence may encode
  int need_ = 0;        // continuation bytes still expected
};

// The CP437 byte 80h-FFh whose glyph is `c`, or nullopt.
[[nodiscard]] std::optional<uint8_t> Cp437High(char32_t c);

// Picks a terminal's cursor report (ESC "[" row ";" column "R") out of the caller's input.
// While not armed every byte passes. Armed, a report is taken out of the input, its column
// kept, and the filter disarmed; the bytes of a partial match are held until the match
// fails (they then pass in order) or Release() is called.
class CursorReportFilter {
 public:
  void Arm() { armed_ = true; }
  [[nodiscard]] bool Armed() const { return armed_; }
  void Feed(uint8_t b, std::string& out);
  // Passes the bytes of a partial match on.
  void Release(std::string& out);
  // The column of the report taken, if one was.
  [[nodiscard]] std::optional<int> Column() const { return column_; }

 private:
  bool armed_ = false;
  std::string held_;
  int part_ = 0;  // 0 row, 1 column
  int row_ = 0, col_ = 0;
  std::optional<int> column_;
};

// The probe of a terminal's character set: CR, then EF BB BF (U+FEFF, zero width on a UTF-8
// terminal, three characters "∩╗┐" in CP437), then the cursor position request.
inline constexpr std::string_view kCharsetProbe = "\r\xEF\xBB\xBF\x1B[6n";
// What the door sends after the probe: the start of the row, blanks over whatever the
// probe may have printed (the three CP437 characters, or those and "←[6n" on a terminal
// without the request), the start of the row again.
inline constexpr std::string_view kCharsetProbeWipe = "\r       \r";
// How long the door waits for the terminal's report.
inline constexpr uint32_t kCharsetProbeMs = 500;
// The decision from the reported column: UTF-8 when the three bytes took no more than one
// column.
[[nodiscard]] inline bool ProbeSaysUtf8(int column) {
  return column >= 1 && column <= 2;
}

// The whole line from the door's side: telnet filter, cursor-report filter and UTF-8
// decoder for what comes in (in that order), UTF-8 encoder and IAC doubling for what goes
// out. Inactive (every byte as it is) until something is switched on.
class CallerLine {
 public:
  enum class Telnet : uint8_t { Off, Auto, On };
  // Auto: the filter runs, FFh is doubled once the client sent a command. On: the same, FFh
  // always doubled, requests answered.
  void SetTelnet(Telnet mode);
  void SetUtf8(bool on, CodeSet codes);
  // Arms the cursor-report filter. While `hold` is set, a partial report is held over to
  // the next bytes; otherwise it is released at the end of every batch (EndOfBatch), so a
  // lone ESC the caller types is never held back.
  void ArmProbe();
  void SetHoldPartial(bool hold) { holdPartial_ = hold; }

  // True when any part is on, or decoded bytes wait: the port then routes its bytes through
  // here.
  [[nodiscard]] bool Active() const {
    return telnet_ != Telnet::Off || utf8_ || report_.Armed() || !queue_.empty();
  }
  [[nodiscard]] Telnet TelnetMode() const { return telnet_; }
  [[nodiscard]] bool Utf8() const { return utf8_; }

  // ---- Caller to door ----
  void Take(uint8_t raw);
  // The bytes taken so far are all that arrived for now.
  void EndOfBatch();
  [[nodiscard]] size_t Queued() const { return queue_.size(); }
  // The next decoded byte (precondition: Queued() > 0).
  [[nodiscard]] uint8_t Next();
  void ClearQueue() { queue_.clear(); }
  [[nodiscard]] std::string TakeReplies() { return filter_.TakeReplies(); }
  [[nodiscard]] const TelnetFilter& TelnetState() const { return filter_; }
  [[nodiscard]] std::optional<int> ReportedColumn() const { return report_.Column(); }

  // ---- Door to caller ----
  [[nodiscard]] std::string Encode(std::string_view cp437);

 private:
  void Decoded(std::string_view bytes);

  Telnet telnet_ = Telnet::Off;
  bool utf8_ = false;
  bool holdPartial_ = false;
  TelnetFilter filter_;
  CursorReportFilter report_;
  Utf8Decoder decoder_;
  Utf8Encoder encoder_;
  std::deque<uint8_t> queue_;
};

}  // namespace qb
