// UniqueFd: one owner per descriptor, closed when the owner goes.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhenTheLastOwnerGoes) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    qb::UniqueFd a(p[0]);
    qb::UniqueFd b(p[1]);
    EXPECT_TRUE(a);
    qb::UniqueFd moved(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from owner holds nothing
    EXPECT_EQ(moved.get(), p[0]);
    qb::UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get(), p[0]);
    EXPECT_TRUE(IsOpen(p[0]));
    const int raw = b.release();
    EXPECT_EQ(raw, p[1]);
    EXPECT_FALSE(b);
    b.reset(raw);
    EXPECT_TRUE(IsOpen(p[1]));
  }
  EXPECT_FALSE(IsOpen(p[0]));
  EXPECT_FALSE(IsOpen(p[1]));
}

TEST(UniqueFd, CloseReportsTheErrorAndResetTakesANewDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  qb::UniqueFd a(p[0]);
  a.reset(p[1]);  // closes the read end
  EXPECT_FALSE(IsOpen(p[0]));
  EXPECT_EQ(a.Close(), 0);
  EXPECT_FALSE(IsOpen(p[1]));
  EXPECT_EQ(a.Close(), 0);   // nothing held
  qb::UniqueFd stale(p[1]);  // no longer open
  EXPECT_EQ(stale.Close(), EBADF);
}

}  // namespace
