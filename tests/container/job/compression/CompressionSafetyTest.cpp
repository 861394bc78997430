// Runs with compression through the real archiver library, where plaintext
// copies arise: a killed run leaves none behind for long, the check that the
// archive gives the source back writes none, permission bits carry through
// to the expanded file, and the cancel command stops the archiver itself.
#include "container/job/ArchiverLibrary.h"
#include "container/job/FileJob.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

using namespace tessaro::container;
using tessaro::test::InChild;
using tessaro::test::ListDir;
using tessaro::test::ReadAll;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;

std::vector<uint8_t> Text(size_t n)
{
    return tessaro::test::CompressibleText(n, 29);
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The status text shown last ends with `suffix`.
bool Showing(const ScriptedHost& host, const std::string& suffix)
{
    return !host.statusTexts.empty() && host.statusTexts.back().ends_with(suffix);
}

class CompressedRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv(kArchiverDirVariable, TESSARO_ARCHIVER_DIR, 1);
        ::setenv("QAVTMP", scratch.path().c_str(), 1);
    }

    void TearDown() override { ::unsetenv("QAVTMP"); }

    // Settings of an encryption with compression that removes the source.
    static JobSettings Compressing(int removal)
    {
        JobSettings s;
        s.EditKeyText = "secret";
        s.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
        s.cbComp = true;
        s.RadioDelete = tessaro::container::RemovalChoice(removal);
        return s;
    }

    TempDir dir, scratch;
};

// A SIGKILL in the middle of an encryption leaves no output behind; the
// archive (compressed plaintext) in the dead run's private directory goes at
// the start of the next run.
TEST_F(CompressedRun, KilledRunLeavesNoOutputAndItsArchiveGoesWithTheNextRun)
{
    const auto plain = Text(3 << 20);
    const auto source = dir.Write("report.doc", plain);
    const auto end = InChild([&] {
        ScriptedHost host;
        host.settings = Compressing(2);
        host.Register(source);
        host.onEvents = [&](int) {
            if (Showing(host, "を処理中")) { // the container is being written
                ::raise(SIGKILL);
            }
        };
        (void)RunJob(host); // the run is killed inside
        return 1;           // never reached
    });
    ASSERT_EQ(end.signal, SIGKILL);
    ASSERT_EQ(ListDir(dir.path()), Names{"report.doc"});
    EXPECT_EQ(ReadAll(source), plain);
    const Names left = ListDir(scratch.path());
    ASSERT_EQ(left.size(), 1u);
    const fs::path dead = scratch.path() / *left.begin();
    EXPECT_TRUE(dead.filename().native().starts_with("tessaro-"));
    EXPECT_TRUE(fs::exists(dead / "report.LZH"));

    // Any later run of the same user, with or without compression.
    ScriptedHost next;
    next.settings = Compressing(0);
    next.settings.cbComp = false;
    next.Register(dir.Write("other.txt", {'o'}));
    ASSERT_EQ(RunJob(next), FileJobResult::Done);
    EXPECT_TRUE(ListDir(scratch.path()).empty());
}

// The check that the archive gives the source back compares as it expands:
// with a file size limit far below the source's size (but above the
// archive's), nothing that size is ever written, and the source goes.
TEST_F(CompressedRun, CheckOfTheArchiveWritesNoExpandedCopy)
{
    const auto plain = Text(3 << 20);
    const auto source = dir.Write("report.doc", plain);
    const auto end = InChild(
        [&] {
            ScriptedHost host;
            host.settings = Compressing(1);
            host.Register(source);
            const FileJobResult code = RunJob(host);
            return code == FileJobResult::Done && host.messages.empty() && host.list.Count() == 0
                       ? 0
                       : 1;
        },
        1 << 20);
    EXPECT_EQ(end.exitCode, 0);
    ASSERT_EQ(ListDir(dir.path()), Names{"report.QAV"});
    EXPECT_LT(fs::file_size(dir / "report.QAV"), uintmax_t(1) << 20);
    EXPECT_TRUE(ListDir(scratch.path()).empty());

    ScriptedHost dec;
    dec.settings = Compressing(1);
    dec.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    dec.Register(dir / "report.QAV");
    ASSERT_EQ(RunJob(dec), FileJobResult::Done);
    ASSERT_EQ(ListDir(dir.path()), Names{"report.doc"});
    EXPECT_EQ(ReadAll(dir / "report.doc"), plain);
}

