#include "door/term/screen_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "platform/fake/fake_fossil.h"
#include "platform/fake/faulty_dos.h"
#include "platform/linux/real_dos.h"
#include "support/accounts.h"
#include "support/dump.h"

namespace qb {
namespace {

using qbt::Dump;
using M = TerminalMode;

const std::string E = "\x1b";

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The door's Dos with a current directory of the test's choosing and faults on request.
class TestDos : public FaultyDos {
 public:
  explicit TestDos(Dos& inner) : FaultyDos(inner) {}
  std::string cwd;
  std::string CurrentDirectory() override { return cwd; }
};

struct Fixture {
  qbt::TempDir dir, cwdDir;
  RealDos real{"/bin/true"};
  TestDos dos{real};
  SharedFiles shared{dos};
  FakeFossil fossil;
  Port port{fossil};
  Terminal terminal{port};
  CellScreen screen;
  ScreenFiles files{port, terminal, shared, screen};

  Fixture() {
    dos.cwd = cwdDir.path();
    shared.InitSharing();
  }
  std::string Dir() const { return dir.path() + "/"; }
};

// ---- Choosing the variant ----

TEST(ScreenFileChoice, ModeAndFilesPresent) {
  struct Case {
    M mode;
    std::vector<const char*> present;
    const char* shown;  // nullptr: the display fails
  } cases[] = {
      {M::Plain, {"ASC", "ANS", "AVT"}, "ASC"},
      {M::Plain, {"ANS", "AVT"}, nullptr},
      {M::Ansi, {"ASC", "ANS", "AVT"}, "ANS"},
      {M::Ansi, {"ASC", "AVT"}, "ASC"},
      {M::Ansi, {"AVT"}, nullptr},
      {M::Avatar, {"ASC", "ANS", "AVT"}, "AVT"},
      {M::Avatar, {"ASC"}, "ASC"},
      {M::Avatar, {"ANS"}, nullptr},
      {M::Avatar, {}, nullptr},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.terminal.SetMode(c.mode);
    for (const char* ext : c.present)
      fx.dir.Write(std::string("nouser.") + ext, std::string("file ") + ext);
    std::string what = std::to_string(static_cast<int>(c.mode)) + " with " +
                       std::to_string(c.present.size()) + " files";
    bool failed = fx.files.ShowScreenFile(0, fx.Dir() + "NOUSER.ASC");
    EXPECT_EQ(failed, c.shown == nullptr) << what;
    EXPECT_EQ(fx.files.ScreenFileFailed(), failed) << what;
    std::string want = c.shown ? std::string("file ") + c.shown : "";
    EXPECT_EQ(fx.fossil.Sent(), want) << what;
    EXPECT_EQ(fx.screen.RowText(0).substr(0, want.size()), want) << what;
  }
}

TEST(ScreenFileChoice, AScreenFileTheDoorMayNotWriteIsShown) {
  // The BBS's screen files belong to another account: readable, not writable for the door.
  // With the file-sharing facility the file is opened for reading anyway; without it the
  // default mode is refused and read access alone taken. Under an unprivileged account, as root
  // ignores the mode bits.
  for (bool sharing : {true, false}) {
    SCOPED_TRACE(sharing ? "with sharing" : "without sharing");
    Fixture fx;
    if (!sharing) {
      fx.dos.Fail(DosOp::SharingInstalled, 0);
      fx.shared.InitSharing();
    }
    fx.dir.Write("NOUSER.ASC", "Niemand da.");
    ASSERT_TRUE(qbt::ReadOnlyForUnprivileged(fx.dir.File("NOUSER.ASC")));
    ASSERT_EQ(::chmod(fx.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(fx.cwdDir.path().c_str(), 0755), 0);
    const std::string failed = qbt::AsUnprivileged([&]() -> std::string {
      if (fx.files.ShowScreenFile(0, fx.Dir() + "NOUSER.ASC")) return "the display failed";
      return fx.fossil.Sent() == "Niemand da." ? "" : "sent: " + fx.fossil.Sent();
    });
    EXPECT_EQ(failed, "");
  }
}

TEST(ScreenFileChoice, AvatarCallerWithOnlyTheAscFileGetsItsBytesUnchanged) {
  Fixture fx;
  fx.terminal.SetMode(M::Avatar);
  std::string body =
      "aaaaaa\x16\x01\x1e"
      "b";  // no compression, no AVATAR codes
  fx.dir.Write("NOUSER.ASC", body);
  EXPECT_FALSE(fx.files.ShowScreenFile(0, fx.Dir() + "NOUSER.ASC"));
  EXPECT_EQ(Dump(fx.fossil.Sent()), Dump(body));
  EXPECT_EQ(fx.screen.RowText(0).substr(0, 10), body);
  EXPECT_EQ(fx.screen.Attr(8, 0), 0x07);
}

TEST(ScreenFileChoice, TheExtensionOfThePathIsReplaced) {
  for (const char* name : {"NOTASK.ASC", "NOTASK", "NOTASK.XYZ", "notask.asc"}) {
    Fixture fx;
    fx.terminal.SetMode(M::Ansi);
    fx.dir.Write("NOTASK.ANS", "ansi");
    EXPECT_FALSE(fx.files.ShowScreenFile(0, fx.Dir() + name)) << name;
    EXPECT_EQ(fx.fossil.Sent(), "ansi") << name;
  }
}

TEST(ScreenFileChoice, AFileOnlyInTheCurrentDirectoryPassesTheTestButIsNotLoaded) {
  Fixture fx;
  fx.terminal.SetMode(M::Avatar);
  fx.cwdDir.Write("NOUSER.AVT", "cwd avt");
  fx.dir.Write("NOUSER.ASC", "dir asc");
  EXPECT_TRUE(fx.files.ShowScreenFile(0, fx.Dir() + "NOUSER.ASC"));
  EXPECT_EQ(fx.fossil.Sent(), "");
  EXPECT_EQ(fx.screen.RowText(0), std::string(80, ' '));
  // Present in both: the path's directory is loaded.
  fx.dir.Write("NOUSER.AVT", "dir avt");
  EXPECT_FALSE(fx.files.ShowScreenFile(0, fx.Dir() + "NOUSER.ASC"));
  EXPECT_EQ(fx.fossil.Sent(), "dir avt");
}

TEST(ScreenFileChoice, PathIsCutTo79Characters) {
  Fixture fx;
  fx.dir.Write("N.ASC", "short");
  std::string path = fx.Dir() + "N.ASC";
  ASSERT_LT(path.size(), 79u);
  // Padding with "./" keeps the directory; anything past character 79 is dropped.
  std::string dots;
  while (fx.dir.path().size() + 1 + dots.size() + 5 < 79) dots += "./";
  std::string full = fx.dir.path() + "/" + dots.substr(0, 79 - fx.dir.path().size() - 6) + "N.ASC";
  ASSERT_EQ(full.size(), 79u);
  EXPECT_FALSE(fx.files.ShowScreenFile(0, full + "IGNORED"));
  EXPECT_EQ(fx.fossil.Sent(), "short");
}

TEST(ScreenFileChoice, PortMinusOneDrawsButSendsNothing) {
  Fixture fx;
  fx.terminal.SetMode(M::Ansi);
  fx.dir.Write("NOUSER.ANS", E + "[1;33mHi");
  EXPECT_FALSE(fx.files.ShowScreenFile(-1, fx.Dir() + "NOUSER.ASC"));
  EXPECT_EQ(fx.fossil.Calls(), 0u);
  EXPECT_EQ(fx.screen.RowText(0).substr(0, 2), "Hi");
  EXPECT_EQ(fx.screen.Attr(0, 0), 0x0E);
}

// ---- Loading ----

TEST(ScreenFileLoad, SizeLimitIs64000Bytes) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{64000}, size_t{64001}, size_t{100000}}) {
    Fixture fx;
    fx.dir.Write("BIG.ASC", std::string(size, 'x'));
    bool failed = fx.files.DisplayFile(-1, fx.Dir() + "BIG.ASC");
    EXPECT_EQ(failed, size > 64000) << size;
    EXPECT_EQ(fx.screen.Char(0, 0), size > 0 && size <= 64000 ? 'x' : ' ') << size;
  }
}

