// NODE<n>.RA: taking one message at a time, consuming and deleting the file.
#include <gtest/gtest.h>

#include "bbs_env.h"
#include "door/bbs/ra_files.h"
#include "platform/fake/faulty_dos.h"

namespace {

using qbt::BbsEnv;

std::string Shown(const qb::NodeMessageLines& lines) {
  std::string out;
  for (int i = 0; i < qb::kNodeMessageLineCount; ++i)
    if (!lines[static_cast<size_t>(i)].empty())
      out += std::to_string(i + 1) + "=" + lines[static_cast<size_t>(i)] + " ";
  return out;
}

TEST(NodeFilePath, NameWithoutLeadingZerosCutTo79) {
  EXPECT_EQ(qb::NodeFilePath("C:\\RA\\", 5), "C:\\RA\\NODE5.RA");
  EXPECT_EQ(qb::NodeFilePath("C:\\RA\\", 255), "C:\\RA\\NODE255.RA");
  std::string dir(75, 'D');
  EXPECT_EQ(qb::NodeFilePath(dir, 12), dir + "NODE");
}

TEST(ReadNodeMessage, TakesTheFirstMessageAndLeavesTheRest) {
  BbsEnv env;
  env.dir.Write("NODE5.RA", std::string("AB\r\nCD\x01"
                                        "EF"));
  EXPECT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 5));
  EXPECT_EQ(Shown(env.ra.MessageLines()), "1=AB 2=CD ");
  EXPECT_EQ(env.dir.Read("NODE5.RA"), "EF");
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

TEST(ReadNodeMessage, WithoutAnEndByteTheWholeFileIsTakenAndDeleted) {
  BbsEnv env;
  env.dir.Write("NODE2.RA", "\r\nHallo\r\n\r\nWelt");
  EXPECT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 2));
  EXPECT_EQ(Shown(env.ra.MessageLines()), "2=Hallo 4=Welt ");
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE2.RA")));
  EXPECT_FALSE(env.ra.ReadNodeMessage(env.Dir(), 2));  // nothing left
}

TEST(ReadNodeMessage, TwoQueuedMessagesTakeTwoCalls) {
  BbsEnv env;
  env.dir.Write("NODE3.RA", std::string("Erste\r\n\x01Zweite\r\nZeile\r\n\x01"));
  ASSERT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 3));
  EXPECT_EQ(Shown(env.ra.MessageLines()), "1=Erste ");
  EXPECT_EQ(env.dir.Read("NODE3.RA"), "Zweite\r\nZeile\r\n\x01");
  ASSERT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 3));
  EXPECT_EQ(Shown(env.ra.MessageLines()), "1=Zweite 2=Zeile ");  // earlier lines emptied
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE3.RA")));
}

TEST(ReadNodeMessage, LinesBeyond14AndCharactersBeyond255AreDropped) {
  BbsEnv env;
  std::string msg;
  for (int i = 1; i <= 16; ++i) msg += "L" + std::to_string(i) + "\r\n";
  msg.replace(0, 2, std::string(300, 'x'));  // line 1: 300 characters
  msg += '\x01';
  msg += "next";
  env.dir.Write("NODE1.RA", msg);
  ASSERT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 1));
  const qb::NodeMessageLines& l = env.ra.MessageLines();
  EXPECT_EQ(l[0], std::string(255, 'x'));
  EXPECT_EQ(l[13], "L14");
  EXPECT_EQ(env.dir.Read("NODE1.RA"), "next");
}

TEST(ReadNodeMessage, BytesOtherThanCrLfAndEndAreText) {
  BbsEnv env;
  // LF is skipped wherever it stands; a reference code and a zero byte stay in the line.
  env.dir.Write("NODE1.RA", std::string("\x0b]258 \n\x00\x81\r\x01", 10));
  ASSERT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 1));
  EXPECT_EQ(env.ra.MessageLines()[0], std::string("\x0b]258 \x00\x81", 8));
}

