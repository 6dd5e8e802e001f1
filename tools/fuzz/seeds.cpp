// qbote-fuzz-seeds DIR: writes the seed corpus of every fuzz target into DIR/<target>/, the
// BBS files from the fixture writer (tools/mkbbs), the door's own files through the code
// that writes them (SETUP's save), the rest from small hand-made samples.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "common/palette.h"
#include "common/texttable.h"
#include "door/core/log.h"
#include "door/net/node_message.h"
#include "platform/ipx.h"
#include "platform/linux/real_dos.h"
#include "tools/mkbbs/fixture.h"

namespace {

using namespace qb;
using namespace qb::fixture;
namespace fs = std::filesystem;
using namespace std::string_literals;

// The corpus directory being written and the number of seeds written into it.
class Corpus {
 public:
  explicit Corpus(std::string root) : root_(std::move(root)) {}

  // The target is named without its "fuzz_" prefix, which is added here: Seed("door_sys", "com1",
  // ...) writes DIR/fuzz_door_sys/com1. Missing directories are made on the way and a file of the
  // same name is replaced, but other files already in the directory stay. A failed write ends the
  // program with status 1, so a run that gets to its closing line had no seed reported as failed.
  void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = fs::path(root_) / ("fuzz_" + target);
    fs::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
      std::exit(1);
    }
    // This counts writes, not files: two seeds with the same target and name would count as two
    // and leave one file.
    ++written_;
  }
  [[nodiscard]] const std::string& Root() const { return root_; }
  [[nodiscard]] int Written() const { return written_; }

 private:
  std::string root_;
  int written_ = 0;
};

// Copies by range, not as a C string, so that zero bytes inside a record are kept.
std::string Str(const Record& r) {
  return std::string(r.begin(), r.end());
}

// A file that cannot be opened gives an empty string and no error, so DoorFiles calls this only
// after the writer of the file has reported success.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A scratch directory for the writers that take a directory; short, so that paths stay
// within 79 characters.
std::string Scratch() {
  // mkdtemp replaces the six X in place, which is why it gets the string's own buffer. The result
  // is 23 characters long, and "/SETUP.PAL" brings a path to 33. The caller has to remove the
  // directory.
  std::string templ = "/tmp/qbote-seeds-XXXXXX";
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return templ;
}

// Returns the whole fixed-size record however short the text is. Messages can therefore be joined
// by plain concatenation, and a target can cut them apart again every NodeMessage::kSize bytes.
std::string Message(uint8_t line, uint16_t type, const std::string& text) {
  NodeMessage m = NodeMessage::Make(line, type);
  m.SetDataText(1, text);
  return std::string(m.bytes().begin(), m.bytes().end());
}