TEST(ScreenFileLoad, ReadAndOpenErrorsShowNothing) {
  {
    Fixture fx;
    fx.dir.Write("A.ASC", "abcdef");
    fx.dos.Short(DosOp::Read, 3).Error(kDosAccessDenied);
    EXPECT_TRUE(fx.files.DisplayFile(0, fx.Dir() + "A.ASC"));
    EXPECT_EQ(fx.fossil.Sent(), "");
    EXPECT_EQ(fx.real.OpenHandles(), 0);
  }
  {
    Fixture fx;
    fx.dir.Write("A.ASC", "abcdef");
    fx.dos.Fail(DosOp::Read, kDosAccessDenied);
    EXPECT_TRUE(fx.files.DisplayFile(0, fx.Dir() + "A.ASC"));
    EXPECT_EQ(fx.real.OpenHandles(), 0);
  }
  {
    Fixture fx;
    fx.dir.Write("A.ASC", "abcdef");
    fx.dos.Fail(DosOp::Open, kDosSharingViolation);
    EXPECT_TRUE(fx.files.DisplayFile(0, fx.Dir() + "A.ASC"));
  }
  {
    Fixture fx;
    EXPECT_TRUE(fx.files.DisplayFile(0, fx.Dir() + "MISSING.ASC"));
  }
}

