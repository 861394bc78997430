// A run on workers with one long row (hundreds of MB, CBC) among small ones:
// while it is under way the run's progress moves and the host's events run,
// and a stop ("中止", Ctrl-C) ends the run promptly and leaves nothing.
#include "container/job/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tessaro::container;
using namespace tessaro::test;

namespace {

using Clock = std::chrono::steady_clock;

// A file of `size` zero bytes that takes no room on the disk (sparse).
fs::path SparseFile(const TempDir& dir, const std::string& name, off_t size)
{
    const fs::path path = dir / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
}

TEST(LongRow, ProgressMovesEventsRunAndAStopEndsItPromptlyLeavingNothing)
{
    constexpr off_t kLong = off_t(768) << 20;
    TempDir dir;
    ScriptedHost host;
    host.settings.CBDes = true;
    host.settings.CBIdea = true;
    host.settings.RadioChain = tessaro::container::ChainChoice::Cbc;
    host.Register(dir.Write("a.txt", RandomBytes(5000, 1)));
    host.Register(SparseFile(dir, "long.bin", kLong));
    host.Register(dir.Write("z.txt", RandomBytes(7000, 2)));
    const uint64_t total = 5000 + uint64_t(kLong) + 7000;

    // The stop comes once the run's progress has moved three times in the
    // middle of the long row, each step seen from the host's events.
    int moves = 0;
    uint64_t lastDone = 0;
    int passesWhileUnderWay = 0;
    std::optional<Clock::time_point> stopped;
    host.onEvents = [&](int) {
        if (stopped || host.runProgress.empty()) {
            return;
        }
        const uint64_t done = host.runProgress.back().first;
        if (done <= 5000 || done >= total - 7000) {
            return; // not yet in the long row
        }
        ++passesWhileUnderWay;
        if (done != lastDone) {
            ++moves;
            lastDone = done;
        }
        if (moves >= 3 && host.currentJob != nullptr) {
            host.currentJob->Cancel = tessaro::engine::CancelRequest::StopAll;
            stopped = Clock::now();
        }
    };
    JobReport report;
    const FileJobResult result = RunFileJob(host, report, {.workers = 4});
    const Clock::time_point end = Clock::now();
    EXPECT_EQ(result, FileJobResult::Done);
    EXPECT_EQ(host.foreignCalls, 0);
    ASSERT_TRUE(stopped.has_value())
        << "the progress never moved within the long row (" << host.runProgress.size()
        << " progress calls, " << host.eventPasses << " event passes)";
    EXPECT_GE(passesWhileUnderWay, 3);
    // The rest of the long row takes some 20 s more in an optimized build;
    // the stop is heard within a piece of the stream (about 1 s here).
    EXPECT_LT(std::chrono::duration<double>(end - *stopped).count(), 5.0);

    // The small row before it is done, the long one stopped, nothing after.
    ASSERT_FALSE(host.heard.empty());
    EXPECT_EQ(host.heard.front().path.filename(), "a.txt");
    EXPECT_EQ(host.heard.front().outcome, RowOutcome::Encrypted);
    EXPECT_EQ(host.heard.back().path.filename(), "long.bin");
    EXPECT_EQ(host.heard.back().outcome, RowOutcome::Stopped);
    EXPECT_EQ(host.heard.size(), 2u);
    // Nothing half written is left, the sources stay as they were, and the
    // rows not done stay in the list.
    EXPECT_TRUE(PendingOutputsIn(dir.path()).empty());
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"a.QAV", "a.txt", "long.bin", "z.txt"}));
    EXPECT_EQ(fs::file_size(dir / "long.bin"), uint64_t(kLong));
    EXPECT_EQ(host.RowPaths(), (std::vector<fs::path>{dir / "long.bin", dir / "z.txt"}));
}

} // namespace