void BbsFiles(Corpus& c) {
  ConfigRaSpec config;
  config.sysopName = "Sigrid Sysop";
  config.nodeFilesPath = "C:\\RA\\NODES\\";
  c.Seed("config_ra", "config", Str(ConfigRaImage(config)));
  c.Seed("config_ra", "short", Str(ConfigRaImage(config)).substr(0, 1600));

  std::string language;
  for (const LanguageSlot& s : {LanguageSlot{"Deutsch", true, "C:\\RA\\TXT\\", "QBOTE.GER"},
                                LanguageSlot{"English", true, "C:\\RA\\ENG\\", "QBOTE.ENG"},
                                LanguageSlot{}, LanguageSlot{"Aus", false, "", ""}})
    language += Str(LanguageSlotImage(s));
  c.Seed("language_ra", "four", language);
  c.Seed("language_ra", "cut", language.substr(0, 700));

  std::string useron;
  // The list below puts a default-made user between the filled ones and ends with the first user
  // again, so a reader meets both an empty entry and a duplicate.
  OnlineUser hidden{"Versteckt", 4};
  hidden.attribute = 8;
  for (const OnlineUser& u : {OnlineUser{"Erika Muster", 2}, OnlineUser{"Otto Normal", 5},
                              OnlineUser{}, hidden, OnlineUser{"Erika Muster", 2}})
    useron += Str(OnlineUserImage(u));
  c.Seed("useron_bbs", "five", useron);
  c.Seed("useron_bbs", "cut", useron.substr(0, 300));

  ExitInfoSpec exit;
  exit.callerName = "Erika Muster";
  exit.callerCity = "Kleinstadt";
  exit.ansi = true;
  exit.minutesUsed = 12;
  c.Seed("exitinfo_bbs", "ansi", Str(ExitInfoImage(exit)));
  exit.ansi = false;
  exit.avatar = true;
  // Four bytes follow the complete image, so the file is longer than its record.
  c.Seed("exitinfo_bbs", "avatar", Str(ExitInfoImage(exit)) + "tail");

  c.Seed("door_sys", "com1", DoorSysText(DoorSysSpec{}));
  c.Seed("door_sys", "local", DoorSysText(DoorSysSpec{"COM0:", "0", "8", "3"}) + "more\r\n");
  // Each line ends in a different way: LF alone, CR alone, CR LF, and last the byte 1Ah. The final
  // number, 256, is one more than a byte can hold.
  c.Seed("door_sys", "bad", "COM2:\n38400\r8\r\n256\x1a"s);

  c.Seed("door32_sys", "telnet",
         "2\r\n5\r\n38400\r\nBBS 1.0\r\n3\r\nOtto Normal\r\nOtto\r\n20\r\n45\r\n1\r\n2\r\n"s);
  c.Seed("door32_sys", "local", "0\n0\n0\nBBS\n1\nSysop\nSysop\n255\n60\n2\n1\n\x1a"s);
  // With a lone CR counted as a line end this has eleven lines like the two seeds above: "1",
  // "COM1", six empty ones, then "lots" as the ninth, where the others have 45 and 60, and 256 as
  // the eleventh, where they have 2 and 1.
  c.Seed("door32_sys", "bad", "1\rCOM1\r\n\r\n\r\n\r\n\r\n\r\n\r\nlots\r\n9\r\n256"s);

  Door32SysSpec d32;
  d32.alias = "Eri";
  c.Seed("drop_caller", "door32", Door32SysText(d32));
  FullDoorSysSpec full;
  full.userName = "Hans Meier";
  c.Seed("drop_caller", "door_sys", FullDoorSysText(full));
  c.Seed("drop_caller", "short", Door32SysText(d32).substr(0, 40));

  c.Seed("node_message", "one", NodeMessageBytes({"Hallo", "Zeile 2"}));
  c.Seed("node_message", "two",
         NodeMessageBytes({"Erste"}) + NodeMessageBytes({"Zweite", "Nachricht"}));
  c.Seed("node_message", "open", NodeMessageBytes({"ohne Ende"}, false));
  // Twenty lines of 300 equal letters, A to T, each with CR LF: 20 * 302 = 6040 bytes before the
  // byte 01h and the rest.
  std::string many;
  for (int i = 0; i < 20; ++i) many += std::string(300, static_cast<char>('A' + i)) + "\r\n";
  c.Seed("node_message", "long", many + '\x01' + "rest");
}

// Each file is written into a scratch directory by the code that normally produces it and then
// read back as the seed. The writers return true on failure, which ends the program. The directory
// is removed only at the end, when every file has been read.
void DoorFiles(Corpus& c) {
  const std::string dir = Scratch();
  QboteCfgSpec cfg;
  cfg.logLimitKb = 8;
  cfg.languages = {{1, "QBOTE.GER", "Deutsch"}, {2, "QBOTE.ENG", "English"}};
  if (WriteQboteCfg(dir, cfg)) std::exit(1);
  const std::string image = ReadAll(dir + "/QBOTE.CFG");
  c.Seed("qbote_cfg", "two_languages", image);
  c.Seed("qbote_cfg", "header_only", image.substr(0, 1790));

  RealDos dos("qbote-fuzz-seeds");
  Palette palette;
  (void)palette.Assign(DoorBuiltinPalette());  // a fresh list takes the records
  if (SavePalette(dos, dir + "/DOOR.PAL", palette)) std::exit(1);
  c.Seed("qbote_pal", "door", ReadAll(dir + "/DOOR.PAL"));
  (void)palette.Assign(SetupBuiltinPalette());  // a fresh list takes the records
  // The last argument is the header tail. It is not zero here, so a loader that dropped it would
  // be noticed by the tail comparison in fuzz_qbote_pal.
  if (SavePalette(dos, dir + "/SETUP.PAL", palette, {1, 2})) std::exit(1);
  c.Seed("qbote_pal", "setup", ReadAll(dir + "/SETUP.PAL"));

  TextTable table;
  (void)table.Assign(DoorBuiltinTextTable());  // a fresh list takes the records
  if (SaveTextTable(dos, dir + "/DOOR.GER", table)) std::exit(1);
  c.Seed("text_table", "door", ReadAll(dir + "/DOOR.GER"));
  (void)table.Assign(SetupBuiltinTextTable());  // a fresh list takes the records
  if (SaveTextTable(dos, dir + "/SETUP.GER", table)) std::exit(1);
  c.Seed("text_table", "setup", ReadAll(dir + "/SETUP.GER"));

  // One creation line and 40 entries. The third time field counts from 0 to 39, so the times rise,
  // and i % 7 is 0 for six entries (0, 7, 14, 21, 28, 35), which get '!' while the others get '>'.
  std::string log = LogCreatedLine({2026, 3, 2, 1}, {12, 0, 0, 0});
  for (int i = 0; i < 40; ++i)
    log += LogLine(i % 7 ? '>' : '!', {2026, 3, 2, 1}, {12, 0, static_cast<uint8_t>(i), 0},
                   "Ereignis Nummer " + std::to_string(i));
  c.Seed("log_cut", "limit1", std::string(1, '\x01') + log);
  // 600 characters without a line end. The leading zero byte is made with the count constructor,
  // because a plain "\x00" literal would convert to an empty string.
  c.Seed("log_cut", "nolines", std::string(1, '\x00') + std::string(600, 'x'));
  fs::remove_all(dir);
}