// Reads that move fewer bytes than asked are no error and no end: the whole file is shown,
// with and without the sharing facility.
TEST(ScreenFileLoad, ShortReadsShowTheWholeFile) {
  for (bool sharing : {true, false}) {
    SCOPED_TRACE(sharing ? "sharing" : "plain");
    Fixture fx;
    fx.dir.Write("A.ASC", "abcdef");
    if (!sharing) {
      fx.dos.Fail(DosOp::SharingInstalled, 0);
      fx.shared.InitSharing();
    }
    fx.dos.Short(DosOp::Read, 2);
    EXPECT_FALSE(fx.files.DisplayFile(0, fx.Dir() + "A.ASC"));
    EXPECT_EQ(fx.fossil.Sent(), "abcdef");
    EXPECT_EQ(fx.real.OpenHandles(), 0);
  }
}

// The open mode shows against another open of the same file: read-only deny-write with the
// sharing facility, the default (compatibility) mode without it.
TEST(ScreenFileLoad, OpenModeFollowsTheSharingFacility) {
  struct Case {
    bool sharing;
    uint8_t otherMode;
    bool failed;
  } cases[] = {
      {true, 0x40, false},   // read deny-none beside read deny-write: fine
      {true, 0x42, true},    // another writer: deny-write refuses
      {false, 0x40, true},   // compatibility mode beside a sharing mode: refused
      {false, 0x02, false},  // compatibility beside compatibility: fine
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.dir.Write("S.ASC", "s");
    if (!c.sharing) {
      fx.dos.Fail(DosOp::SharingInstalled, 0).Times(1);
      fx.shared.InitSharing();
      ASSERT_FALSE(fx.shared.SharingAvailable());
    }
    DosResult other = fx.real.Open(fx.Dir() + "S.ASC", c.otherMode);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(fx.files.DisplayFile(0, fx.Dir() + "S.ASC"), c.failed)
        << c.sharing << " " << int(c.otherMode);
    EXPECT_EQ(fx.real.Close(other.value), 0);
    // The facility is asked again after the display.
    EXPECT_TRUE(fx.shared.SharingAvailable());
    EXPECT_EQ(fx.real.OpenHandles(), 0);
  }
}

// ---- The interpreters ----

struct Local {
  int col = 1, row = 1;  // cursor, 1-based
  uint8_t attr = 0x07;
};

Local Where(const CellScreen& s) {
  return {s.CursorCol() + 1, s.CursorRow() + 1, s.TextAttr()};
}

// The interpreters' parts with a fake line and no files.
struct Rig {
  FakeFossil f;
  Port p{f};
  Terminal term{p};
  CellScreen s;
  RealDos real{"/bin/true"};
  SharedFiles shared{real};
  ScreenFiles sf{p, term, shared, s};
};

// The lengths of the tokens `next` cuts `data` into, up to a zero byte at a token's start;
// no token may reach past the data.
template <typename Next>
void TokenLengths(const std::string& data, Next next, std::vector<size_t>& lengths) {
  for (size_t i = 0; i < data.size() && data[i] != 0;) {
    auto t = next(std::string_view(data).substr(i));
    ASSERT_LE(t.length, data.size() - i);
    lengths.push_back(t.length);
    i += t.length;
  }
}

