// The waits for the disk (the sync of a large output can take a good part of
// a second) let the host's event passes go on, so a window stays painted and
// its cancel command answers; one helper thread does every wait of a run.
// This binary replaces fsync and syncfs with ones that take their time, tell
// when they are under way and note the thread they ran on.
#include "container/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/ScriptedHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::RandomBytes;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;

namespace {

std::atomic<int> g_syncsUnderWay{0};
std::mutex g_threadsMutex;
std::set<std::thread::id> g_syncThreads;

int SlowSync(const char* name, int fd)
{
    using Sync = int (*)(int);
    const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, name));
    {
        const std::lock_guard lock(g_threadsMutex);
        g_syncThreads.insert(std::this_thread::get_id());
    }
    ++g_syncsUnderWay;
    ::usleep(300 * 1000);
    const int rc = real(fd);
    --g_syncsUnderWay;
    return rc;
}

} // namespace

extern "C" int fsync(int fd)
{
    return SlowSync("fsync", fd);
}

extern "C" int syncfs(int fd)
{
    return SlowSync("syncfs", fd);
}

namespace {

TEST(SyncEvents, EventPassesGoOnWhileOutputsAreSyncedOnOneHelperThread)
{
    // Sources kept: the outputs are synced together at the end; removed:
    // each output before its source goes.
    for (const int removal : {0, 1}) {
        SCOPED_TRACE(removal);
        TempDir dir;
        ScriptedHost host;
        host.settings.RadioDelete = tessaro::container::RemovalChoice(removal);
        for (const char* name : {"a.bin", "b.bin"}) {
            host.Register(dir.Write(name, RandomBytes(100000, 1)));
        }
        g_syncThreads.clear();
        int passesWhileSyncing = 0;
        host.onEvents = [&](int) {
            if (g_syncsUnderWay > 0) {
                ++passesWhileSyncing;
            }
        };
        EXPECT_EQ(RunFileJob(host), kJobDone);
        EXPECT_EQ(host.list.Count(), 0);
        EXPECT_TRUE(std::filesystem::exists(dir / "a.QAV"));
        EXPECT_TRUE(std::filesystem::exists(dir / "b.QAV"));
        // 300 ms of sync each: a pass at least every 50 ms.
        EXPECT_GE(passesWhileSyncing, 6);
        // Every wait on the same thread, and not the run's own.
        const std::lock_guard lock(g_threadsMutex);
        EXPECT_EQ(g_syncThreads.size(), 1u);
        EXPECT_FALSE(g_syncThreads.contains(std::this_thread::get_id()));
    }
}

} // namespace
