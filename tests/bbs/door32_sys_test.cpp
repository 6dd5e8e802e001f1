#include "door/bbs/door32_sys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "bbs_env.h"
#include "platform/fake/faulty_dos.h"

namespace {

using qb::Door32Comm;
using qb::TerminalMode;
using qbt::BbsEnv;

// A DOOR32.SYS text from its eleven lines, each ended by `eol`.
std::string Door32(std::initializer_list<const char*> lines, const char* eol = "\r\n") {
  std::string s;
  for (const char* l : lines) s += std::string(l) + eol;
  return s;
}

std::string Sample(const char* comm, const char* handle, const char* emulation, const char* node,
                   const char* eol = "\r\n") {
  return Door32({comm, handle, "38400", "Mystic 1.12", "17", "Otto Normal", "Otto", "20", "45",
                 emulation, node},
                eol);
}

std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

const char* ModeName(std::optional<TerminalMode> m) {
  if (!m) return "none";
  switch (*m) {
    case TerminalMode::Plain:
      return "plain";
    case TerminalMode::Ansi:
      return "ANSI";
    case TerminalMode::Avatar:
      return "AVATAR";
  }
  return "?";
}

struct Case {
  const char* what;
  std::string file;
  bool valid;
  int problem;  // line at fault
  Door32Comm comm;
  int32_t handle;
  int16_t node;
  std::optional<TerminalMode> emulation;
  std::optional<int32_t> minutes;
};

TEST(Door32Sys, ParsesTheLinesTheDoorUses) {
  const auto A = TerminalMode::Ansi;
  const Case cases[] = {
      {"telnet socket", Sample("2", "5", "1", "3"), true, 0, Door32Comm::Telnet, 5, 3, A, 45},
      {"serial handle", Sample("1", "0", "1", "7"), true, 0, Door32Comm::Serial, 0, 7, A, 45},
      {"local", Sample("0", "0", "1", "1"), true, 0, Door32Comm::Local, -1, 1, A, 45},
      {"local, handle no number", Sample("0", "x", "1", "1"), true, 0, Door32Comm::Local, -1, 1, A,
       45},
      {"LF alone", Sample("2", "5", "1", "3", "\n"), true, 0, Door32Comm::Telnet, 5, 3, A, 45},
      {"CR alone", Sample("2", "5", "1", "3", "\r"), true, 0, Door32Comm::Telnet, 5, 3, A, 45},
      {"no line end at the end",
       Sample("2", "5", "1", "3").substr(0, Sample("2", "5", "1", "3").size() - 2), true, 0,
       Door32Comm::Telnet, 5, 3, A, 45},
      {"ends at 1Ah, more behind it", Sample("2", "5", "1", "3") + "\x1a" + "garbage\r\n", true, 0,
       Door32Comm::Telnet, 5, 3, A, 45},
      {"1Ah before line 11", Sample("2", "5", "1", "").substr(0, 40) + "\x1a" + "3\r\n", false, 11,
       Door32Comm::Telnet, 5, -1, std::nullopt, std::nullopt},
      {"blanks around numbers", Sample(" 2 ", "\t5", "1 ", " 3"), true, 0, Door32Comm::Telnet, 5, 3,
       A, 45},
      // Emulations.
      {"emulation 0 plain", Sample("2", "5", "0", "3"), true, 0, Door32Comm::Telnet, 5, 3,
       TerminalMode::Plain, 45},
      {"emulation 2 AVATAR", Sample("2", "5", "2", "3"), true, 0, Door32Comm::Telnet, 5, 3,
       TerminalMode::Avatar, 45},
      {"emulation 3 (RIP) ANSI", Sample("2", "5", "3", "3"), true, 0, Door32Comm::Telnet, 5, 3, A,
       45},
      {"emulation 4 (MaxGraphics) ANSI", Sample("2", "5", "4", "3"), true, 0, Door32Comm::Telnet, 5,
       3, A, 45},
      {"emulation 5 unknown", Sample("2", "5", "5", "3"), true, 0, Door32Comm::Telnet, 5, 3,
       std::nullopt, 45},
      {"emulation no number", Sample("2", "5", "X", "3"), true, 0, Door32Comm::Telnet, 5, 3,
       std::nullopt, 45},
      // Nodes.
      {"node 1", Sample("2", "5", "1", "1"), true, 0, Door32Comm::Telnet, 5, 1, A, 45},
      {"node 255", Sample("2", "5", "1", "255"), true, 0, Door32Comm::Telnet, 5, 255, A, 45},
      {"node 0", Sample("2", "5", "1", "0"), false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"node 256", Sample("2", "5", "1", "256"), false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"node -3", Sample("2", "5", "1", "-3"), false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"node X", Sample("2", "5", "1", "X"), false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"node 3X", Sample("2", "5", "1", "3X"), false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"node empty", Sample("2", "5", "1", ""), false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"node 99999999999", Sample("2", "5", "1", "99999999999"), false, 11, Door32Comm::Telnet, 5,
       -1, A, 45},
      {"local, node 0", Sample("0", "0", "1", "0"), false, 11, Door32Comm::Local, -1, -1, A, 45},
      // Comm types and handles.
      {"comm type 3", Sample("3", "5", "1", "3"), false, 1, Door32Comm::Local, -1, 3, A, 45},
      {"comm type -1", Sample("-1", "5", "1", "3"), false, 1, Door32Comm::Local, -1, 3, A, 45},
      {"comm type X", Sample("X", "5", "1", "3"), false, 1, Door32Comm::Local, -1, 3, A, 45},
      {"handle -1", Sample("2", "-1", "1", "3"), false, 2, Door32Comm::Telnet, -1, 3, A, 45},
      {"handle no number", Sample("1", "COM1", "1", "3"), false, 2, Door32Comm::Serial, -1, 3, A,
       45},
      {"handle empty", Sample("2", "", "1", "3"), false, 2, Door32Comm::Telnet, -1, 3, A, 45},
      // Short files: missing lines read as empty.
      {"empty file", "", false, 1, Door32Comm::Local, -1, -1, std::nullopt, std::nullopt},
      {"two lines", "2\r\n5\r\n", false, 11, Door32Comm::Telnet, 5, -1, std::nullopt, std::nullopt},
      {"ten lines", Sample("2", "5", "1", "3").substr(0, Sample("2", "5", "1", "3").rfind("3\r\n")),
       false, 11, Door32Comm::Telnet, 5, -1, A, 45},
      {"minutes no number", Door32({"2", "5", "", "", "", "A", "B", "", "lots", "1", "9"}), true, 0,
       Door32Comm::Telnet, 5, 9, A, std::nullopt},
  };
  for (const Case& c : cases) {
    const qb::Door32SysParse p = qb::ParseDoor32Sys(Span(c.file));
    const std::string what = std::string(c.what) + ": " + qbt::Dump(c.file);
    EXPECT_EQ(p.valid, c.valid) << what;
    EXPECT_EQ(p.problem, c.problem) << what;
    EXPECT_EQ(static_cast<int>(p.values.comm), static_cast<int>(c.comm)) << what;
    EXPECT_EQ(p.values.handle, c.handle) << what;
    EXPECT_EQ(p.values.node, c.node) << what;
    EXPECT_STREQ(ModeName(p.values.emulation), ModeName(c.emulation)) << what;
    EXPECT_EQ(p.values.minutesLeft, c.minutes) << what;
  }
}

TEST(Door32Sys, NamesAreLines6And7CutTo255) {
  const std::string longName(300, 'n');
  const std::string file =
      Door32({"2", "5", "0", "BBS", "1", longName.c_str(), "Al\x84s", "20", "45", "1", "3"});
  const qb::Door32SysParse p = qb::ParseDoor32Sys(Span(file));
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.values.realName, std::string(255, 'n'));
  EXPECT_EQ(p.values.alias, "Al\x84s");  // CP437 bytes kept
}