// After `data` was shown from cursor 10,5: everything up to a zero byte at a token's start
// is sent, each of `tokens` whole; cursor and colour are `after`; row 5 from column 10 reads
// `row5` (empty: not checked).
void ExpectShown(const Rig& rig, const std::string& data, const std::vector<size_t>& tokens,
                 const Local& after, const std::string& row5, const char* name) {
  size_t sentLen = 0;
  for (size_t l : tokens) sentLen += l;
  EXPECT_EQ(Dump(rig.f.Sent()), Dump(data.substr(0, sentLen))) << name;
  Local w = Where(rig.s);
  EXPECT_EQ(w.col, after.col) << name;
  EXPECT_EQ(w.row, after.row) << name;
  EXPECT_EQ(w.attr, after.attr) << name;
  if (!row5.empty()) {
    EXPECT_EQ(Dump(rig.s.RowText(4).substr(9, row5.size())), Dump(row5)) << name;
  }
}

TEST(AvatarInterpreter, Tokens) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<size_t> tokens;  // lengths
    Local after;                 // from cursor 10,5 attribute 07
    std::string row5;            // row 5 from column 10 (empty: not checked)
    bool blink = false;
  } cases[] = {
      {"clear", "\x0c", {1}, {1, 1, 0x07}, ""},
      {"colour", "\x16\x01\x1e", {3}, {10, 5, 0x1E}, ""},
      {"colour keeps 7 bits of background", "\x16\x01\xfe", {3}, {10, 5, 0x7E}, ""},
      {"blink colour", "\x16\x01\x1e\x16\x02", {5}, {10, 5, 0x9E}, "", true},
      {"colour then up", "\x16\x01\x1e\x16\x03", {3, 2}, {10, 4, 0x1E}, ""},
      {"black on black", B({0x16, 0x01, 0x00}) + "X", {3, 1}, {11, 5, 0x00}, "X"},
      {"run",
       "\x19"
       "A\x05",
       {3},
       {15, 5, 0x07},
       "AAAAA"},
      {"run of none", B({0x19, 'A', 0x00}), {3}, {10, 5, 0x07}, " "},
      {"goto", "\x16\x08\x0a\x05", {4}, {5, 10, 0x07}, ""},
      {"goto outside the screen", "\x16\x08\x1a\x05", {4}, {10, 5, 0x07}, ""},
      {"right", "\x16\x06", {2}, {11, 5, 0x07}, ""},
      {"left", "\x16\x05", {2}, {9, 5, 0x07}, ""},
      {"down", "\x16\x04", {2}, {10, 6, 0x07}, ""},
      {"up", "\x16\x03", {2}, {10, 4, 0x07}, ""},
      {"unknown code", "\x16\x0f", {1, 1}, {12, 5, 0x07}, "\x16\x0f"},
      {"blink on", "\x16\x01\x1e\x16\x03\x16\x02", {3, 2, 2}, {10, 4, 0x9E}, "", true},
      {"blink on after a blink colour",
       "\x16\x01\x9e\x16\x02\x16\x02",
       {5, 2},
       {10, 5, 0x9E},
       "",
       true},
      {"colour ends the blink", "\x16\x02\x16\x01\x1e", {2, 3}, {10, 5, 0x1E}, ""},
      {"clear to the end of the line", "\x16\x07", {2}, {10, 5, 0x07}, ""},
      {"plain", "Hi\r\n", {1, 1, 1, 1}, {1, 6, 0x07}, "Hi"},
      {"zero ends the file", B({'A', 0, 'B'}), {1}, {11, 5, 0x07}, "A "},
      {"incomplete colour", "\x16\x01", {1, 1}, {12, 5, 0x07}, "\x16\x01"},
      {"incomplete blink", "\x16\x01\x1e\x16", {3, 1}, {11, 5, 0x1E}, "\x16"},
      {"incomplete run",
       "\x19"
       "A",
       {1, 1},
       {12, 5, 0x07},
       "\x19"
       "A"},
      // BS and LF of a broken goto act as on the console.
      {"incomplete goto", "\x16\x08\x0a", {1, 1, 1}, {10, 6, 0x07}, "\x16"},
      {"lone lead byte", "\x16", {1}, {11, 5, 0x07}, "\x16"},
  };
  for (const Case& c : cases) {
    // The tokens.
    std::vector<size_t> lengths;
    ASSERT_NO_FATAL_FAILURE(TokenLengths(c.data, NextAvatarToken, lengths)) << c.name;
    EXPECT_EQ(lengths, c.tokens) << c.name;
    // Sent and drawn.
    Rig rig;
    rig.s.GotoXY(10, 5);
    rig.sf.ShowAvatar(0, c.data);
    ExpectShown(rig, c.data, c.tokens, c.after, c.row5, c.name);
    EXPECT_EQ(rig.sf.LocalBlink(), c.blink) << c.name;
  }
}