// A file larger than one read buffer still gives up its first message, and the rest is kept
// byte for byte, also when the first message itself is longer than the buffer.
TEST(ReadNodeMessage, AFileOfMoreThan32768BytesGivesUpItsFirstMessage) {
  struct Case {
    const char* what;
    std::string file;
    std::string line1;   // line 1 of the message taken
    size_t messageSize;  // bytes of the first message, through its 01h
  };
  std::string rest;
  for (int i = 0; rest.size() < 70000; ++i) rest += "Nachricht " + std::to_string(i) + "\r\n\x01";
  std::string longFirst(40000, 'L');
  longFirst += '\x01';
  const Case cases[] = {
      {"short first message", "Hallo\r\n\x01" + rest, "Hallo", 8},
      {"first message longer than the buffer", longFirst + rest, std::string(255, 'L'), 40001},
      {"01h exactly behind the first buffer", std::string(32769, 'b') + "\x01" + rest,
       std::string(255, 'b'), 32770},
      {"01h last byte of the first buffer", std::string(32768, 'c') + "\x01" + rest,
       std::string(255, 'c'), 32769},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsEnv env;
    env.dir.Write("NODE4.RA", c.file);
    ASSERT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 4));
    EXPECT_EQ(env.ra.MessageLines()[0], c.line1);
    EXPECT_EQ(env.dir.Read("NODE4.RA"), c.file.substr(c.messageSize));
    EXPECT_EQ(env.dos.OpenHandles(), 0);
  }

  // Without any 01h byte the whole large file is one message and is deleted.
  BbsEnv env;
  env.dir.Write("NODE4.RA", std::string(100000, 'x'));
  ASSERT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 4));
  EXPECT_EQ(env.ra.MessageLines()[0], std::string(255, 'x'));
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE4.RA")));

  std::string fits(32768, 'b');
  fits[32767] = '\x01';
  env.dir.Write("NODE4.RA", fits);
  EXPECT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 4));
  EXPECT_EQ(env.ra.MessageLines()[0], std::string(255, 'b'));
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE4.RA")));
}

// Reads that move fewer bytes than asked are no end of the file: the message and the rest
// come out the same, with and without the sharing facility.
TEST(ReadNodeMessage, ShortReadsLoseNothing) {
  std::string rest(40000, 'r');
  rest += "\x01tail";
  const std::string file = "AB\r\nCD\x01" + rest;
  for (bool sharing : {true, false}) {
    for (uint32_t most : {1u, 5u, 4096u, 32768u}) {
      SCOPED_TRACE(std::string(sharing ? "sharing" : "plain") + ", reads of at most " +
                   std::to_string(most));
      BbsEnv env;
      env.dir.Write("NODE5.RA", file);
      qb::FaultyDos faulty(env.dos);
      if (!sharing) faulty.Fail(qb::DosOp::SharingInstalled, 0);
      faulty.Short(qb::DosOp::Read, most);
      qb::SharedFiles shared(faulty);
      shared.InitSharing();
      qb::RaFiles ra(faulty, shared);
      ra.InitRaFiles();
      ASSERT_TRUE(ra.ReadNodeMessage(env.Dir(), 5));
      EXPECT_EQ(Shown(ra.MessageLines()), "1=AB 2=CD ");
      EXPECT_EQ(env.dir.Read("NODE5.RA"), rest);
    }
  }
}

TEST(ReadNodeMessage, MissingFileOrNoLine) {
  BbsEnv env;
  EXPECT_FALSE(env.ra.ReadNodeMessage(env.Dir(), 7));
  env.dir.Write("NODE7.RA", "x\x01");
  EXPECT_FALSE(env.ra.ReadNodeMessage(env.Dir(), -1));
  EXPECT_FALSE(env.ra.ReadNodeMessage(env.Dir() + "SUB\\", 7));
  EXPECT_EQ(env.dir.Read("NODE7.RA"), "x\x01");
}