TEST(Door32Sys, EveryByteSplitReadsTheSame) {
  // The reader reads in pieces; reads that move fewer bytes than asked change nothing.
  struct ReadCase {
    std::string file;
    bool failed;
    int16_t node;
  } cases[] = {
      {Sample("2", "5", "1", "3"), false, 3},
      {Sample("2", "5", "1", "3", "\n") + "\x1a" + "more", false, 3},
      {Sample("2", "5", "1", "256"), true, -1},
      {"2\r\n5\r\n", true, -1},
      {"", true, -1},
  };
  for (uint32_t most : {0u, 1u, 7u}) {
    for (const ReadCase& c : cases) {
      BbsEnv env;
      env.dir.Write("DOOR32.SYS", c.file);
      qb::FaultyDos faulty(env.dos);
      if (most > 0) faulty.Short(qb::DosOp::Read, most);
      qb::SharedFiles shared(faulty);
      qb::RaFiles ra(faulty, shared);
      qb::Door32Sys out;
      out.node = 99;
      const bool failed = qb::ReadDoor32Sys(ra, env.Path("DOOR32.SYS"), out);
      const std::string what = qbt::Dump(c.file) + ", reads of at most " + std::to_string(most);
      EXPECT_EQ(failed, c.failed) << what;
      EXPECT_EQ(ra.RaFileStatus(), c.failed ? 1024 : 0) << what;
      EXPECT_EQ(out.node, c.node) << what;
      EXPECT_EQ(env.dos.OpenHandles(), 0) << what;
    }
  }
}