TEST(AvatarInterpreter, CursorStepsStopAtTheScreenEdges) {
  struct Case {
    int col, row;
    char code;
  } cases[] = {{80, 5, 0x06}, {1, 5, 0x05}, {10, 25, 0x04}, {10, 1, 0x03}};
  for (const Case& c : cases) {
    Rig rig;
    rig.s.GotoXY(c.col, c.row);
    rig.sf.ShowAvatar(0, std::string("\x16") + c.code);
    EXPECT_EQ(rig.s.WhereX(), c.col) << int(c.code);
    EXPECT_EQ(rig.s.WhereY(), c.row) << int(c.code);
  }
}

TEST(AvatarInterpreter, ClearUsesTheCurrentColour) {
  Rig rig;
  rig.sf.ShowAvatar(0,
                    "xyz\x16\x01\x1e\x0c"
                    "A");
  EXPECT_EQ(rig.s.Char(0, 0), 'A');
  EXPECT_EQ(rig.s.Attr(0, 0), 0x1E);
  EXPECT_EQ(rig.s.Attr(79, 24), 0x1E);
  EXPECT_EQ(rig.s.Char(1, 0), ' ');
}

TEST(AnsiInterpreter, Tokens) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<size_t> tokens;
    Local after;            // from cursor 10,5 attribute 07
    std::string row5 = "";  // row 5 from column 10 (empty: not checked)
    bool bold = false, blink = false;
    uint8_t localFg = 0;
  } cases[] = {
      {"clear", E + "[2J", {4}, {1, 1, 0x07}},
      {"bold yellow then reset",
       E + "[1;33m" + E + "[0m",
       {7, 4},
       {10, 5, 0x07},
       "",
       false,
       false,
       7},
      {"bold yellow", E + "[1;33m", {7}, {10, 5, 0x0E}, "", true, false, 6},
      {"yellow then bold", E + "[33;1m", {7}, {10, 5, 0x0E}, "", true, false, 6},
      {"blinking red", E + "[5;31m", {7}, {10, 5, 0x84}, "", false, true, 0x84},
      {"red, then blink comes too late", E + "[31;5m", {7}, {10, 5, 0x04}, "", false, true, 4},
      {"light red", E + "[1;31m", {7}, {10, 5, 0x0C}, "", true, false, 4},
      {"bold alone brightens the last foreground", E + "[1m", {4}, {10, 5, 0x08}, "", true},
      {"background keeps the foreground",
       E + "[0;34;47m",
       {10},
       {10, 5, 0x71},
       "",
       false,
       false,
       1},
      {"unknown parameters are ignored",
       E + "[7;38;;2;33m",
       {13},
       {10, 5, 0x06},
       "",
       false,
       false,
       6},
      {"cursor position", E + "[10;5H", {7}, {5, 10, 0x07}},
      {"cursor position f", E + "[10;5f", {7}, {5, 10, 0x07}},
      {"cursor position outside", E + "[30;5H", {7}, {10, 5, 0x07}},
      // Omitted numbers, empty ones and 0 are 1.
      {"cursor position without parameters", E + "[H", {3}, {1, 1, 0x07}},
      {"cursor position with one parameter", E + "[5H", {4}, {1, 5, 0x07}},
      {"cursor position without a row", E + "[;7H", {5}, {7, 1, 0x07}},
      {"cursor position without a column", E + "[12;H", {6}, {1, 12, 0x07}},
      {"cursor position 0;0", E + "[0;0f", {6}, {1, 1, 0x07}},
      {"cursor position that does not convert", E + "[1;?H", {6}, {10, 5, 0x07}},
      // A letter is a final byte: this sequence ends at "x" and has no effect.
      {"unknown final byte", E + "[1;xH", {5, 1}, {11, 5, 0x07}, "H"},
      {"up 3", E + "[3A", {4}, {10, 2, 0x07}},
      {"up beyond row 1", E + "[10A", {5}, {10, 1, 0x07}},
      {"up without count", E + "[A", {3}, {10, 4, 0x07}},
      {"down 2", E + "[2B", {4}, {10, 7, 0x07}},
      {"right 5", E + "[5C", {4}, {15, 5, 0x07}},
      {"right beyond column 80", E + "[99C", {5}, {80, 5, 0x07}},
      {"left 20", E + "[20D", {5}, {1, 5, 0x07}},
      {"count 0 moves nothing", E + "[0A", {4}, {10, 5, 0x07}},
      {"count that does not convert is 1", E + "[1;2A", {6}, {10, 4, 0x07}},
      {"data ends inside a sequence", E + "[12;3", {1, 1, 1, 1, 1, 1}, {16, 5, 0x07}, "\x1b[12;3"},
      {"data ends after ESC [", E + "[", {1, 1}, {12, 5, 0x07}, "\x1b["},
      {"lone ESC", E, {1}, {11, 5, 0x07}, "\x1b"},
      {"ESC [ m resets", E + "[1;33m" + E + "[m", {7, 3}, {10, 5, 0x07}, "", false, false, 7},
      {"an empty parameter is 0",
       E + "[1;33m" + E + "[1;m",
       {7, 5},
       {10, 5, 0x07},
       "",
       false,
       false,
       7},
      {"an empty parameter before others",
       E + "[1;33m" + E + "[;31m",
       {7, 6},
       {10, 5, 0x04},
       "",
       false,
       false,
       4},
      {"ESC x", E + "x", {1, 1}, {12, 5, 0x07}, "\x1bx"},
      {"a sequence runs to its final byte", E + "[?25lHi", {6, 1, 1}, {12, 5, 0x07}, "Hi"},
      {"save cursor has no local effect", E + "[s", {3}, {10, 5, 0x07}},
      {"erase to the end of the line", E + "[K", {3}, {10, 5, 0x07}},
      {"erase to the end of the line, 0", E + "[0K", {4}, {10, 5, 0x07}},
      {"erase the start of the line", E + "[1K", {4}, {10, 5, 0x07}},
      {"erase the line", E + "[2K", {4}, {10, 5, 0x07}},
      {"erase below has no local effect", E + "[J", {3}, {10, 5, 0x07}},
      {"ESC abandons a sequence",
       E + "[1" + E + "[31m",
       {3, 5},
       {10, 5, 0x04},
       "",
       false,
       false,
       4},
      {"a character abandons a sequence", E + "[1\x81", {3, 1}, {11, 5, 0x07}, "\x81"},
      {"ESC [ 2 J needs all four bytes", E + "[2", {1, 1, 1}, {13, 5, 0x07}, "\x1b[2"},
      {"zero ends the file", B({'A', 0, 'B'}), {1}, {11, 5, 0x07}, "A "},
      // Control bytes inside a sequence are skipped: the parameter is "1".
      {"zero inside a sequence is skipped",
       B({0x1b, '[', '1', 0, 'm', 'x'}),
       {5, 1},
       {11, 5, 0x08},
       "x",
       true},
      {"CR inside a sequence is skipped", E + "[1\r;31m", {8}, {10, 5, 0x0C}, "", true, false, 4},
  };
  for (const Case& c : cases) {
    std::vector<size_t> lengths;
    ASSERT_NO_FATAL_FAILURE(TokenLengths(c.data, NextAnsiToken, lengths)) << c.name;
    EXPECT_EQ(lengths, c.tokens) << c.name;
    Rig rig;
    rig.s.GotoXY(10, 5);
    rig.sf.ShowAnsi(0, c.data);
    ExpectShown(rig, c.data, c.tokens, c.after, c.row5, c.name);
    EXPECT_EQ(rig.sf.LocalBold(), c.bold) << c.name;
    EXPECT_EQ(rig.sf.LocalBlink(), c.blink) << c.name;
    EXPECT_EQ(rig.sf.LocalForeground(), c.localFg) << c.name;
  }
}

