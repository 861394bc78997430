// Core dumps off and the process not dumpable, as both programs set it first
// thing; locking pages is best effort and never fails.
#include "platform/ProcessGuard.h"

#include "../common/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>

using tessaro::test::InChild;

namespace {

TEST(ProcessGuard, CoreDumpsAreOffAndTheProcessIsNotDumpable)
{
    const auto end = InChild([] {
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) {
            return 10; // the starting point this check relies on
        }
        tessaro::platform::HardenProcess();
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
            return 1;
        }
        struct rlimit core;
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0);
}

TEST(ProcessGuard, LockingPagesIsBestEffort)
{
    // Far beyond any RLIMIT_MEMLOCK of an ordinary user: refused or not, the
    // memory stays usable and nothing fails.
    std::string big(64u << 20, 'k');
    tessaro::platform::LockPages(big.data(), big.size());
    tessaro::platform::LockPages(nullptr, 0);
    big[12345] = 'x';
    tessaro::platform::UnlockPages(big.data(), big.size());
    EXPECT_EQ(big[12345], 'x');
}

} // namespace
