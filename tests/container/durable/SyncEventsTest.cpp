// The waits for the disk (the sync of a large output can take a good part of
// a second) let the host's event passes go on, so a window stays painted and
// its cancel command answers; one helper thread does every wait of a run.
// This binary replaces fsync and syncfs with ones that stay under way until
// the test has seen what it looks for (never for a fixed time, so a busy
// machine cannot change the outcome), tell when they are under way and note
// the thread they ran on.
#include "container/durable/DiskWaiter.h"
#include "container/durable/DurableGroup.h"
#include "container/durable/PendingOutput.h"
#include "container/job/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::RandomBytes;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;

namespace {

std::atomic<int> g_syncsUnderWay{0};
std::atomic<int> g_syncsStarted{0};
std::atomic<int> g_syncErrno{0}; // when not 0, every sync fails with it
std::mutex g_threadsMutex;
std::set<std::thread::id> g_syncThreads;

// How long a sync or a test waits at most for what it waits for: only a
// broken behaviour ever reaches it.
constexpr auto kLongestWait = std::chrono::seconds(20);

// Waits until `done` holds or the longest wait has passed; false then.
template <typename Done> bool WaitFor(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        ::usleep(1000);
    }
    return true;
}

// While one lives, every sync stays under way until its condition holds. A
// sync that waited in vain lets the later ones end at once, so a broken
// behaviour fails the test in one longest wait, not in one per sync.
std::mutex g_holdMutex;
std::function<bool()> g_syncMayEnd;
std::atomic<bool> g_syncWaitedInVain{false};

class SyncHold
{
public:
    explicit SyncHold(std::function<bool()> mayEnd)
    {
        const std::lock_guard lock(g_holdMutex);
        g_syncMayEnd = std::move(mayEnd);
        g_syncWaitedInVain = false;
    }
    ~SyncHold()
    {
        const std::lock_guard lock(g_holdMutex);
        g_syncMayEnd = nullptr;
    }
    SyncHold(const SyncHold&) = delete;
    SyncHold& operator=(const SyncHold&) = delete;
};

bool SyncMayEnd()
{
    const std::lock_guard lock(g_holdMutex);
    return !g_syncMayEnd || g_syncWaitedInVain || g_syncMayEnd();
}

int SlowSync(const char* name, int fd)
{
    using Sync = int (*)(int);
    const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, name));
    {
        const std::lock_guard lock(g_threadsMutex);
        g_syncThreads.insert(std::this_thread::get_id());
    }
    ++g_syncsStarted;
    ++g_syncsUnderWay;
    if (!WaitFor(SyncMayEnd)) {
        g_syncWaitedInVain = true;
    }
    int rc = real(fd);
    if (g_syncErrno != 0) {
        errno = g_syncErrno;
        rc = -1;
    }
    --g_syncsUnderWay;
    return rc;
}

// Raises the process's limit of open files as far as it may go; true when
// the durable group may then hold `outputs` outputs at once.
bool RoomInTheGroupFor(size_t outputs)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return DurableGroup::MaxOutputs() >= outputs;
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
        g_syncsStarted = 0;
        std::atomic<int> passesWhileSyncing{0};
        // Each sync stays under way until the run has had six event passes
        // more while syncing.
        const SyncHold hold([&] { return passesWhileSyncing >= 6 * g_syncsStarted; });
        host.onEvents = [&](int) {
            if (g_syncsUnderWay > 0) {
                ++passesWhileSyncing;
            }
        };
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_EQ(host.list.Count(), 0);
        EXPECT_TRUE(std::filesystem::exists(dir / "a.QAV"));
        EXPECT_TRUE(std::filesystem::exists(dir / "b.QAV"));
        EXPECT_GE(passesWhileSyncing, 6 * g_syncsStarted);
        EXPECT_FALSE(g_syncWaitedInVain);
        // Every wait on the same thread, and not the run's own.
        const std::lock_guard lock(g_threadsMutex);
        EXPECT_EQ(g_syncThreads.size(), 1u);
        EXPECT_FALSE(g_syncThreads.contains(std::this_thread::get_id()));
    }
}