TEST(ReadNodeMessage, WorksWithTheDefaultModeWithoutSharing) {
  BbsEnv env;
  qb::FaultyDos faulty(env.dos);
  faulty.Fail(qb::DosOp::SharingInstalled, 0);
  qb::SharedFiles shared(faulty);
  shared.InitSharing();
  qb::RaFiles ra(faulty, shared);
  ra.InitRaFiles();
  env.dir.Write("NODE5.RA", std::string("AB\r\nCD\x01"
                                        "EF"));
  EXPECT_TRUE(ra.ReadNodeMessage(env.Dir(), 5));
  EXPECT_EQ(Shown(ra.MessageLines()), "1=AB 2=CD ");
  EXPECT_EQ(env.dir.Read("NODE5.RA"), "EF");
  EXPECT_TRUE(ra.ReadNodeMessage(env.Dir(), 5));
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE5.RA")));
}

// Another process holds the file open with deny-all (as the BBS does while it writes).
TEST(ReadNodeMessage, AFileHeldByAnotherProcessIsLeftForLater) {
  BbsEnv env;
  env.dir.Write("NODE6.RA", std::string("Hallo\x01"));
  std::string path = env.Path("NODE6.RA");
  {
    qbt::FileHolder holder(path);
    ASSERT_EQ(holder.Open(0x12), 0);
    EXPECT_FALSE(env.ra.ReadNodeMessage(env.Dir(), 6));
    EXPECT_EQ(env.dir.Read("NODE6.RA"), "Hallo\x01");
  }
  EXPECT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 6));
  EXPECT_EQ(Shown(env.ra.MessageLines()), "1=Hallo ");
}

// A read error while the rest is gathered, after part of it has been read, leaves the whole
// file as it was: nothing is written before the rest is in memory.
TEST(ReadNodeMessage, AFailingReadOfALargeRestLeavesTheFileWhole) {
  BbsEnv env;
  const std::string file = "Hallo\x01" + std::string(70000, 'r');
  env.dir.Write("NODE5.RA", file);
  qb::FaultyDos faulty(env.dos);
  faulty.Fail(qb::DosOp::Read, qb::kDosAccessDenied).Nth(3);  // 1 scan, 2-4 the rest
  qb::SharedFiles shared(faulty);
  shared.InitSharing();
  qb::RaFiles ra(faulty, shared);
  ra.InitRaFiles();
  EXPECT_FALSE(ra.ReadNodeMessage(env.Dir(), 5));
  EXPECT_EQ(env.dir.Read("NODE5.RA"), file);
  EXPECT_EQ(env.dos.OpenHandles(), 0);
}