void Screens(Corpus& c) {
  // The text ends in an ESC [ that is never finished, so the last token runs into the end of the
  // data.
  const std::string ans = "\x1b[2J\x1b[1;33;44mQUIRLBOTE\x1b[0m\r\n\x1b[5;10H" + "Grüße ╔═╗"_cp +
                          "\x1b[K\x1b[3A\x1b[12C\x1b[1K\x1b[2K\x1b[s\x1b[?25l\x1b[1;5Hx\x1b[";
  c.Seed("ansi_screen", "full", std::string(1, '\x00') + ans);
  // Here a 00h byte and more text follow the unfinished ESC [. DisplayEnd stops at a 00h only
  // where a token starts, so where this display ends depends on the length NextAnsiToken gives to
  // that last sequence.
  c.Seed("ansi_screen", "window", std::string(1, '\x01') + ans + std::string(1, '\x00') + "after");
  // The literal is split before "Ende" because a hex escape takes every hex digit that follows:
  // "\x07Ende" would be read as \x07E. The closing 16h 01h is the sequence that has 1Fh after it
  // near the start, here cut off before that byte.
  const std::string avt = "\x0c\x16\x01\x1fTitel\x16\x02\x16\x08\x05\x0a"s +
                          "\x19\xc4\x20\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07" + "Ende\r\n" +
                          "\x16\x01";
  c.Seed("avatar_screen", "full", std::string(1, '\x00') + avt);
  c.Seed("avatar_screen", "window", std::string(1, '\x01') + avt);
  c.Seed("ascii_screen", "text", std::string(1, '\x00') + "Hallo\r\nWelt\x08\x07\t!" + "ÄÖÜ"_cp);
}

