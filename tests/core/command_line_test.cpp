#include "door/core/command_line.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

struct Case {
  std::vector<std::string> params;
  bool local;
  int line;
};

std::string Show(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& p : v) s += "[" + p + "]";
  return s;
}

TEST(CommandLine, Table) {
  const Case cases[] = {
      {{}, false, -1},
      {{"/L"}, true, -1},
      {{"/l"}, true, -1},
      {{"/LOCAL"}, true, -1},
      {{"/local"}, true, -1},
      {{"/NODE:L"}, true, -1},
      {{"/node:l"}, true, -1},
      {{"/NODE:7"}, false, 7},
      {{"/node:0"}, false, 0},
      {{"/NODE:255"}, false, 255},
      {{"/NODE:256"}, false, -1},
      {{"/NODE:-3"}, false, -1},
      {{"/NODE:X"}, false, -1},
      {{"/NODE:"}, false, -1},
      {{"/NODE:5", "/NODE:X"}, false, -1},
      {{"/NODE:X", "/NODE:5"}, false, 5},
      {{"/NODE:5", "/NODE:9"}, false, 9},
      {{"/NODE:5", "/NODE:300"}, false, -1},
      {{"/NODE:4", "/L"}, true, 4},
      {{"LOCAL", "-L", "/X", "NODE:3"}, false, -1},
      {{"/NODE:99999999999"}, false, -1},
      {{"/NODE:LX"}, false, -1},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(c.params);
    EXPECT_EQ(cl.LocalRequested, c.local) << Show(c.params);
    EXPECT_EQ(cl.LineNumber, c.line) << Show(c.params);
  }
}

TEST(CommandLine, DropFileAndHelp) {
  struct DropCase {
    std::vector<std::string> params;
    const char* dropFile;
    bool local;
    int line;
    bool help;
  };
  const DropCase cases[] = {
      {{"/D:/srv/bbs/node1/door32.sys"}, "/srv/bbs/node1/door32.sys", false, -1, false},
      {{"/d:Node1\\Door32.Sys"}, "Node1\\Door32.Sys", false, -1, false},  // case kept
      {{"-D", "/srv/bbs/node1"}, "/srv/bbs/node1", false, -1, false},
      {{"-d", "C:\\BBS\\NODE1\\"}, "C:\\BBS\\NODE1\\", false, -1, false},
      // The path after -D is taken whatever it looks like.
      {{"-D", "/Lines/door32.sys"}, "/Lines/door32.sys", false, -1, false},
      {{"-D", "/NODE:5"}, "/NODE:5", false, -1, false},
      {{"-D", "-h"}, "-h", false, -1, false},
      // A later one replaces an earlier; nothing behind /D: or -D names none.
      {{"/D:a", "-D", "b"}, "b", false, -1, false},
      {{"-D", "b", "/D:a"}, "a", false, -1, false},
      {{"/D:"}, "", false, -1, false},
      {{"/D:a", "/D:"}, "a", false, -1, false},
      {{"-D"}, "", false, -1, false},
      {{"/NODE:4", "-D"}, "", false, 4, false},
      {{"-D", ""}, "", false, -1, false},
      {{"/D", "-Dx", "D:x", "/DROP:x"}, "", false, -1, false},
      // The other parameters keep their meaning beside it.
      {{"/D:x", "/L"}, "x", true, -1, false},
      {{"/NODE:3", "-D", "x"}, "x", false, 3, false},
      // Help.
      {{"--help"}, "", false, -1, true},
      {{"--HELP"}, "", false, -1, true},
      {{"-h"}, "", false, -1, true},
      {{"-H"}, "", false, -1, true},
      {{"/?"}, "", false, -1, true},
      {{"/L", "/?"}, "", true, -1, true},
      {{"-help", "--h", "/h", "?"}, "", false, -1, false},
  };
  for (const DropCase& c : cases) {
    CommandLine cl = ParseCommandLine(c.params);
    EXPECT_EQ(cl.DropFile, c.dropFile) << Show(c.params);
    EXPECT_EQ(cl.LocalRequested, c.local) << Show(c.params);
    EXPECT_EQ(cl.LineNumber, c.line) << Show(c.params);
    EXPECT_EQ(cl.Help, c.help) << Show(c.params);
  }
}

}  // namespace
}  // namespace qb
