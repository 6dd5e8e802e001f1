// FaultyDos: chosen calls fail, the rest reach the real files.
#include "platform/fake/faulty_dos.h"

#include <gtest/gtest.h>

#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace {

using qb::DosOp;

// Each test sets rules on a wrapper around a RealDos, makes calls through the wrapper, and then
// checks the outcome against the files on disk or the wrapped back end. A rule picks its calls by
// operation and can be narrowed by call number, path or how often it fires. Both objects work on
// the same open files, so a handle opened through the wrapper still counts in the real one. Rules
// have to be in place before the calls they are meant to hit.
class FaultyDosTest : public ::testing::Test {
 protected:
  void SetUp() override { tmp.Write("USERON.BBS", "0123456789abcdefghij"); }
  std::string Useron() const { return tmp.File("USERON.BBS"); }
  qbt::TempDir tmp;
  qb::RealDos real{"qbote"};
  // Declared after real because members are built in this order and this one is constructed from
  // it.
  qb::FaultyDos dos{real};
};

TEST_F(FaultyDosTest, NthReadOnAnyHandleFails) {
  dos.Fail(DosOp::Read, qb::kDosAccessDenied).Nth(2);
  qb::DosResult h = dos.Open(Useron(), 0x40);
  ASSERT_TRUE(h.ok());
  char buf[8];
  EXPECT_EQ(dos.Read(h.value, buf, 4).value, 4);
  EXPECT_EQ(dos.Read(h.value, buf, 4).error, qb::kDosAccessDenied);
  const qb::DosResult third = dos.Read(h.value, buf, 4);
  EXPECT_EQ(third.value, 4);
  EXPECT_EQ(std::string(buf, 4), "4567");  // the failed read did not move the position
  // The refused read counts too: two passed on plus one failed.
  EXPECT_EQ(dos.Calls(DosOp::Read), 3);
  EXPECT_EQ(dos.Close(h.value), 0);
}

TEST_F(FaultyDosTest, RulesByPathAndShortTransfers) {
  // The match ignores case: this rule catches the create of qbote.log below.
  auto& create = dos.Fail(DosOp::Create, qb::kDosAccessDenied).Path("QBOTE.LOG");
  EXPECT_EQ(dos.Create(tmp.File("qbote.log")).error, qb::kDosAccessDenied);
  EXPECT_FALSE(real.IsFile(tmp.File("qbote.log")));          // not passed on
  qb::DosResult other = dos.Create(tmp.File("XQBOTE.LOG"));  // only after a separator
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(create.Fired(), 1);
  dos.Short(DosOp::Read, 3).Path("USERON.BBS").Times(1);
  // With an error set, a short transfer still moves its bytes: 2 of the 6 reach the file, and the
  // result carries both the count and the code.
  dos.Short(DosOp::Write, 2).Error(qb::kDosDiskFull);
  qb::DosResult h = dos.Open(Useron(), 0x42);
  ASSERT_TRUE(h.ok());
  char buf[10];
  EXPECT_EQ(dos.Read(h.value, buf, 10).value, 3);   // short once
  EXPECT_EQ(dos.Read(h.value, buf, 10).value, 10);  // then whole
  const qb::DosResult w = dos.Write(other.value, "abcdef", 6);
  EXPECT_EQ(w.error, qb::kDosDiskFull);
  EXPECT_EQ(w.value, 2);
  EXPECT_EQ(dos.Close(h.value), 0);
  EXPECT_EQ(dos.Close(other.value), 0);
  EXPECT_EQ(tmp.Read("XQBOTE.LOG"), "ab");
}

TEST_F(FaultyDosTest, FailedCloseLeavesTheFileOpen) {
  // Limited to one firing so that the second Close gets through and releases the real handle.
  auto& close = dos.Fail(DosOp::Close, qb::kDosInvalidHandle).Times(1);
  qb::DosResult h = dos.Open(Useron(), 0x12);  // deny all
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos.Close(h.value), qb::kDosInvalidHandle);
  EXPECT_EQ(real.Open(Useron(), 0x40).error, qb::kDosSharingViolation);  // still held
  EXPECT_EQ(close.Fired(), 1);
  EXPECT_EQ(dos.Close(h.value), 0);
  EXPECT_EQ(real.OpenHandles(), 0);
}

TEST_F(FaultyDosTest, SafeRewriteOperations) {
  tmp.Write("~QBOTE.CFG", "new");
  tmp.Write("QBOTE.CFG", "old");
  // The path matched here is the source of the replacement, its first argument.
  dos.Fail(DosOp::ReplaceFile, qb::kDosAccessDenied).Path("~QBOTE.CFG").Times(1);
  EXPECT_EQ(dos.ReplaceFile(tmp.File("~QBOTE.CFG"), tmp.File("QBOTE.CFG")), qb::kDosAccessDenied);
  EXPECT_EQ(tmp.Read("QBOTE.CFG"), "old");  // not passed on
  EXPECT_EQ(dos.ReplaceFile(tmp.File("~QBOTE.CFG"), tmp.File("QBOTE.CFG")), 0);
  EXPECT_EQ(tmp.Read("QBOTE.CFG"), "new");
  EXPECT_EQ(dos.Calls(DosOp::ReplaceFile), 2);

  dos.Fail(DosOp::Flush, qb::kDosGeneralFailure).Path("QBOTE.CFG");
  qb::DosResult h = dos.Open(tmp.File("QBOTE.CFG"), qb::kOpenDefault);
  qb::DosResult u = dos.Open(Useron(), qb::kOpenDefault);
  EXPECT_EQ(dos.Flush(h.value), qb::kDosGeneralFailure);  // by the handle's path
  EXPECT_EQ(dos.Flush(u.value), 0);
  EXPECT_EQ(dos.Close(h.value), 0);
  EXPECT_EQ(dos.Close(u.value), 0);

  EXPECT_EQ(dos.LinkTarget(Useron()), real.LinkTarget(Useron()));
}

TEST_F(FaultyDosTest, QueriesAndSharingCheck) {
  // IsFile and SharingInstalled answer with a bool, so their failure shows as false and the code
  // given is 0.
  dos.Fail(DosOp::IsFile, 0).Path("USERON.BBS");
  dos.Fail(DosOp::SharingInstalled, 0);
  dos.Fail(DosOp::Lock, qb::kDosLockViolation).Nth(1);
  EXPECT_FALSE(dos.IsFile(Useron()));
  EXPECT_TRUE(real.IsFile(Useron()));
  EXPECT_FALSE(dos.SharingInstalled());
  qb::DosResult h = dos.Open(Useron(), 0x40);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos.Lock(h.value, 0, 5), qb::kDosLockViolation);
  EXPECT_EQ(dos.Lock(h.value, 0, 5), 0);
  EXPECT_EQ(dos.Unlock(h.value, 0, 5), 0);
  // The IsFile rule has no firing limit, so it would still answer false without this. The open
  // handle survives the clearing.
  dos.Clear();
  EXPECT_TRUE(dos.IsFile(Useron()));
  EXPECT_EQ(dos.Close(h.value), 0);
}

}  // namespace
