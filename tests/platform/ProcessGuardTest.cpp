// Core dumps off and the process not dumpable, as both programs set it first
// thing; locking pages is best effort and never fails.
#include "platform/ProcessGuard.h"

#include "../common/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The kB of memory this process has locked ("VmLck" in /proc/self/status);
// -1 when it is not shown.
long LockedKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmLck:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The flags ("VmFlags" in /proc/self/smaps) of the mapping that holds `at`.
std::string MappingFlags(const void* at)
{
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
            inside = uintptr_t(at) >= from && uintptr_t(at) < to;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

// A key buffer that crosses a page boundary has both of its pages locked
// and kept out of core dumps, and both unlocked again.
TEST(ProcessGuard, ABufferAcrossAPageBoundaryLocksBothPages)
{
    const auto end = InChild([] {
        const auto page = size_t(::sysconf(_SC_PAGESIZE));
        // Three pages, the outer ones never locked: the buffer takes the
        // last 40 bytes of the first inner page and 24 of the second.
        auto* area = static_cast<uint8_t*>(
            ::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (area == MAP_FAILED) {
            return 10;
        }
        uint8_t* key = area + 2 * page - 40;
        for (size_t i = 0; i < 64; ++i) {
            key[i] = uint8_t(i); // the pages are there
        }
        const long before = LockedKb();
        if (before < 0) {
            return 11;
        }
        tessaro::platform::LockPages(key, 64);
        const long locked = LockedKb() - before;
        if (locked == 0) {
            return 12; // refused (RLIMIT_MEMLOCK): nothing to check
        }
        if (locked != long(2 * page / 1024)) {
            return 1;
        }
        for (const uint8_t* p : {key, key + 63}) {
            const std::string flags = MappingFlags(p);
            if (flags.find(" lo ") == std::string::npos ||
                flags.find(" dd ") == std::string::npos) {
                return 2;
            }
        }
        // The pages around it are neither.
        for (const uint8_t* p : {area + page - 1, area + 3 * page}) {
            if (MappingFlags(p).find(" lo ") != std::string::npos) {
                return 3;
            }
        }
        tessaro::platform::UnlockPages(key, 64);
        if (LockedKb() != before) {
            return 4;
        }
        return 0;
    });
    EXPECT_EQ(end.signal, 0);
    if (end.exitCode == 12) {
        GTEST_SKIP() << "mlock refused here (RLIMIT_MEMLOCK)";
    }
    EXPECT_EQ(end.exitCode, 0) << "1: not both pages locked, 2: a page of the buffer not locked or "
                                  "dumped, 3: a page beside it locked, 4: not unlocked";
}

} // namespace
