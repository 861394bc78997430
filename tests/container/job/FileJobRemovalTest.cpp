// The removal of a source after a run, and the read-back check before it.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "base/UniqueFd.h"
#include "container/job/FileJob.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::ListDir;
using tessaro::test::MakeContainer;
using tessaro::test::Names;
using tessaro::test::PendingOutputsIn;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadOpenFile;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::StatOf;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Removal of the source.

TEST(Removal, KeepDeleteWipeAfterEncryption)
{
    struct Case
    {
        tessaro::container::RemovalChoice choice;
        mode_t mode;
        bool sourceStays;
        bool wiped;
        bool told; // a message says the source stays
    };
    const Case cases[] = {
        {tessaro::container::RemovalChoice::Keep, 0644, true, false, false},
        {tessaro::container::RemovalChoice::Delete, 0644, false, false, false},
        {tessaro::container::RemovalChoice::Wipe, 0644, false, true, false},
        {tessaro::container::RemovalChoice::Wipe, 0444, true, false, true},
        {tessaro::container::RemovalChoice::Delete, 0444, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(RemovalChoiceNumber(c.choice)) + " mode " +
                     std::to_string(c.mode));
        TempDir dir;
        const auto bytes = RandomBytes(1000, 4);
        const auto source = dir.Write("doc.txt", bytes);
        ::chmod(source.c_str(), c.mode);
        // An open descriptor keeps the file's bytes readable after its name
        // goes, so the overwrite can be seen (a second name would forbid it).
        const tessaro::base::UniqueFd witness(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(witness.get(), 0);
        ScriptedHost host;
        host.settings.RadioDelete = c.choice;
        host.Register(source);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(host.list.Count(), 0);
        ASSERT_EQ(host.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(host.messages[0].caption, "削除エラー");
            EXPECT_NE(host.messages[0].text.find(source.native()), std::string::npos);
            EXPECT_NE(host.messages[0].text.find("読み取り専用"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(source), c.sourceStays);
        EXPECT_TRUE(fs::exists(dir / "doc.QAV"));
        const auto witnessBytes = ReadOpenFile(witness.get());
        if (c.wiped) {
            EXPECT_EQ(out, "in_file_size = 1000\n");
            ASSERT_EQ(witnessBytes.size(), 1024u);
            for (size_t i = 0; i < witnessBytes.size(); ++i) {
                ASSERT_EQ(witnessBytes[i], i % 2 ? 0xFF : 0x00) << i;
            }
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(witnessBytes, bytes);
        }
        if (c.sourceStays) {
            EXPECT_EQ(StatOf(source).st_mode & 0777, c.mode);
        }
    }
}

TEST(Removal, DecryptionRemovesTheContainer)
{
    TempDir dir;
    const auto container = MakeContainer(dir, "secret");
    ScriptedHost host;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
    host.Register(container);
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(ListDir(dir.path()), Names{"made.txt"});
    EXPECT_EQ(ReadAll(dir / "made.txt"), RandomBytes(3000, 2));
}

constexpr size_t kOneAndAHalfMiB = 3 << 19;

TEST(Removal, FailedCheckKeepsTheSourceAndTellsWhichFileAndWhy)
{
    struct Case
    {
        const char* label;
        bool noHeader;
        // Acts on an event pass once it can (true when it has): the stream
        // writes its output in batches, so the container's bytes appear late.
        std::function<bool(const TempDir& dir)> damage;
        const char* reason;
        size_t length = 400000;
    };
    const auto flipContainerByte = [](const TempDir& dir) {
        for (const auto& path : PendingOutputsIn(dir.path())) {
            if (fs::file_size(path) > 40) {
                std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
                f.seekg(40);
                const char b = char(f.get());
                f.seekp(40);
                f.put(char(b ^ 0x01));
                return true;
            }
        }
        return false;
    };
    const auto changeSource = [](const TempDir& dir) {
        std::fstream f(dir / "doc.txt", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100); // already read and enciphered
        f.put('!');
        return true;
    };
    const Case cases[] = {
        {"ContainerCorrupted", false, flipContainerByte, "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません"},
        {"ContainerCorruptedNoHeader", true, flipContainerByte,
         "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません"},
        // Changed while it is encrypted: found when the stream ends, before
        // the read-back.
        {"SourceChangedMeanwhile", false, changeSource, "読み込みの間にﾌｧｲﾙが書き換えられました"},
        {"SourceGrewMeanwhile", false,
         [](const TempDir& dir) {
             std::ofstream(dir / "doc.txt", std::ios::app) << "more";
             return true;
         },
         "読み込みの間にﾌｧｲﾙの長さが変わりました"},
        // Without header, a length that is a multiple of 8 leaves the final
        // block with no data: only its count byte can show the damage. The
        // check reads in chunks of 1 MiB, so the whole container is on disk
        // at its first event pass, before the final block is read. The block
        // becomes a copy of the one before it (ECB): it deciphers to data
        // bytes, the last of which is not the count 0.
        {"FinalBlockDamagedNoHeader", true,
         [](const TempDir& dir) {
             for (const auto& path : PendingOutputsIn(dir.path())) {
                 if (fs::file_size(path) == kOneAndAHalfMiB + 8) {
                     std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
                     char block[8];
                     f.seekg(kOneAndAHalfMiB - 8);
                     f.read(block, 8);
                     f.seekp(kOneAndAHalfMiB);
                     f.write(block, 8);
                     return f.good();
                 }
             }
             return false;
         },
         "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません", kOneAndAHalfMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Longer than one batch of the stream, so part of the container is
        // on disk while the stream still runs.
        const auto bytes = RandomBytes(c.length, 6);
        const auto source = dir.Write("doc.txt", bytes);
        ASSERT_NE(bytes.back(), 0); // the count byte of a whole last block
        ScriptedHost host;
        host.settings.RadioDelete = tessaro::container::RemovalChoice::Wipe;
        host.settings.CBNoHeader = c.noHeader;
        host.Register(source);
        bool damaged = false;
        host.onEvents = [&](int) { damaged = damaged || c.damage(dir); };
        const auto sourceBefore = ReadAll(source);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // never wiped
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "検証エラー");
        EXPECT_NE(host.messages[0].text.find(source.native()), std::string::npos);
        EXPECT_NE(host.messages[0].text.find(c.reason), std::string::npos) << host.messages[0].text;
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
        EXPECT_EQ(ListDir(dir.path()), Names{"doc.txt"});
    }
}

TEST(Removal, CancelDuringTheCheckKeepsTheSource)
{
    const auto bytes = RandomBytes(3 << 20, 16);
    for (const auto cancel :
         {tessaro::engine::CancelRequest::SkipFile, tessaro::engine::CancelRequest::StopAll}) {
        SCOPED_TRACE(int(cancel));
        TempDir dir;
        const auto source = dir.Write("f.bin", bytes);
        ScriptedHost host;
        host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
        host.Register(source);
        host.Register(dir.Write("g.bin", {1, 2, 3}));
        // The first pass once the stream is through (its progress reached
        // 100, then went back to 0): while the output is synced or read
        // back, before the removal.
        bool given = false;
        host.onEvents = [&](int) {
            const auto& p = host.progress;
            if (!given && std::find(std::find(p.begin(), p.end(), 100), p.end(), 0) != p.end()) {
                host.currentJob->Cancel = cancel;
                given = true;
            }
        };
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_TRUE(given);
        EXPECT_EQ(ReadAll(source), bytes);
        if (cancel == tessaro::engine::CancelRequest::SkipFile) { // this file: the next one is done
            EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
            EXPECT_EQ(ListDir(dir.path()), (Names{"f.bin", "g.QAV"}));
        } else { // everything: the run stops here
            EXPECT_EQ(host.RowPaths(), (std::vector<fs::path>{source, dir / "g.bin"}));
            EXPECT_EQ(ListDir(dir.path()), (Names{"f.bin", "g.bin"}));
        }
    }
}

TEST(Removal, CheckPassesForEveryLayout)
{
    // With removal chosen every container is read back; none may be refused.
    for (const bool noHeader : {false, true}) {
        for (const size_t length :
             {size_t(0), size_t(1), size_t(8), size_t(20480), size_t(1 << 21) + 3}) {
            SCOPED_TRACE(std::to_string(length) + (noHeader ? " no header" : ""));
            TempDir dir;
            const auto source = dir.Write("f.bin", RandomBytes(length, 8));
            ScriptedHost host;
            host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
            host.settings.CBNoHeader = noHeader;
            host.settings.CBIdea = true;
            host.settings.RadioChain = tessaro::container::ChainChoice::Cbc;
            host.Register(source);
            EXPECT_EQ(RunJob(host), FileJobResult::Done);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(ListDir(dir.path()), Names{"f.QAV"});
        }
    }
}

} // namespace