// Every byte inside a control sequence: a final byte ends it, a parameter or intermediate
// byte or a control byte continues it, an ESC or a character of 80h-FFh abandons it.
TEST(AnsiInterpreter, EveryByteInsideASequence) {
  for (int b = 0; b < 256; ++b) {
    const std::string data = E + "[1" + static_cast<char>(b) + "m";
    const AnsiToken t = NextAnsiToken(data);
    size_t want;
    AnsiToken::Kind kind = AnsiToken::Colour;
    if (b >= 0x40 && b <= 0x7E) {
      want = 4;
      kind = t.kind;  // by the final byte
    } else if (b == 0x1B || b >= 0x80) {
      want = 3;
      kind = AnsiToken::Other;
    } else {
      want = 5;
    }
    EXPECT_EQ(t.length, want) << Dump(data);
    EXPECT_EQ(t.kind, kind) << Dump(data);
    // Cut before the "m": the data ends inside the sequence unless it ended already.
    const AnsiToken cut = NextAnsiToken(std::string_view(data).substr(0, 4));
    EXPECT_LE(cut.length, 4u) << Dump(data);
    if (want == 5) {
      EXPECT_EQ(cut.kind, AnsiToken::Plain) << Dump(data);
    }
  }
}

// Erasing in the line, from cursor 10,5 on a row full of "x": blanks in the current colour
// (light red on blue), the cursor stays.
TEST(Interpreters, EraseInTheLine) {
  struct Case {
    const char* name;
    bool avatar;
    std::string code;
    int first, last;  // erased columns, 1-based
  } cases[] = {
      {"ESC [K", false, E + "[K", 10, 80},  {"ESC [0K", false, E + "[0K", 10, 80},
      {"ESC [1K", false, E + "[1K", 1, 10}, {"ESC [2K", false, E + "[2K", 1, 80},
      {"^V ^G", true, "\x16\x07", 10, 80},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.s.GotoXY(1, 5);
    rig.s.Write(std::string(80, 'x'));
    rig.s.SetTextAttr(0x1C);
    rig.s.GotoXY(10, 5);
    if (c.avatar)
      rig.sf.ShowAvatar(0, c.code);
    else
      rig.sf.ShowAnsi(0, c.code);
    EXPECT_EQ(rig.f.Sent(), c.code) << c.name;
    std::string want(80, 'x');
    for (int col = c.first; col <= c.last; ++col) want[static_cast<size_t>(col - 1)] = ' ';
    EXPECT_EQ(rig.s.RowText(4), want) << c.name;
    for (int col = 1; col <= 80; ++col) {
      bool erased = col >= c.first && col <= c.last;
      EXPECT_EQ(rig.s.Attr(col - 1, 4), erased ? 0x1C : 0x07) << c.name << " column " << col;
    }
    EXPECT_EQ(rig.s.WhereX(), 10) << c.name;
    EXPECT_EQ(rig.s.WhereY(), 5) << c.name;
    EXPECT_EQ(rig.s.RowText(3), std::string(80, ' ')) << c.name;
    EXPECT_EQ(rig.s.RowText(5), std::string(80, ' ')) << c.name;
  }
}