// The container takes the source's permission bits, the expanded file the
// container's.
TEST_F(CompressedRun, ExpandedFileKeepsTheSourcesPermissionBits)
{
    for (const mode_t mode : {mode_t(0600), mode_t(0640)}) {
        SCOPED_TRACE(mode);
        TempDir local;
        const auto source = local.Write("report.doc", Text(50000));
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        ScriptedHost enc;
        enc.settings = Compressing(1);
        enc.Register(source);
        ASSERT_EQ(RunJob(enc), FileJobResult::Done);
        EXPECT_EQ(ModeOf(local / "report.QAV"), mode);

        ScriptedHost dec;
        dec.settings = Compressing(1);
        dec.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
        dec.Register(local / "report.QAV");
        ASSERT_EQ(RunJob(dec), FileJobResult::Done);
        EXPECT_EQ(ListDir(local.path()), Names{"report.doc"});
        EXPECT_EQ(ModeOf(local / "report.doc"), mode);
    }
}

// The cancel command reaches into the archiver while it compresses: nothing
// is written, the source stays, and the choice is followed.
TEST_F(CompressedRun, CancelStopsTheCompression)
{
    for (const auto cancel :
         {tessaro::engine::CancelRequest::StopAll, tessaro::engine::CancelRequest::SkipFile}) {
        SCOPED_TRACE(int(cancel));
        TempDir local;
        const auto plain = Text(3 << 20);
        const auto source = local.Write("report.doc", plain);
        const auto next = local.Write("next.txt", {'n'});
        ScriptedHost host;
        host.settings = Compressing(1);
        host.Register(source);
        host.Register(next);
        int compressing = 0;
        host.onEvents = [&](int) {
            // The first pass comes before the archiver starts; the second from
            // inside it.
            if (Showing(host, "を圧縮中") && ++compressing == 2) {
                host.currentJob->Cancel = cancel;
            }
        };
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_GE(compressing, 2);
        ASSERT_TRUE(fs::exists(source));
        EXPECT_EQ(ReadAll(source), plain);
        EXPECT_FALSE(fs::exists(local / "report.QAV"));
        EXPECT_TRUE(ListDir(scratch.path()).empty());
        if (cancel == tessaro::engine::CancelRequest::SkipFile) { // this file: the next one is done
            EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
            EXPECT_EQ(ListDir(local.path()), (Names{"next.QAV", "report.doc"}));
        } else { // everything
            EXPECT_EQ(host.RowPaths(), (std::vector<fs::path>{source, next}));
            EXPECT_EQ(ListDir(local.path()), (Names{"next.txt", "report.doc"}));
        }
    }
}

// The cancel command reaches into the archiver while it expands: nothing is
// expanded, the decrypted archive stays, and the user is told.
TEST_F(CompressedRun, CancelStopsTheExpansion)
{
    const auto plain = Text(3 << 20);
    const auto source = dir.Write("report.doc", plain);
    ScriptedHost enc;
    enc.settings = Compressing(1);
    enc.Register(source);
    ASSERT_EQ(RunJob(enc), FileJobResult::Done);

    ScriptedHost host;
    host.settings = Compressing(0);
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    host.Register(dir / "report.QAV");
    int expanding = 0;
    host.onEvents = [&](int) {
        if (Showing(host, "を展開中") && ++expanding == 2) {
            host.currentJob->Cancel = tessaro::engine::CancelRequest::StopAll;
        }
    };
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_GE(expanding, 2);
    EXPECT_EQ(ListDir(dir.path()), (Names{"report.LZH", "report.QAV"}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "展開中止");
    EXPECT_NE(host.messages[0].text.find((dir / "report.LZH").native()), std::string::npos);
}

} // namespace
