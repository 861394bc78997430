// A run with several files under way at once, against the same run with one
// file after the other: the host hears the same things in the same order, on
// its own thread, names collide the same way, and the outputs hold the same
// bytes.
#include "container/job/FileJob.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace tessaro::container;
using namespace tessaro::test;

namespace {

// The trace of `host` with `dir` left out of the paths, so that runs in two
// directories compare.
std::vector<std::string> TraceIn(const ScriptedHost& host, const fs::path& dir)
{
    std::vector<std::string> lines;
    for (std::string line : host.trace) {
        for (size_t at; (at = line.find(dir.native())) != std::string::npos;) {
            line.replace(at, dir.native().size(), "<dir>");
        }
        lines.push_back(line);
    }
    return lines;
}

// Every container in `dir` decrypted into `dir`/out: name to bytes.
std::map<std::string, std::vector<uint8_t>> Decrypted(const fs::path& dir, const std::string& key)
{
    ScriptedHost host;
    host.settings.EditKeyText = key;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    host.settings.RadioDirIn = true;
    host.settings.EditOutDir = (dir / "out").native();
    fs::create_directory(dir / "out");
    for (const auto& name : ListDir(dir)) {
        if (name.ends_with(".QAV") && ReadAll(dir / name).size() > 8) {
            host.Register(dir / name);
        }
    }
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& name : ListDir(dir / "out")) {
        files[name] = ReadAll(dir / "out" / name);
    }
    return files;
}

struct RunSeen
{
    FileJobResult result;
    std::vector<std::string> trace;
    std::vector<std::string> offered;
    Names names;
    std::vector<fs::path> rowsLeft;
    std::map<std::string, std::vector<uint8_t>> decrypted;
};

// Files that meet every kind of row: two sources that want one output name
// (the second is asked and renamed), an output name taken before the run
// (asked and skipped), a name that comes back changed (a notice), large and
// small files.
RunSeen EncryptMixedRows(int workers, int removal)
{
    TempDir dir;
    ScriptedHost host;
    host.settings.RadioDelete = tessaro::container::RemovalChoice(removal);
    host.Register(dir.Write("a.txt", RandomBytes(200000, 1)));
    host.Register(dir.Write("a.dat", RandomBytes(5000, 2)));
    host.Register(dir.Write("b.txt", RandomBytes(1 << 20, 3)));
    std::ofstream(dir / "b.QAV") << "taken";
    host.Register(dir.Write("名前é.txt", RandomBytes(3000, 4)));
    host.Register(dir.Write("d.bin", RandomBytes(2 << 20, 5)));
    host.Register(dir.Write("e.txt", RandomBytes(10, 6)));
    host.Register(dir.Write("f.txt", {}));
    host.nameAnswers = {"a2.QAV", std::nullopt};
    JobReport report;
    RunSeen run;
    run.result = RunFileJob(host, report, {.workers = workers});
    EXPECT_EQ(host.foreignCalls, 0);
    if (workers > 1) {
        EXPECT_FALSE(host.runProgress.empty());
        if (!host.runProgress.empty()) {
            EXPECT_EQ(host.runProgress.back().first, host.runProgress.back().second);
            EXPECT_EQ(host.runProgress.back().second,
                      uint64_t(200000 + 5000 + (1 << 20) + 3000 + (2 << 20) + 10));
        }
    }
    run.trace = TraceIn(host, dir.path());
    run.offered = host.offeredNames;
    run.names = ListDir(dir.path());
    for (const auto& path : host.RowPaths()) {
        run.rowsLeft.push_back(path.filename());
    }
    run.decrypted = Decrypted(dir.path(), "secret");
    return run;
}

TEST(Workers, HostHearsEveryRowWholeAndInRowOrderAsInATurnByTurnRun)
{
    for (const int removal : {0, 1}) {
        SCOPED_TRACE(removal);
        const RunSeen inTurn = EncryptMixedRows(1, removal);
        ASSERT_EQ(inTurn.result, FileJobResult::Done);
        // The scenario does what it is meant to: two questions, the second
        // skipped, a notice.
        ASSERT_EQ(inTurn.offered, (std::vector<std::string>{"a.QAV", "b.QAV"}));
        ASSERT_EQ(inTurn.rowsLeft, std::vector<fs::path>{"b.txt"});
        ASSERT_TRUE(std::any_of(inTurn.trace.begin(), inTurn.trace.end(),
                                [](const std::string& l) { return l.starts_with("notice "); }));
        ASSERT_EQ(inTurn.decrypted.size(), 6u);
        EXPECT_EQ(inTurn.decrypted.at("a.dat"), RandomBytes(5000, 2));
        for (const int workers : {2, 4}) {
            SCOPED_TRACE(workers);
            const RunSeen onWorkers = EncryptMixedRows(workers, removal);
            EXPECT_EQ(onWorkers.result, inTurn.result);
            EXPECT_EQ(onWorkers.trace, inTurn.trace);
            EXPECT_EQ(onWorkers.offered, inTurn.offered);
            EXPECT_EQ(onWorkers.names, inTurn.names);
            EXPECT_EQ(onWorkers.rowsLeft, inTurn.rowsLeft);
            EXPECT_EQ(onWorkers.decrypted, inTurn.decrypted);
        }
    }
}

