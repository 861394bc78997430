// The wait for the disk at the end of a file (the sync of a large output can
// take a good part of a second) lets the host's event passes go on, so a
// window stays painted and its cancel command answers. This binary replaces
// fsync with one that takes its time and tells when it is under way.
#include "container/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/ScriptedHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::RandomBytes;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;

namespace {

std::atomic<int> g_syncsUnderWay{0};

} // namespace

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    ++g_syncsUnderWay;
    ::usleep(300 * 1000);
    const int rc = real(fd);
    --g_syncsUnderWay;
    return rc;
}

namespace {

TEST(SyncEvents, EventPassesGoOnWhileTheOutputIsSynced)
{
    TempDir dir;
    const auto source = dir.Write("a.bin", RandomBytes(100000, 1));
    ScriptedHost host;
    host.Register(source);
    int passesWhileSyncing = 0;
    host.onEvents = [&](int) {
        if (g_syncsUnderWay > 0) {
            ++passesWhileSyncing;
        }
    };
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(host.list.Count(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "a.QAV"));
    // 300 ms of sync: a pass at least every 50 ms.
    EXPECT_GE(passesWhileSyncing, 6);
}

} // namespace
