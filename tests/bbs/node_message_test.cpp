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

TEST(ReadNodeMessage, AFileOfMoreThan32768BytesIsNeverConsumed) {
  BbsEnv env;
  std::string big(32769, 'a');
  big[10] = '\x01';
  env.dir.Write("NODE4.RA", big);
  EXPECT_FALSE(env.ra.ReadNodeMessage(env.Dir(), 4));
  EXPECT_EQ(env.dir.Read("NODE4.RA"), big);

  std::string fits(32768, 'b');
  fits[32767] = '\x01';
  env.dir.Write("NODE4.RA", fits);
  EXPECT_TRUE(env.ra.ReadNodeMessage(env.Dir(), 4));
  EXPECT_EQ(env.ra.MessageLines()[0], std::string(255, 'b'));
  EXPECT_FALSE(env.dos.IsFile(env.Path("NODE4.RA")));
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
