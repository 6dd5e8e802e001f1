#include "door/bbs/door_sys.h"

#include <gtest/gtest.h>

#include "bbs_env.h"
#include "platform/fake/faulty_dos.h"

namespace {

using qbt::BbsEnv;

TEST(DoorSys, PortNumberOfTheEightPortTexts) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(qb::PortNumberOf("COM" + std::to_string(i + 1) + ":"), i);
  for (const char* s : {"COM0:", "COM9:", "com1:", "COM1", "COM1: ", " COM1:", "COM10:", ""})
    EXPECT_EQ(qb::PortNumberOf(s), -1) << '"' << s << '"';
}

TEST(DoorSys, Lines1And4) {
  struct Case {
    const char* file;
    int16_t port;  // before: 5
    const char* name;
    int16_t line;
    bool failed;
  } cases[] = {
      {"COM2:\r\n38400\r\n8\r\n3\r\nmore\r\n", 1, "COM2:", 3, false},
      {"COM8:\r\n\r\n\r\n255\r\n", 7, "COM8:", 255, false},
      {"COM1:\n19200\n8\n12\n", 0, "COM1:", 12, false},    // LF alone
      {"COM3:\r\n1\r\n2\r\n4", 2, "COM3:", 4, false},      // no line end at the end
      {"com2:\r\n1\r\n2\r\n3\r\n", 5, "com2:", 3, false},  // keeps the earlier port
      {"COM2\r\n1\r\n2\r\n3\r\n", 5, "COM2", 3, false},
      {"COM0:\r\n1\r\n2\r\n3\r\n", 5, "COM0:", 3, false},
      {"COM1:\r\n1\r\n2\r\n 7 \r\n", 0, "COM1:", 7, false},  // blanks around the number
      {"COM1:\r\n1\r\n2\r\nX\r\n", 0, "COM1:", -1, true},    // a letter
      {"COM1:\r\n1\r\n2\r\n3X\r\n", 0, "COM1:", -1, true},
      {"COM1:\r\n1\r\n2\r\n0\r\n", 0, "COM1:", 0, true},  // not a caller's line
      {"COM1:\r\n1\r\n2\r\n256\r\n", 0, "COM1:", 256, true},
      {"COM1:\r\n1\r\n2\r\n-3\r\n", 0, "COM1:", -3, true},
      {"COM1:\r\n1\r\n2\r\n99999\r\n", 0, "COM1:", -1, true},  // not a 16-bit number
      // The ends of the 16-bit range: converted, yet no caller's line.
      {"COM1:\r\n1\r\n2\r\n32767\r\n", 0, "COM1:", 32767, true},
      {"COM1:\r\n1\r\n2\r\n-32768\r\n", 0, "COM1:", -32768, true},
      {"COM1:\r\n1\r\n2\r\n32768\r\n", 0, "COM1:", -1, true},  // one past: no number
      {"COM1:\r\n1\r\n", 0, "COM1:", -1, true},                // ends before line 4
      {"", 5, "", -1, true},
      // The text ends at its first 1Ah byte.
      {"COM2:\r\n1\r\n2\r\n3\r\n\x1a", 1, "COM2:", 3, false},
      {"COM2:\r\n1\r\n2\r\n3\x1a"
       "9\r\n",
       1, "COM2:", 3, false},
      {"COM2:\r\n1\r\n\x1a"
       "2\r\n3\r\n",
       1, "COM2:", -1, true},
      {"COM2:\r\n1\r\n2\r\n\x1a"
       "3\r\n",
       1, "COM2:", -1, true},
      {"COM2:\x1a\r\n1\r\n2\r\n3\r\n", 1, "COM2:", -1, true},
      {"\x1a"
       "COM2:\r\n1\r\n2\r\n3\r\n",
       5, "", -1, true},
      {"COM1:\r1\r2\r9\r", 0, "COM1:", 9, false},  // CR alone
  };
  // Reads that move fewer bytes than asked are no end of the file (0: no limit).
  for (uint32_t most : {0u, 1u, 3u}) {
    for (const Case& c : cases) {
      BbsEnv env;
      env.dir.Write("DOOR.SYS", c.file);
      qb::FaultyDos faulty(env.dos);
      if (most > 0) faulty.Short(qb::DosOp::Read, most);
      qb::SharedFiles shared(faulty);
      qb::RaFiles ra(faulty, shared);
      qb::DoorSys io{"old", 5, 9};
      bool failed = qb::ReadDoorSys(ra, env.Path("DOOR.SYS"), io);
      std::string what = qbt::Dump(c.file) + ", reads of at most " + std::to_string(most);
      EXPECT_EQ(failed, c.failed) << what;
      EXPECT_EQ(ra.RaFileStatus(), c.failed ? 1024 : 0) << what;
      EXPECT_EQ(io.portName, c.name) << what;
      EXPECT_EQ(io.portNumber, c.port) << what;
      EXPECT_EQ(io.lineNumber, c.line) << what;
      EXPECT_EQ(env.dos.OpenHandles(), 0) << what;
    }
  }
}

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The parser through bytes alone: what it gives, and when more bytes would change nothing.
TEST(ParseDoorSys, LinesFromBytes) {
  struct Case {
    std::string bytes;
    const char* name;
    int16_t port;
    int16_t line;
    int ended;
    bool complete;
  } cases[] = {
      {"", "", -1, -1, 0, false},
      {"COM4:", "COM4:", 3, -1, 0, false},
      {"COM4:\r\n", "COM4:", 3, -1, 1, false},
      {"COM4:\r\n1\r\n2\r\n17", "COM4:", 3, 17, 3, false},
      {"COM4:\r\n1\r\n2\r\n17\r", "COM4:", 3, 17, 4, true},
      {"COM4:\r\n1\r\n2\r\n17\r\nrest", "COM4:", 3, 17, 4, true},
      {"COM4:\n\n\n17\n", "COM4:", 3, 17, 4, true},
      {"COM4:\r\n\x1a", "COM4:", 3, -1, 1, true},
      {std::string(300, 'N') + "\r\n1\r\n2\r\n5\r\n", "", -1, 5, 4, true},
  };
  cases[8].name = nullptr;  // checked below: the name is cut to 255 characters
  for (const Case& c : cases) {
    std::string what = qbt::Dump(c.bytes);
    const qb::DoorSysParse p = qb::ParseDoorSys(AsBytes(c.bytes));
    if (c.name) {
      EXPECT_EQ(p.values.portName, c.name) << what;
    } else {
      EXPECT_EQ(p.values.portName, std::string(255, 'N')) << what;
    }
    EXPECT_EQ(p.values.portNumber, c.port) << what;
    EXPECT_EQ(p.values.lineNumber, c.line) << what;
    EXPECT_EQ(p.linesEnded, c.ended) << what;
    EXPECT_EQ(p.complete, c.complete) << what;
  }
}