void Keys(Corpus& c) {
  c.Seed("caller_keys", "cursor", "ab\x1b[A\x1b[B\x1b[C\x1b[Dcd\r");
  c.Seed("caller_keys", "long",
         "\x1b[1;5A\x1b[3~\x1bOP\xe0H\xe0P\x1b" + std::string("\xff\x07", 2) + "\x1bx\xff\x06" +
             "\x1b[" + std::string(40, '1') + "A");
  c.Seed("local_keyboard", "xterm", "a\x1b[A\x1bOP\x1b[15~\x1b[1;5C\x1b[Z\x1bx\x1b\xfe\x20z");
  // In xterm's mouse reports the first two are a press (M) and a release (m) at column 10, row 5.
  // The third is the older form, three raw bytes each 32 too high: space, '!' and '!' give button
  // 0, column 1, row 1.
  c.Seed("local_keyboard", "mouse", "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[M !!\x1b[<64;1;1M");
  // The 'e' is written \x65 because a plain e after \x9f would be taken as another hex digit. The
  // text has UTF-8 characters of two, three and four bytes, and ends with E4h, a lead byte whose
  // continuation never comes.
  c.Seed("local_keyboard", "utf8", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x95\x94 \xf0\x9f\x98\x80 \xe4");
  // The s suffix keeps the two embedded zero bytes. Without it the seed would end after "/NODE:3".
  c.Seed("command_line", "node", "/NODE:3\0/L\0extra"s);
  c.Seed("command_line", "escdelay", "250"s);
  c.Seed("command_line", "key", std::string(64, 'a') + "\r\n");
  // The target adds 1 to each of the first two bytes: 10h gives a receive buffer of 17 bytes and
  // 03h gives writes of 4 bytes.
  c.Seed("serial_input", "text", std::string("\x10\x03", 2) + "Hallo \x1b[A\r\n" + "Grüße"_cp);
  // The smallest setting, a buffer of 1 byte and writes of 1 byte, with 300 bytes sent through it.
  // The explicit length 2 is what keeps the two zero bytes.
  c.Seed("serial_input", "bytes", std::string("\x00\x00", 2) + std::string(300, '\xb0'));
  // Telnet commands among the data: the window size in the subnegotiation is 0050h by 0018h, that
  // is 80 by 24, FFh FFh stands for one data byte FFh, and the end has CR LF and then CR NUL.
  c.Seed("caller_line", "telnet",
         std::string("\x01\x02", 2) +
             "a\xff\xf1\xff\xfb\x01\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
             "\xff\xff\r\n\r"s +
             std::string(1, '\0'));
  // The last byte, 84h, is a UTF-8 continuation byte with no lead byte before it.
  c.Seed("caller_line", "utf8_ansi",
         std::string("\x2e\x00", 2) + "Gr\xc3\xbc\xc3\x9f\x1b[1;1R\x1b[0;44m\xe2\x95\x94\x84");
  c.Seed("caller_line", "avatar",
         std::string("\x14\x03", 2) + "\x16\x01\x84\x19\xc4\x0a\x16\x08\x0c\x05\x0c\xff");
}

void Network(Corpus& c) {
  const std::string join = Message(7, MsgJoin, "Hans Meier");
  const std::string key = Message(7, MsgChatKey, "x");
  const std::string esc = Message(7, MsgChatKey, "\x1b[A");
  const std::string ask = Message(7, MsgWindowRequest, std::string("\x02\x00", 2));
  const std::string leave = Message(7, MsgLeave, "");
  c.Seed("node_handler", "join_type_leave", std::string(1, '\x01') + join + key + esc + leave);
  c.Seed("node_handler", "query", std::string(1, '\x00') + Message(7, MsgQuery, "") + ask);
  c.Seed("node_handler", "unicast", std::string(1, '\x03') + join + ask + key);
  // Early (bit 2): a chat member on line 7 answers A's query and window fetch.
  std::string fetch = Message(7, MsgQueryReply, "Hans Meier");
  fetch += Message(7, MsgWindowReply, std::string("\x00\x05\x03", 3));
  for (uint8_t i = 1; i <= 19; ++i)
    fetch += Message(7, MsgWindowReply, std::string(1, static_cast<char>(i)) + "Zeile");
  c.Seed("node_handler", "fetch", std::string(1, '\x04') + fetch + key + ask);
  c.Seed("node_handler", "fetch_wild",
         std::string(1, '\x05') + Message(7, MsgQueryReply, "H") +
             Message(7, MsgWindowReply, "\x00\xff\xff"s) + key);
  c.Seed("node_handler", "end_all", std::string(1, '\x01') + join + Message(7, MsgEndAll, ""));
  c.Seed("node_handler", "replies",
         std::string(1, '\x01') + Message(7, MsgQueryReply, "Hans") +
             Message(7, MsgWindowReply, std::string("\x00\x01\x02", 3)) + Message(2, MsgJoin, "x"));

  // The same messages sealed with the key and sent through the real driver; bit 3 replays
  // every third, bit 4 puts the station's clock 40 s back.
  c.Seed("sealed_node", "join_type_leave", std::string(1, '\x01') + join + key + esc + leave);
  // 0Bh is bits 0, 1 and 3: B in the chat, sent to A alone, every third message twice. Of these
  // four messages the third, the key, is the one repeated.
  c.Seed("sealed_node", "unicast_replays", std::string(1, '\x0B') + join + ask + key + leave);
  // fetch holds 21 messages (one query reply, then 20 window replies), so this seed has 23. The
  // target ignores an input of more than 40.
  c.Seed("sealed_node", "fetch", std::string(1, '\x04') + fetch + key + ask);
  // 11h is bits 0 and 4: B is in the chat and both messages carry a stamp 40 s old.
  c.Seed("sealed_node", "stale", std::string(1, '\x11') + join + key);
  c.Seed("sealed_node", "end_all", std::string(1, '\x01') + join + Message(7, MsgEndAll, ""));

  // Records for the real driver's receive side: [flags] [length] [bytes].
  auto record = [](uint8_t flags, const std::string& bytes) {
    // The length must fit one byte, so the length and the bytes are both cut at 255. If only the
    // length were, the surplus bytes would be read as further records.
    return std::string(1, static_cast<char>(flags)) +
           static_cast<char>(std::min<size_t>(bytes.size(), 255)) + bytes.substr(0, 255);
  };
  // The header can stay all zero because records with flag bit 3 get their length, source node and
  // destination socket filled in by the target before sealing.
  const std::string header(ipx::kHeaderSize, '\0');
  const std::string plain = header + join;
  // 0Ah is sealed with a fixed header, 0Bh the same as a broadcast, 0Eh the same in the second
  // session. The sequences are 1 and 2 in the first session and 1 in the second.
  c.Seed("udp_receive", "sealed",
         record(0x0A, plain) + record(0x0B, plain) + record(0x0E, header + key));
  // The sequences come out as 1, 1, 0 and 2: 1Ah repeats the last one, and 2Ah asks for one lower,
  // which is 0 while the next is still 2. Within a session only a rising sequence may be
  // delivered.
  c.Seed("udp_receive", "replays",
         record(0x0A, plain) + record(0x1A, plain) + record(0x2A, plain) + record(0x0A, plain));
  // The top two flag bits choose the stamp: 40 s back, 40 s ahead, 5 s back, then now. The
  // sequence bits are 0 in all four, so the sequences simply rise from 1 to 4.
  c.Seed("udp_receive", "stale_and_ahead",
         record(0x4A, plain) + record(0x8A, plain) + record(0xCA, plain) + record(0x0A, plain));
  c.Seed("udp_receive", "garbage",
         record(0x00, std::string(200, 'x')) + record(0x01, "") + record(0x02, "kurz") +
             record(0x3A, std::string("\x05", 1) + plain));

  // The sequence memory: capacity, then [session] [sequence high, low].
  c.Seed("session_window", "steps",
         "\x02"s + "\x01\x00\x05" + "\x01\x00\x05" + "\x01\x00\x04" + "\x02\x00\x01" +
             "\x03\x00\x01" + "\x01\x00\x06" + "\x02\x00\x02" + "\x01\x00\x07");
  c.Seed("session_window", "zero", "\x00"s + "\x00\x00\x00" + "\x00\x00\x00" + "\x1f\xff\xff");

  // Key file texts.
  const std::string digits = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
  c.Seed("net_key", "plain", digits);
  c.Seed("net_key", "lf", digits + "\n");
  c.Seed("net_key", "crlf", digits + "\r\n");
  // The full text has 64 hex digits in both cases of letters; this one has 63.
  c.Seed("net_key", "short", digits.substr(1) + "\n");
  c.Seed("net_key", "space", digits + " \n");
  // Still 64 characters, but the first is not a hex digit.
  c.Seed("net_key", "letter", "g" + digits.substr(1));

  // Datagram: sender address, offset, flags, alter position, then header and data.
  const std::array<uint8_t, 6> from{127, 0, 0, 1, 0x9C, 0x40};
  // The sizes go around the 100 bytes of a node message: none, one, exactly one message, and one
  // byte more.
  for (size_t dataSize : {0, 1, 100, 101}) {
    std::string plain(ipx::kHeaderSize + dataSize, '\0');
    const size_t length = plain.size();
    // The header's numbers are stored high byte first. The socket below is 6FA0h, the one
    // fuzz_udp_receive listens on.
    plain[ipx::kHdrLength] = static_cast<char>(length >> 8);
    plain[ipx::kHdrLength + 1] = static_cast<char>(length & 0xFF);
    plain[ipx::kHdrDestSocket] = 0x6F;
    plain[ipx::kHdrDestSocket + 1] = static_cast<char>(0xA0);
    // The source node repeats the six sender bytes that also start the seed, so header and sender
    // agree.
    for (size_t i = 0; i < 6; ++i) plain[ipx::kHdrSourceNode + i] = static_cast<char>(from[i]);
    // Each data byte holds its own index, so a byte that lands in the wrong place differs from the
    // one expected there.
    for (size_t i = 0; i < dataSize; ++i) plain[ipx::kHeaderSize + i] = static_cast<char>(i);
    const std::string prefix(reinterpret_cast<const char*>(from.data()), 6);
    c.Seed("datagram", "data" + std::to_string(dataSize),
           prefix + std::string("\x05\x00\x11", 3) + plain);
  }
}

}  // namespace

// Returns 2 for a wrong call. A seed that cannot be made ends the program with 1 from inside the
// functions below, which do not depend on each other's order.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: qbote-fuzz-seeds DIR\n");
    return 2;
  }
  Corpus corpus(argv[1]);
  BbsFiles(corpus);
  DoorFiles(corpus);
  Screens(corpus);
  Keys(corpus);
  Network(corpus);
  std::printf("%d seeds written to %s\n", corpus.Written(), corpus.Root().c_str());
  return 0;
}
