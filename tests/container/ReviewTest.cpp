// Runs that check what a row's record and a damaged header lead to: a row
// left in the list keeps the header it was registered with, and a header
// whose recorded length cannot be right never passes for a decryption.
#include "container/CompressionStage.h"
#include "container/FileJob.h"
#include "container/QavFormat.h"
#include "tests/common/TempDir.h"
#include "tests/container/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::EnvVar;
using tessaro::test::ListDir;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;

// Three chunks: the stream lets events run once, after its second chunk.
constexpr size_t kThreeChunks = 50000;

// An encryption run over `host`'s rows in which the user skips the file at
// the first event pass.
void EncryptAndSkip(ScriptedHost& host)
{
    host.settings.RadioSelED = 1;
    host.onEvents = [&host](int pass) {
        if (pass == 1) {
            host.currentJob->Cancel = 2; // "this file"
        }
    };
    ASSERT_EQ(RunFileJob(host), kJobDone);
    ASSERT_EQ(host.rows.size(), 1u);
    host.onEvents = nullptr;
}

TEST(RowRecord, SkippedEncryptionOfAContainerLeavesItsHeaderAsRegistered)
{
    TempDir dir;
    const auto bytes = RandomBytes(kThreeChunks, 21);
    const auto container = EncryptOne(dir.Write("made.txt", bytes), WithKey("secret"));
    fs::remove(dir / "made.txt");

    // Encrypting the container again is begun and skipped; the row stays.
    ScriptedHost host;
    host.settings.CBAutoRen = true;
    host.Register(container);
    EncryptAndSkip(host);
    EXPECT_EQ(ListDir(dir.path()), Names{"made.QAV"});

    // The same row, decrypted now, gives the original file.
    host.settings.RadioSelED = 0;
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_TRUE(host.rows.empty());
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "made.txt"}));
    EXPECT_EQ(ReadAll(dir / "made.txt"), bytes);
}

TEST(RowRecord, SkippedEncryptionOfAPlainFileStillFailsTheKeyCheck)
{
    TempDir dir;
    const auto bytes = RandomBytes(kThreeChunks, 22);
    const auto source = dir.Write("plain.txt", bytes);
    ScriptedHost host;
    host.Register(source);
    EncryptAndSkip(host);

    // Decrypting a file that is no container, with every row taken: the key
    // check finds no header and ends the run; nothing is written or removed.
    host.settings.RadioSelED = 2;
    host.settings.CBOnlyQav = false;
    host.settings.RadioDelete = 1;
    EXPECT_EQ(RunFileJob(host), kJobWrongKey);
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
    EXPECT_EQ(ListDir(dir.path()), Names{"plain.txt"});
    EXPECT_EQ(ReadAll(source), bytes);
}

// Writes `value` as the recorded data length of `container`.
void SetDataLength(const fs::path& container, uint32_t value)
{
    std::fstream f(container, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(qav::kOffsetDataLength);
    for (int i = 0; i < 4; ++i) {
        f.put(char(uint8_t(value >> (8 * i))));
    }
}

TEST(DamagedHeader, NegativeDataLengthEndsWithAReadFailureAndKeepsTheContainer)
{
    for (const uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0xFFFFF000u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const auto container =
            EncryptOne(dir.Write("made.txt", RandomBytes(3000, 23)), WithKey("secret"));
        fs::remove(dir / "made.txt");
        SetDataLength(container, length);
        const auto before = ReadAll(container);

        ScriptedHost host;
        host.settings.RadioSelED = 0;
        host.settings.RadioDelete = 2;
        host.Register(container);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunFileJob(host), kJobReadFailed);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // nothing wiped
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{container});
        EXPECT_EQ(ListDir(dir.path()), Names{"made.QAV"});
        EXPECT_EQ(ReadAll(container), before);
    }
}

// A stage that "compresses" by copying and records where it is asked to
// expand.
class CopyingStage final : public CompressionStage
{
public:
    bool LoadArchiver(JobHost&) override { return true; }
    StageResult LhaCompress(JobHost&, const fs::path& scratch, const fs::path& source,
                            fs::path& archivePath, const CancelCheck&) override
    {
        archivePath = scratch / (source.stem().native() + ".LZH");
        fs::copy_file(source, archivePath);
        return StageResult::Done;
    }
    StageResult CompareArchive(const fs::path& archive, const fs::path& source,
                               const CancelCheck&) override
    {
        return ReadAll(archive) == ReadAll(source) ? StageResult::Done : StageResult::Failed;
    }
    StageResult LhaExpand(JobHost&, const fs::path& archive, const fs::path& outputDirectory, bool,
                          const CancelCheck&) override
    {
        expanded = archive;
        expandDirectory = outputDirectory;
        return StageResult::Done;
    }
    fs::path expanded, expandDirectory;
};

// Changes the working directory for the lifetime of the object.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const fs::path& dir) : m_old(fs::current_path())
    {
        fs::current_path(dir);
    }
    ~WorkingDirectory() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

TEST(RelativeRow, ExpansionGoesIntoTheDirectoryOfTheOutput)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    const auto bytes = RandomBytes(100, 24);
    dir.Write("box.txt", bytes);
    const WorkingDirectory cwd(dir.path());
    CopyingStage stage;
    for (const int mode : {1, 2}) {
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioSelED = mode;
        host.Register(mode == 1 ? "box.txt" : "box.QAV"); // without directory
        EXPECT_EQ(RunFileJob(host, stage), kJobDone);
        EXPECT_TRUE(host.rows.empty());
    }
    EXPECT_EQ(ListDir(dir.path()), (Names{"box.LZH", "box.QAV", "box.txt"}));
    EXPECT_EQ(ReadAll(dir / "box.LZH"), bytes);
    // The directory handed on is the one the decrypted archive is in, never
    // an empty path (which a command line would turn into the root).
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(stage.expandDirectory, dir.path(), ec)) << stage.expandDirectory;
    EXPECT_TRUE(fs::equivalent(stage.expanded.parent_path(), stage.expandDirectory, ec))
        << stage.expanded;
}

} // namespace