TEST(AnsiInterpreter, ALongSequenceIsSentWholeAndReadFromItsFirst255) {
  std::string params;
  while (params.size() < 300) params += "1;";
  std::string seq = E + "[" + params + "31m";
  Rig rig;
  AnsiToken t = NextAnsiToken(seq + "z");
  EXPECT_EQ(t.kind, AnsiToken::Colour);
  EXPECT_EQ(t.length, seq.size());
  EXPECT_EQ(t.params.size(), 253u);
  rig.sf.ShowAnsi(0, seq + "z");
  EXPECT_EQ(rig.f.Sent(), seq + "z");
  // Only the "1"s within the first 255 characters count; the 31 lies beyond.
  EXPECT_TRUE(rig.sf.LocalBold());
  EXPECT_EQ(rig.s.Attr(0, 0), 0x08);
  EXPECT_EQ(rig.s.Char(0, 0), 'z');
}

TEST(AnsiInterpreter, LocalForegroundCarriesOverBoldAndBlinkDoNot) {
  Fixture fx;
  fx.terminal.SetMode(M::Ansi);
  fx.dir.Write("ONE.ANS", E + "[1;5;32m");
  fx.dir.Write("TWO.ANS", E + "[1m");
  fx.dir.Write("THREE.ANS", E + "[31m");
  EXPECT_FALSE(fx.files.DisplayFile(0, fx.Dir() + "ONE.ANS"));
  EXPECT_EQ(fx.files.LocalForeground(), 0x82);
  EXPECT_EQ(fx.screen.TextAttr(), 0x8A);
  EXPECT_FALSE(fx.files.DisplayFile(0, fx.Dir() + "TWO.ANS"));
  EXPECT_EQ(fx.screen.TextAttr(), 0x8A) << "bold on the foreground of the file before";
  EXPECT_FALSE(fx.files.DisplayFile(0, fx.Dir() + "THREE.ANS"));
  EXPECT_FALSE(fx.files.LocalBold());
  EXPECT_FALSE(fx.files.LocalBlink());
  EXPECT_EQ(fx.files.LocalForeground(), 4);
  EXPECT_EQ(fx.screen.TextAttr(), 0x04);
}

