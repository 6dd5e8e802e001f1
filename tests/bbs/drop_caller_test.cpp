/*
 * Checks, on texts built in memory, what ParseDropCaller makes of the two kinds of drop file: the
 * caller's name, the minutes left, the terminal mode and the speed, or no value at all when
 * something needed is absent or malformed. Door32 and DoorSys build complete files in which only
 * the fields under test vary, and some rows of the table then cut or alter that text at a chosen
 * byte. The last test takes the line splitting by itself through DropFileLines.
 */
#include "door/bbs/drop_caller.h"

#include <gtest/gtest.h>

#include <string>

#include "support/dump.h"

namespace qb {
namespace {

// The span points into the string passed in, which must stay alive while it is used; the callers
// pass strings held in their tables.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A DOOR32.SYS with the given name lines, minutes and emulation.
std::string Door32(const std::string& real, const std::string& alias, const std::string& minutes,
                   const std::string& emulation, const std::string& end = "\r\n") {
  const std::string lines[] = {"2",   "5",  "38400", "Synchronet 3.19", "17", real,
                               alias, "50", minutes, emulation,         "3"};
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// A DOOR.SYS of 52 lines with the given name (line 10), minutes (19) and graphics mode (20).
std::string DoorSys(const std::string& name, const std::string& minutes, const std::string& mode) {
  std::string out;
  for (int n = 1; n <= 52; ++n) {
    // Lines without a role here hold "x", so minutes read from a wrong line would not convert and
    // the parse would fail.
    std::string l = n == 1    ? "COM1:"
                    : n == 2  ? "19200"
                    : n == 4  ? "2"
                    : n == 10 ? name
                    : n == 19 ? minutes
                    : n == 20 ? mode
                              : "x";
    out += l + "\r\n";
  }
  return out;
}

TEST(DropCaller, TheCallerOfEachDropFile) {
  struct Case {
    const char* what;
    DropFileKind kind;
    std::string file;
    // Where this is false the remaining fields are fillers that the loop does not compare.
    bool ok;
    std::string name;
    uint16_t minutes;
    TerminalMode emulation;
    // The speed is capped, not refused: 115200 comes out as 65535. Minutes differ, as 65536 there
    // rejects the file.
    uint16_t speed;
  };
  const auto D32 = DropFileKind::Door32Sys;
  const auto DS = DropFileKind::DoorSys;
  const std::string longName(40, 'N');
  const Case cases[] = {
      {"alias wins", D32, Door32("Erika Muster", "Erika", "45", "1"), true, "Erika", 45,
       TerminalMode::Ansi, 38400},
      {"no alias: real name", D32, Door32("Erika Muster", "", "45", "1"), true, "Erika Muster", 45,
       TerminalMode::Ansi, 38400},
      {"blank alias: real name", D32, Door32("Erika Muster", "   ", "45", "1"), true,
       "Erika Muster", 45, TerminalMode::Ansi, 38400},
      {"blanks around", D32, Door32(" Otto ", " Ot ", " 7 ", " 2 "), true, "Ot", 7,
       TerminalMode::Avatar, 38400},
      {"emulation 0", D32, Door32("A", "", "1", "0"), true, "A", 1, TerminalMode::Plain, 38400},
      {"emulation 3", D32, Door32("A", "", "1", "3"), true, "A", 1, TerminalMode::Ansi, 38400},
      {"emulation 4", D32, Door32("A", "", "1", "4"), true, "A", 1, TerminalMode::Ansi, 38400},
      {"emulation 5", D32, Door32("A", "", "1", "5"), false, "", 0, TerminalMode::Plain, 0},
      {"emulation X", D32, Door32("A", "", "1", "X"), false, "", 0, TerminalMode::Plain, 0},
      {"LF alone", D32, Door32("A", "B", "60", "1", "\n"), true, "B", 60, TerminalMode::Ansi,
       38400},
      {"CR alone", D32, Door32("A", "B", "60", "1", "\r"), true, "B", 60, TerminalMode::Ansi,
       38400},
      {"name cut to 35", D32, Door32(longName, "", "60", "1"), true, std::string(35, 'N'), 60,
       TerminalMode::Ansi, 38400},
      {"no name at all", D32, Door32("", "", "60", "1"), false, "", 0, TerminalMode::Plain, 0},
      {"minutes no number", D32, Door32("A", "", "lots", "1"), false, "", 0, TerminalMode::Plain,
       0},
      {"minutes negative", D32, Door32("A", "", "-5", "1"), false, "", 0, TerminalMode::Plain, 0},
      {"minutes too many", D32, Door32("A", "", "65536", "1"), false, "", 0, TerminalMode::Plain,
       0},
      {"minutes 65535", D32, Door32("A", "", "65535", "1"), true, "A", 65535, TerminalMode::Ansi,
       38400},
      {"cut after line 9", D32, Door32("A", "", "60", "1").substr(0, 47), false, "", 0,
       TerminalMode::Plain, 0},
      {"ends at 1Ah", D32, Door32("A", "", "60", "1").insert(40, "\x1a"), false, "", 0,
       TerminalMode::Plain, 0},
      {"last line without end", D32, "2\r\n5\r\n0\r\nX\r\n1\r\nA\r\n\r\n9\r\n30\r\n1", true, "A",
       30, TerminalMode::Ansi, 0},
      {"speed beyond 16 bits", D32, "2\r\n5\r\n115200\r\nX\r\n1\r\nA\r\n\r\n9\r\n30\r\n1\r\n3\r\n",
       true, "A", 30, TerminalMode::Ansi, 65535},
      {"empty", D32, "", false, "", 0, TerminalMode::Plain, 0},
      {"DOOR.SYS GR", DS, DoorSys("Hans Meier", "30", "GR"), true, "Hans Meier", 30,
       TerminalMode::Ansi, 19200},
      {"DOOR.SYS gr", DS, DoorSys("Hans Meier", "30", "gr"), true, "Hans Meier", 30,
       TerminalMode::Ansi, 19200},
      {"DOOR.SYS NG", DS, DoorSys("Hans Meier", "30", "NG"), true, "Hans Meier", 30,
       TerminalMode::Plain, 19200},
      {"DOOR.SYS 7E", DS, DoorSys("Hans Meier", "30", "7E"), true, "Hans Meier", 30,
       TerminalMode::Plain, 19200},
      {"DOOR.SYS no name", DS, DoorSys("", "30", "GR"), false, "", 0, TerminalMode::Plain, 0},
      {"DOOR.SYS bad minutes", DS, DoorSys("H", "3O", "GR"), false, "", 0, TerminalMode::Plain, 0},
      {"DOOR.SYS of 19 lines", DS,
       DoorSys("H", "30", "GR").substr(0, DoorSys("H", "30", "GR").find("GR")), false, "", 0,
       TerminalMode::Plain, 0},
      {"DOOR.SYS of four lines", DS, "COM1:\r\n38400\r\n8\r\n1\r\n", false, "", 0,
       TerminalMode::Plain, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + qbt::Dump(c.file));
    const std::optional<DropCaller> got = ParseDropCaller(c.kind, Bytes(c.file));
    // A mismatch here ends the whole test, so the fields below are not read from an empty optional
    // and later rows do not run.
    ASSERT_EQ(got.has_value(), c.ok);
    if (!got) continue;
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->minutesLeft, c.minutes);
    EXPECT_EQ(got->emulation, c.emulation);
    EXPECT_EQ(got->speed, c.speed);
  }
}

TEST(DropCaller, LinesEndInCrLfLfOrCrAndTheTextAt1Ah) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF counts as one end, and an end closes a line without opening another: "a\r\n\r\nb\r\n"
  // gives three lines, not four. Text in front of a 1Ah still counts as a line though no end
  // follows it, as "b" shows. Of a line of 300 characters the 45 beyond 255 are dropped rather
  // than carried into the next line, so "y" is still the second.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"a\r\nb\x1a"
       "c\r\nd",
       {"a", "b"}},
      {"\x1a"
       "a",
       {}},
      {std::string(300, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qbt::Dump(c.bytes));
    EXPECT_EQ(DropFileLines(Bytes(c.bytes)), c.lines);
  }
}

}  // namespace
}  // namespace qb