// The emptied file is deleted while it is still held (no page writer can append in between);
// a Dos that refuses to delete an open file with a sharing violation gets the delete after
// the close.
TEST(ReadNodeMessage, AnEmptiedFileIsDeletedWhileHeldOrElseAfterTheClose) {
  for (bool refuseOpenDelete : {false, true}) {
    SCOPED_TRACE(refuseOpenDelete ? "open file not deletable" : "deleted while open");
    BbsEnv env;
    env.dir.Write("NODE5.RA", "Hallo\x01");
    qb::FaultyDos faulty(env.dos);
    if (refuseOpenDelete) faulty.Fail(qb::DosOp::Delete, qb::kDosSharingViolation).Nth(1);
    qb::SharedFiles shared(faulty);
    shared.InitSharing();
    qb::RaFiles ra(faulty, shared);
    ra.InitRaFiles();
    EXPECT_TRUE(ra.ReadNodeMessage(env.Dir(), 5));
    EXPECT_FALSE(env.dos.IsFile(env.Path("NODE5.RA")));
    EXPECT_EQ(faulty.Calls(qb::DosOp::Delete), refuseOpenDelete ? 2 : 1);
    EXPECT_EQ(env.dos.OpenHandles(), 0);
  }
}

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The scan through bytes alone, whole and split at every position.
TEST(ScanNodeMessage, LinesAndConsumedBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string lines;
    uint32_t consumed;
    bool ended;
  } cases[] = {
      {"empty", "", "", 0, false},
      {"one line and the rest",
       "AB\r\nCD\x01"
       "EF",
       "1=AB 2=CD ", 7, true},
      {"no end byte", "\r\nHallo\r\n\r\nWelt", "2=Hallo 4=Welt ", 15, false},
      {"LF anywhere is skipped", "A\nB\n\rC\x01", "1=AB 2=C ", 7, true},
      {"end byte first",
       "\x01"
       "AB",
       "", 1, true},
      {"zero byte and 80h-FFh are text", std::string("\x00\x81\xff\x01", 4),
       std::string("1=\x00\x81\xff ", 6), 4, true},
      {"line 15 dropped", "1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12\r13\r14\r15\x01",
       "1=1 2=2 3=3 4=4 5=5 6=6 7=7 8=8 9=9 10=10 11=11 12=12 13=13 14=14 ", 36, true},
      {"line cut at 255", std::string(300, 'z') + "\x01", "1=" + std::string(255, 'z') + " ", 301,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qb::NodeMessageScan whole = qb::ScanNodeMessage(AsBytes(c.bytes));
    EXPECT_EQ(Shown(whole.lines), c.lines);
    EXPECT_EQ(whole.consumed, c.consumed);
    EXPECT_EQ(whole.ended, c.ended);
    for (size_t at = 0; at <= c.bytes.size(); ++at) {
      qb::NodeMessageScan split;
      qb::ContinueNodeMessageScan(split, AsBytes(c.bytes).subspan(0, at));
      qb::ContinueNodeMessageScan(split, AsBytes(c.bytes).subspan(at));
      ASSERT_EQ(Shown(split.lines), c.lines) << "split at " << at;
      ASSERT_EQ(split.consumed, c.consumed) << "split at " << at;
    }
  }
}

// Failures before the message is out of the file leave file and lines alone; once it is out,
// the message is shown even if the size test or the deletion fails.
TEST(ReadNodeMessage, FailuresBeforeAndAfterTheCut) {
  struct Case {
    const char* what;
    qb::DosOp op;
    int nth;
    bool taken;
    const char* fileAfter;  // nullptr: deleted
  } cases[] = {
      {"first open", qb::DosOp::Open, 1, false, "AB\r\nCD\x01"},
      {"first read", qb::DosOp::Read, 1, false, "AB\r\nCD\x01"},
      {"first close", qb::DosOp::Close, 1, false, "AB\r\nCD\x01"},
      {"rewrite open", qb::DosOp::Open, 2, false, "AB\r\nCD\x01"},
      {"reading the rest", qb::DosOp::Read, 2, false, "AB\r\nCD\x01"},
      {"truncate", qb::DosOp::Write, 1, false, "AB\r\nCD\x01"},
      {"size test open", qb::DosOp::Open, 3, true, ""},
      {"size test seek", qb::DosOp::Seek, 4, true, ""},
      {"delete", qb::DosOp::Delete, 1, true, ""},
      {"nothing fails", qb::DosOp::Rename, 1, true, nullptr},
  };
  for (const Case& c : cases) {
    BbsEnv env;
    env.dir.Write("NODE5.RA", "AB\r\nCD\x01");
    qb::FaultyDos faulty(env.dos);
    qb::SharedFiles shared(faulty);
    shared.InitSharing();
    qb::RaFiles ra(faulty, shared);
    faulty.Fail(c.op, qb::kDosAccessDenied).Nth(c.nth);
    EXPECT_EQ(ra.ReadNodeMessage(env.Dir(), 5), c.taken) << c.what;
    EXPECT_EQ(Shown(ra.MessageLines()), c.taken ? "1=AB 2=CD " : "") << c.what;
    if (c.fileAfter) {
      EXPECT_EQ(env.dir.Read("NODE5.RA"), c.fileAfter) << c.what;
    } else {
      EXPECT_FALSE(env.dos.IsFile(env.Path("NODE5.RA"))) << c.what;
    }
    // (A close made to fail leaves the file open underneath.)
    if (c.op != qb::DosOp::Close) {
      EXPECT_EQ(env.dos.OpenHandles(), 0) << c.what;
    }
  }
}

}  // namespace