TEST(AsciiInterpreter, EveryByteIsAPlainCharacterSentOnItsOwn) {
  Fixture fx;
  std::string body = B({'A', 0, 'B', 0x1b, '[', '2', 'J', 0x0c, 0x16, 0x01, 0x1e});
  fx.dir.Write("Z.ASC", body);
  EXPECT_FALSE(fx.files.DisplayFile(0, fx.Dir() + "Z.ASC"));
  EXPECT_EQ(Dump(fx.fossil.Sent()), Dump(body));
  // One status poll per byte: each byte went out in its own SendText.
  EXPECT_EQ(fx.fossil.StatusCalls(), body.size());
  EXPECT_EQ(Dump(fx.screen.RowText(0).substr(0, body.size())), Dump(body));
  EXPECT_EQ(fx.screen.TextAttr(), 0x07);
}

// Every token cut short at every position: no token reaches past the data, every byte is
// sent exactly once, and an incomplete token's bytes are drawn as characters.
TEST(Interpreters, TokensCutShortAtEveryPosition) {
  std::vector<std::string> avatar = {"\x16\x02",
                                     "\x16\x07",
                                     "\x16\x01\x1e\x16\x02",
                                     "\x16\x01\x1e",
                                     "\x19"
                                     "A\x05",
                                     "\x16\x08\x0a\x05",
                                     "\x16\x06",
                                     "\x0c"};
  std::vector<std::string> ansi = {E + "[2J", E + "[1;33m", E + "[10;5H", E + "[12A", E + "[C",
                                   E + "[H",  E + "[;7H",   E + "[K",     E + "[1;m", E + "[3~"};
  for (int kind = 0; kind < 2; ++kind) {
    for (const std::string& tok : kind == 0 ? avatar : ansi) {
      for (size_t k = 1; k <= tok.size(); ++k) {
        std::string data = tok.substr(0, k);
        size_t total = 0;
        while (total < data.size()) {
          std::string_view rest = std::string_view(data).substr(total);
          size_t len = kind == 0 ? NextAvatarToken(rest).length : NextAnsiToken(rest).length;
          ASSERT_GE(len, 1u);
          ASSERT_LE(len, rest.size()) << Dump(data);
          total += len;
        }
        Rig rig;
        if (kind == 0)
          rig.sf.ShowAvatar(0, data);
        else
          rig.sf.ShowAnsi(0, data);
        EXPECT_EQ(Dump(rig.f.Sent()), Dump(data));
        bool complete =
            k == tok.size() || (kind == 0 && tok.size() == 5 && k >= 3);  // 16 01 a is a token too
        bool consoleControl = data.find_first_of("\a\b\n\r") != std::string::npos;
        if (!complete && !consoleControl) {
          // Nothing but plain characters: the bytes stand in row 1 as they came.
          std::string row = rig.s.RowText(0).substr(0, data.size());
          EXPECT_EQ(Dump(row), Dump(data)) << Dump(data);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qb
