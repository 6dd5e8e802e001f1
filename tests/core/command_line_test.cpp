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

}  // namespace
}  // namespace qb