// A row that ends the run (a container of another key) ends it there: the
// rows after it, though workers may have taken them up, are never heard of,
// leave no output and stay listed.
RunSeen DecryptUntilTheWrongKey(int workers)
{
    TempDir dir;
    const std::vector<std::pair<const char*, const char*>> files = {
        {"x1.txt", "secret"}, {"x2.txt", "other"}, {"x3.txt", "secret"}, {"x4.txt", "secret"}};
    ScriptedHost host;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    for (const auto& [name, key] : files) {
        const auto container = EncryptOne(
            dir.Write(name, RandomBytes(name[1] == '3' ? 3 << 20 : 4000, 7)), WithKey(key));
        fs::remove(dir / name);
        host.Register(container);
    }
    JobReport report;
    RunSeen run;
    run.result = RunFileJob(host, report, {.workers = workers});
    EXPECT_EQ(host.foreignCalls, 0);
    EXPECT_EQ(report.cause.path, dir / "x2.QAV");
    EXPECT_TRUE(PendingOutputsIn(dir.path()).empty());
    run.trace = TraceIn(host, dir.path());
    run.names = ListDir(dir.path());
    for (const auto& path : host.RowPaths()) {
        run.rowsLeft.push_back(path.filename());
    }
    return run;
}

TEST(Workers, RowThatEndsTheRunIsTheLastOneHeard)
{
    const RunSeen inTurn = DecryptUntilTheWrongKey(1);
    ASSERT_EQ(inTurn.result, FileJobResult::WrongKey);
    ASSERT_EQ(inTurn.rowsLeft, (std::vector<fs::path>{"x2.QAV", "x3.QAV", "x4.QAV"}));
    ASSERT_EQ(inTurn.names, (Names{"x1.QAV", "x1.txt", "x2.QAV", "x3.QAV", "x4.QAV"}));
    const RunSeen onWorkers = DecryptUntilTheWrongKey(4);
    EXPECT_EQ(onWorkers.result, inTurn.result);
    EXPECT_EQ(onWorkers.trace, inTurn.trace);
    EXPECT_EQ(onWorkers.names, inTurn.names);
    EXPECT_EQ(onWorkers.rowsLeft, inTurn.rowsLeft);
}

// The cancel command reaches every worker: the run stops, the rows under way
// leave nothing, and the host hears the stop once, in row order.
TEST(Workers, StopReachesEveryWorkerAndLeavesNothing)
{
    TempDir dir;
    ScriptedHost host;
    // The slowest cascade: every worker is still under way at the first pass.
    host.settings.CBDes = true;
    host.settings.CBIdea = true;
    host.settings.RadioChain = tessaro::container::ChainChoice::Cbc;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}) {
        host.Register(dir.Write(name, RandomBytes(4 << 20, 8)));
    }
    host.onEvents = [&](int pass) {
        if (pass == 1) {
            host.currentJob->Cancel = tessaro::engine::CancelRequest::StopAll;
        }
    };
    JobReport report;
    EXPECT_EQ(RunFileJob(host, report, {.workers = 4}), FileJobResult::Done);
    EXPECT_EQ(host.foreignCalls, 0);
    EXPECT_TRUE(PendingOutputsIn(dir.path()).empty());
    // Processed rows come first, then the one stopped; nothing after it.
    ASSERT_FALSE(host.heard.empty());
    EXPECT_EQ(host.heard.back().outcome, RowOutcome::Stopped);
    for (size_t i = 0; i + 1 < host.heard.size(); ++i) {
        EXPECT_EQ(host.heard[i].outcome, RowOutcome::Encrypted);
    }
    EXPECT_LT(host.heard.size(), 5u);
    Names expected;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        expected.insert(std::string(name) + ".bin");
    }
    for (size_t i = 0; i + 1 < host.heard.size(); ++i) {
        expected.insert(host.heard[i].path.stem().native() + ".QAV");
    }
    EXPECT_EQ(ListDir(dir.path()), expected);
    EXPECT_EQ(host.list.Count(), 5 - int(host.heard.size()) + 1);
}

} // namespace

namespace {

// The default number of workers follows the long rows: small files go one
// after the other, and the usable processors bound the rest; a run that
// removes its sources takes every processor.
TEST(Workers, DefaultWorkersFollowTheLongRows)
{
    constexpr int64_t kLong = kLongRowBytes;
    struct Case
    {
        std::vector<int64_t> sizes;
        int cpus;
        int expected;
    };
    const Case cases[] = {
        {{}, 4, 1},
        {std::vector<int64_t>(2000, 4096), 2, 1},    // many small files
        {{kLong - 1, kLong - 1, kLong - 1}, 4, 1},   // just below the bound
        {{kLong, 4096, 4096, 4096}, 2, 1},           // one long row among small ones
        {{kLong, 4096, kLong}, 4, 2},                // two long rows
        {std::vector<int64_t>(8, 32 * kLong), 2, 2}, // more long rows than processors
        {std::vector<int64_t>(8, 32 * kLong), 0, 1}, // no processor count known
    };
    for (const Case& c : cases) {
        FileList list;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // Rows of files that need not exist: only their registered sizes count.
            ASSERT_TRUE(list.RegisterFound("/nowhere/", "f" + std::to_string(i), c.sizes[i], 0,
                                           list.Count(), FileStart{}));
        }
        EXPECT_EQ(DefaultWorkers(list, c.cpus, false), c.expected)
            << c.sizes.size() << " rows, " << c.cpus << " processors";
        // Rows that remove their sources wait for the disk: side by side
        // whatever their sizes.
        EXPECT_EQ(DefaultWorkers(list, c.cpus, true), std::max(c.cpus, 1))
            << c.sizes.size() << " rows, " << c.cpus << " processors, sources removed";
    }
}

} // namespace