// A read error stops the reading: lines ended before it are kept, the step fails.
TEST(DoorSys, AReadErrorKeepsTheLinesEndedBeforeIt) {
  BbsEnv env;
  env.dir.Write("DOOR.SYS", "COM3:\r\n1\r\n2\r\n3\r\n");
  qb::FaultyDos faulty(env.dos);
  faulty.Short(qb::DosOp::Read, 8).Times(1);  // "COM3:\r\n1"
  faulty.Fail(qb::DosOp::Read, qb::kDosAccessDenied);
  qb::SharedFiles shared(faulty);
  qb::RaFiles ra(faulty, shared);
  qb::DoorSys io{"old", 5, 9};
  EXPECT_TRUE(qb::ReadDoorSys(ra, env.Path("DOOR.SYS"), io));
  EXPECT_EQ(io.portName, "COM3:");
  EXPECT_EQ(io.portNumber, 2);
  EXPECT_EQ(io.lineNumber, -1);
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

TEST(DoorSys, MissingOrUnreadableFileFails) {
  BbsEnv env;
  qb::DoorSys io{"old", 5, 9};
  EXPECT_TRUE(qb::ReadDoorSys(env.ra, env.Path("DOOR.SYS"), io));
  EXPECT_EQ(env.ra.RaFileStatus(), 1024);
  EXPECT_EQ(io.portName, "");
  EXPECT_EQ(io.portNumber, 5);
  EXPECT_EQ(io.lineNumber, -1);

  env.dir.Write("DOOR.SYS", "COM1:\r\n1\r\n2\r\n3\r\n");
  qb::FaultyDos faulty(env.dos);
  qb::SharedFiles shared(faulty);
  qb::RaFiles ra(faulty, shared);
  faulty.Fail(qb::DosOp::Read, qb::kDosAccessDenied);
  EXPECT_TRUE(qb::ReadDoorSys(ra, env.Path("DOOR.SYS"), io));
  EXPECT_EQ(ra.RaFileStatus(), 1024);
  faulty.Clear();
  faulty.Fail(qb::DosOp::Close, qb::kDosInvalidHandle);
  EXPECT_TRUE(qb::ReadDoorSys(ra, env.Path("DOOR.SYS"), io));
  faulty.Clear();
  EXPECT_FALSE(qb::ReadDoorSys(ra, env.Path("DOOR.SYS"), io));
  EXPECT_EQ(io.lineNumber, 3);
}

}  // namespace