TEST(Door32Sys, MissingOrUnreadableFileFails) {
  BbsEnv env;
  qb::Door32Sys out;
  EXPECT_TRUE(qb::ReadDoor32Sys(env.ra, env.Path("DOOR32.SYS"), out));
  EXPECT_EQ(env.ra.RaFileStatus(), 1024);

  env.dir.Write("DOOR32.SYS", Sample("2", "5", "1", "3"));
  qb::FaultyDos faulty(env.dos);
  faulty.Fail(qb::DosOp::Read, qb::kDosGeneralFailure);
  qb::SharedFiles shared(faulty);
  qb::RaFiles ra(faulty, shared);
  EXPECT_TRUE(qb::ReadDoor32Sys(ra, env.Path("DOOR32.SYS"), out));
  EXPECT_EQ(ra.RaFileStatus(), 1024);
  EXPECT_EQ(out.node, -1);
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

TEST(DropFile, FoundByTheRulesOfTheStartAndTheCommandLine) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // in the start directory "s" and the directory "d"
    const char* named;               // "" none; "D" the directory d; other: relative to the root
    qb::DropFileKind kind;
    const char* path;  // expected, relative to the root
  };
  using K = qb::DropFileKind;
  const Case cases[] = {
      {"start: DOOR.SYS", {"s/DOOR.SYS", "s/DOOR32.SYS"}, "", K::DoorSys, "s/DOOR.SYS"},
      {"start: only DOOR32.SYS", {"s/DOOR32.SYS"}, "", K::Door32Sys, "s/DOOR32.SYS"},
      {"start: only door32.sys in lower case", {"s/door32.sys"}, "", K::Door32Sys, "s/DOOR32.SYS"},
      {"start: neither", {}, "", K::DoorSys, "s/DOOR.SYS"},
      {"start: DOOR.SYS a directory",
       {"s/DOOR.SYS/", "s/DOOR32.SYS"},
       "",
       K::Door32Sys,
       "s/DOOR32.SYS"},
      {"directory: both",
       {"d/DOOR.SYS", "d/DOOR32.SYS", "s/DOOR.SYS"},
       "D",
       K::Door32Sys,
       "d/DOOR32.SYS"},
      {"directory: only DOOR.SYS", {"d/Door.Sys", "s/DOOR32.SYS"}, "D", K::DoorSys, "d/DOOR.SYS"},
      {"directory: neither", {"s/DOOR.SYS"}, "D", K::Door32Sys, "d/DOOR32.SYS"},
      {"directory with a slash at its end", {"d/DOOR32.SYS"}, "d/", K::Door32Sys, "d/DOOR32.SYS"},
      {"file named door32.sys", {"d/door32.sys"}, "d/door32.sys", K::Door32Sys, "d/door32.sys"},
      {"file of another name", {"d/drop.txt"}, "d/drop.txt", K::DoorSys, "d/drop.txt"},
      {"file named DOOR.SYS",
       {"d/DOOR.SYS", "d/DOOR32.SYS"},
       "d/DOOR.SYS",
       K::DoorSys,
       "d/DOOR.SYS"},
      {"missing file named DOOR32.SYS", {}, "x/DOOR32.SYS", K::Door32Sys, "x/DOOR32.SYS"},
  };
  for (const Case& c : cases) {
    BbsEnv env;
    const std::string root = env.dir.path() + "/";
    std::filesystem::create_directory(root + "s");
    std::filesystem::create_directory(root + "d");
    for (const char* f : c.files) {
      const std::string p = root + f;
      if (p.back() == '/')
        std::filesystem::create_directory(p);
      else
        env.dir.Write(f, "x");
    }
    std::string named = c.named;
    if (named == "D")
      named = root + "d";
    else if (!named.empty())
      named = root + named;
    const qb::DropFile got = qb::FindDropFile(env.dos, root + "s\\", named);
    std::string expected = c.path;
    // The door forms "<dir>\NAME" for a name it looks for; a named file keeps its text.
    if (named.empty() || c.named == std::string("D") || c.named == std::string("d/")) {
      const size_t slash = expected.find('/');
      expected = root + expected.substr(0, slash) + (c.named == std::string("d/") ? "/" : "\\") +
                 expected.substr(slash + 1);
    } else {
      expected = root + expected;
    }
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.kind)) << c.what;
    EXPECT_EQ(got.path, expected) << c.what;
  }
}

}  // namespace
