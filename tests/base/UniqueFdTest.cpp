// The owning descriptor: closed when its holder goes, errno left as it was
// by that close, a delayed error shown by Close.
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using tessaro::base::UniqueFd;

namespace {

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhenItsHolderGoesAndWhenMovedOver)
{
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    {
        UniqueFd fd(first);
        EXPECT_EQ(fd.get(), first);
        UniqueFd taker(std::move(fd));
        EXPECT_EQ(fd.get(), -1);
        EXPECT_EQ(taker.get(), first);
        EXPECT_TRUE(IsOpen(first));
    }
    EXPECT_FALSE(IsOpen(first));

    const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    UniqueFd held(a);
    held = UniqueFd(b);
    EXPECT_FALSE(IsOpen(a));
    EXPECT_EQ(held.get(), b);
}

TEST(UniqueFd, ClosingOnTheWayOutLeavesErrnoAsItWas)
{
    // A number no descriptor has: its close fails with EBADF, which must not
    // replace the cause a caller is about to report.
    errno = ENOSPC;
    {
        UniqueFd fd(1 << 24);
    }
    EXPECT_EQ(errno, ENOSPC);

    UniqueFd reset(1 << 24);
    errno = EIO;
    reset.Reset();
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(reset.get(), -1);
}

TEST(UniqueFd, CloseReportsTheResult)
{
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    EXPECT_TRUE(fd.Close());
    EXPECT_EQ(fd.get(), -1);
    EXPECT_FALSE(fd.Close()); // nothing held any more

    UniqueFd bad(1 << 24);
    EXPECT_FALSE(bad.Close());
}

} // namespace