// A long run of outputs that stay is written ahead: the sync of the outputs
// held so far starts on the helper while later rows go on, and the run still
// ends with every output named.
TEST(SyncEvents, OutputsAreWrittenAheadWhileLaterRowsGoOn)
{
    // Room for every output in the group, so that only the write ahead
    // syncs before the end.
    const size_t files = DurableGroup::kWriteAheadOutputs + 8;
    if (!RoomInTheGroupFor(files + 1)) {
        GTEST_SKIP() << "the process may not open enough files to hold them all";
    }

    TempDir dir;
    ScriptedHost host;
    // Three chunks each, so that every stream has an event pass.
    for (size_t i = 0; i < files; ++i) {
        host.Register(dir.Write("f" + std::to_string(i) + ".bin", RandomBytes(50000, int(i))));
    }
    g_syncThreads.clear();
    g_syncsStarted = 0;
    // The sync ahead stays under way until a pass of the run has seen it
    // with rows still left; those rows wait (once) for it to begin, however
    // late the helper gets the processor.
    std::atomic<bool> seenWithRowsLeft{false};
    const SyncHold hold([&] { return seenWithRowsLeft.load(); });
    bool waitedForTheSync = false;
    host.onEvents = [&](int) {
        if (host.list.Count() > 0 && host.list.Count() <= 8 && !waitedForTheSync) {
            waitedForTheSync = true;
            WaitFor([] { return g_syncsStarted > 0; });
        }
        if (g_syncsUnderWay > 0 && host.list.Count() > 0) {
            seenWithRowsLeft = true;
        }
    };
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(host.list.Count(), 0);
    EXPECT_TRUE(seenWithRowsLeft);
    for (size_t i = 0; i < files; ++i) {
        EXPECT_TRUE(std::filesystem::exists(dir / ("f" + std::to_string(i) + ".QAV"))) << i;
    }
    const std::lock_guard lock(g_threadsMutex);
    EXPECT_EQ(g_syncThreads.size(), 1u);
    EXPECT_FALSE(g_syncThreads.contains(std::this_thread::get_id()));
}

// Outputs written ahead get their names on the helper, but only once the sync
// that began after they were written has succeeded; the flush names the rest
// and fails, naming nothing more, when a sync ahead failed.
TEST(SyncEvents, AnOutputWrittenAheadIsNamedOnlyOnceItsSyncSucceeded)
{
    const size_t files = DurableGroup::kWriteAheadOutputs;
    if (!RoomInTheGroupFor(files + 1)) {
        GTEST_SKIP() << "the process may not open enough files to hold them all";
    }
    for (const int syncErrno : {0, EIO}) {
        SCOPED_TRACE(syncErrno);
        TempDir dir;
        ScriptedHost host;
        DiskWaiter waiter;
        DurableGroup group;
        const auto add = [&](const std::string& name) {
            auto output = std::make_unique<PendingOutput>(dir / name);
            ASSERT_EQ(output->Create(0644), 0);
            const std::vector<uint8_t> bytes = RandomBytes(1000, uint32_t(name.size()));
            ASSERT_EQ(::write(output->Fd(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
            group.Add(std::move(output), bytes.size());
        };
        const auto named = [&](size_t from, size_t to) {
            size_t count = 0;
            for (size_t i = from; i < to; ++i) {
                count += std::filesystem::exists(dir / ("f" + std::to_string(i))) ? 1 : 0;
            }
            return count;
        };
        for (size_t i = 0; i < files; ++i) {
            add("f" + std::to_string(i));
        }
        g_syncErrno = syncErrno;
        // The helper's sync stays under way until the names were looked at.
        std::atomic<bool> looked{false};
        std::optional<SyncHold> hold(std::in_place, [&] { return looked.load(); });
        group.WriteAhead(waiter);
        EXPECT_FALSE(waiter.Idle());
        // While the helper's sync is under way, not one has its name.
        EXPECT_TRUE(WaitFor([&] { return g_syncsUnderWay > 0 || waiter.Idle(); }));
        EXPECT_EQ(named(0, files), 0u);
        looked = true;
        EXPECT_TRUE(WaitFor([&] { return waiter.Idle(); }));
        hold.reset();
        // Before any flush: named once the sync succeeded, else not at all.
        EXPECT_EQ(named(0, files), syncErrno == 0 ? files : 0u);
        add("f" + std::to_string(files));
        EXPECT_EQ(named(files, files + 1), 0u);
        EXPECT_TRUE(group.Holds(dir / "f0"));

        const tessaro::base::FileError flushed = group.Flush(waiter, host);
        EXPECT_EQ(flushed.error, syncErrno);
        EXPECT_TRUE(group.Empty());
        EXPECT_EQ(named(0, files + 1), syncErrno == 0 ? files + 1 : 0u);
        EXPECT_EQ(flushed.path.empty(), syncErrno == 0);
        g_syncErrno = 0;
    }
}

// Work started ahead on the helper ends before the next wait's work begins.
TEST(SyncEvents, AWaitComesAfterTheWorkStartedAhead)
{
    DiskWaiter waiter;
    ScriptedHost host;
    std::atomic<bool> aheadDone{false};
    ASSERT_TRUE(waiter.Start([&aheadDone] {
        ::usleep(100 * 1000);
        aheadDone = true;
        return 5;
    }));
    EXPECT_FALSE(waiter.Idle());
    // The helper is busy: nothing more is started.
    EXPECT_FALSE(waiter.Start([] { return 0; }));
    bool sawAheadDone = false;
    EXPECT_EQ(waiter.Wait(host,
                          [&] {
                              sawAheadDone = aheadDone;
                              return 7;
                          }),
              7);
    EXPECT_TRUE(sawAheadDone);
    EXPECT_TRUE(waiter.Idle());
}

} // namespace
