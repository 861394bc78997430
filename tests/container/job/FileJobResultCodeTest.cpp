// Runs that end with a result code: the disk and the list stay as they were.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "container/job/FileJob.h"
#include "engine/KeyMaterial.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::ListDir;
using tessaro::test::MakeContainer;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::WithFileSizeLimit;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Result codes, and that a run ending with one leaves the disk and the list
// as they were.

struct ResultCase
{
    const char* label;
    FileJobResult expected;
    // Prepares the run: `dir` holds "report.doc", registered in `host`.
    std::function<void(const TempDir& dir, ScriptedHost& host)> setup;
    // Why a key file cannot be used: the run's notice names the file and
    // says this. None for the other codes.
    const char* keyFileReason = nullptr;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResultCode : public ::testing::TestWithParam<ResultCase>
{
};

// The source is registered first, then the case's setup changes settings, rows or files, and then
// the directory and the rows are recorded. Files that a setup adds or removes thus belong to the
// state that the run has to preserve. RunFileJob is called directly because the test also needs
// the report.
TEST_P(ResultCode, EndsTheRunAndLeavesEverythingAsItWas)
{
    const ResultCase& c = GetParam();
    TempDir dir;
    const auto source = dir.Write("report.doc", RandomBytes(50000, 1));
    ScriptedHost host;
    host.Register(source);
    c.setup(dir, host);
    const Names before = ListDir(dir.path());
    const auto rowsBefore = host.RowPaths();

    JobReport report;
    EXPECT_EQ(RunFileJob(host, report), c.expected);
    EXPECT_EQ(ListDir(dir.path()), before);
    EXPECT_EQ(host.RowPaths(), rowsBefore);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(host.currentJob, nullptr);
    // Why a key file cannot be used travels as the cause of the result.
    if (c.keyFileReason) {
        EXPECT_EQ(report.cause.Describe(), host.settings.EditKeyFile + ": " + c.keyFileReason);
    }
}

// A key text whose check value agrees with that of `key` in its first byte
// and differs in its second.
std::string KeyWithOtherSecondCheckByte(const std::string& key)
{
    // The search tries the texts "wrong 0", "wrong 1" and so on, and ends through the return
    // alone. `material` serves both the right key and the tries, so `right` has to be computed
    // before the loop overwrites it. If check values are evenly spread, a first byte agrees about
    // once in 256 tries.
    tessaro::engine::KeyMaterial material;
    tessaro::engine::KeyCheck right, other;
    (void)tessaro::engine::MakeKeyMaterial(tessaro::engine::KeyInputMethod::NormalText, key, "",
                                           material);
    tessaro::engine::MakeKeyCheck(material, right);
    for (int i = 0;; ++i) {
        const std::string text = "wrong " + std::to_string(i);
        (void)tessaro::engine::MakeKeyMaterial(tessaro::engine::KeyInputMethod::NormalText, text,
                                               "", material);
        tessaro::engine::MakeKeyCheck(material, other);
        // The second condition matters because a text that agreed in both bytes would pass the key
        // check, and the case could not end with WrongKey.
        if (other[0] == right[0] && other[1] != right[1]) {
            return text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ResultCode,
    ::testing::Values(
        ResultCase{"NoCipher", FileJobResult::NoAlgorithm,
                   [](const TempDir&, ScriptedHost& h) {
                       h.settings.CBFeal = h.settings.CBDes = h.settings.CBIdea = false;
                       h.settings.EditKeyText = ""; // checked before the key
                   }},
        ResultCase{"NoCipherEmptyList", FileJobResult::NoAlgorithm,
                   [](const TempDir&, ScriptedHost& h) {
                       h.ClearRows();
                       // Switching off CBFeal alone leaves no cipher, so this case depends on the
                       // scripted host starting with CBDes and CBIdea off.
                       h.settings.CBFeal = false;
                   }},
        ResultCase{"EmptyKeyText", FileJobResult::KeyTextEmpty,
                   [](const TempDir&, ScriptedHost& h) { h.settings.EditKeyText = ""; }},
        ResultCase{"EmptyKeyTextEmptyList", FileJobResult::KeyTextEmpty,
                   [](const TempDir&, ScriptedHost& h) {
                       h.ClearRows();
                       h.settings.EditKeyText = "";
                   }},
        ResultCase{"NoKeyInputMethod", FileJobResult::KeyTextEmpty,
                   [](const TempDir&, ScriptedHost& h) {
                       h.settings.RadioKeyInput = tessaro::engine::KeyInputMethod(-1);
                   }},
        ResultCase{"MissingKeyFile", FileJobResult::KeyFileUnusable,
                   [](const TempDir& d, ScriptedHost& h) {
                       h.settings.RadioKeyInput = tessaro::engine::KeyInputMethod::KeyFile;
                       h.settings.EditKeyFile = (d / "no-key-file").native();
                   },
                   "開けません: No such file or directory"},
        ResultCase{"KeyFileIsADirectory", FileJobResult::KeyFileUnusable,
                   [](const TempDir& d, ScriptedHost& h) {
                       h.settings.RadioKeyInput = tessaro::engine::KeyInputMethod::KeyFile;
                       // POSIX lets a directory be opened for reading, so a failed open cannot be
                       // relied on to catch this; the expected reason speaks of the file type.
                       h.settings.EditKeyFile = d.path().native();
                   },
                   "通常のﾌｧｲﾙではありません"},
        ResultCase{"KeyFileIsADevice", FileJobResult::KeyFileUnusable,
                   [](const TempDir&, ScriptedHost& h) {
                       h.settings.RadioKeyInput = tessaro::engine::KeyInputMethod::KeyFile;
                       // This device opens and delivers bytes without end, so it has to be refused
                       // by its type; reading up to the end of the file would not finish.
                       h.settings.EditKeyFile = "/dev/zero";
                   },
                   "通常のﾌｧｲﾙではありません"},
        ResultCase{"KeyFileIsAFifo", FileJobResult::KeyFileUnusable,
                   [](const TempDir& d, ScriptedHost& h) {
                       // A plain open of a FIFO for reading blocks until a writer appears, and
                       // there is none here, so the run has to find out the type without waiting.
                       // The FIFO is made before the directory is recorded and must still be there
                       // afterwards.
                       ASSERT_EQ(::mkfifo((d / "key.fifo").c_str(), 0600), 0);
                       h.settings.RadioKeyInput = tessaro::engine::KeyInputMethod::KeyFile;
                       h.settings.EditKeyFile = (d / "key.fifo").native();
                   },
                   "通常のﾌｧｲﾙではありません"},
        ResultCase{"KeyFileEmpty", FileJobResult::KeyFileUnusable,
                   [](const TempDir& d, ScriptedHost& h) {
                       h.settings.RadioKeyInput = tessaro::engine::KeyInputMethod::KeyFile;
                       h.settings.EditKeyFile = d.Write("empty.key", {}).native();
                   },
                   "空のﾌｧｲﾙです"},
        ResultCase{"NoChainMode", FileJobResult::NoAlgorithm,
                   [](const TempDir&, ScriptedHost& h) {
                       h.settings.RadioChain = tessaro::container::ChainChoice(-1);
                   }},
        ResultCase{"OutDirIsAFile", FileJobResult::BadOutputDir,
                   [](const TempDir& d, ScriptedHost& h) {
                       h.settings.RadioDirIn = true;
                       h.settings.EditOutDir = (d / "report.doc").native();
                   }},
        ResultCase{"OutDirMissing", FileJobResult::BadOutputDir,
                   [](const TempDir& d, ScriptedHost& h) {
                       h.settings.RadioDirIn = true;
                       // The run must not create the directory: the listing afterwards would then
                       // differ from the one taken before.
                       h.settings.EditOutDir = (d / "missing").native();
                   }},
        ResultCase{"OutDirEmpty", FileJobResult::BadOutputDir,
                   [](const TempDir&, ScriptedHost& h) { h.settings.RadioDirIn = true; }},
        ResultCase{"OutputCannotBeCreated", FileJobResult::WriteFailed,
                   [](const TempDir& d, ScriptedHost& h) {
                       // The answer to the name question names a missing directory.
                       std::ofstream(d / "report.QAV") << "taken";
                       // Because report.QAV is taken, the run asks for another name. This answer
                       // is not taken, but its parent directory does not exist, so creating the
                       // output fails after the name was settled.
                       h.nameAnswers.push_back("missing/report.QAV");
                   }},
        ResultCase{"SourceGone", FileJobResult::ReadFailed,
                   [](const TempDir& d, ScriptedHost&) { fs::remove(d / "report.doc"); }},
        ResultCase{"SourceUnreadable", FileJobResult::ReadFailed,
                   [](const TempDir& d, ScriptedHost&) {
                       // Opens, but every read fails.
                       fs::remove(d / "report.doc");
                       // The row was registered while the path was still a regular file. On Linux,
                       // opening a directory for reading succeeds and read fails with EISDIR,
                       // which separates this case from SourceGone.
                       fs::create_directory(d / "report.doc");
                   }},
        ResultCase{"WrongKey", FileJobResult::WrongKey,
                   [](const TempDir& d, ScriptedHost& h) {
                       const auto container = MakeContainer(d, "the right key");
                       // The row of report.doc has to go: in automatic mode it would be encrypted
                       // first, which would add a file and drop the row before the wrong key is
                       // met.
                       h.ClearRows();
                       h.Register(container);
                       h.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
                       h.settings.EditKeyText = "a wrong key";
                   }},
        ResultCase{"KeyCheckDiffersInTheSecondByteOnly", FileJobResult::WrongKey,
                   [](const TempDir& d, ScriptedHost& h) {
                       const auto container = MakeContainer(d, "the right key");
                       h.ClearRows();
                       h.Register(container);
                       h.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
                       // A run that compared just the first check byte would accept this key and
                       // write out wrongly deciphered data.
                       h.settings.EditKeyText = KeyWithOtherSecondCheckByte("the right key");
                   }},
        ResultCase{"PlainFileDecrypted", FileJobResult::WrongKey,
                   [](const TempDir&, ScriptedHost& h) {
                       h.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
                       // With CBOnlyQav on, the plain file would be passed over and the run would
                       // end with Done, without reaching the key check.
                       h.settings.CBOnlyQav = false;
                   }},
        ResultCase{"Version2Container", FileJobResult::WrongKey,
                   [](const TempDir& d, ScriptedHost& h) {
                       const std::string v2 = "QAV02" + std::string(100, 'x');
                       const auto path = d.Write("old.QAV", {v2.begin(), v2.end()});
                       h.ClearRows();
                       h.Register(path);
                       // The row is shown as QAV01 although the file begins with QAV02. The rule
                       // that passes over a row with another version text therefore does not
                       // apply, and the run goes on to the key check.
                       EXPECT_EQ(h.list.Row(0).typeText, "QAV01");
                       h.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// A limit on the size of written files plays the part of the full disk. Every case has to end with
// WriteFailed, keep its row and leave no partial output behind.
TEST(WriteFailures, FullDiskEndsWithFourAndLeavesNothing)
{
    struct Case
    {
        const char* label;
        rlim_t limit;
        bool noHeader;
        int mode; // RadioSelED
    };
    // For "big.bin" the header takes 26 + 7 = 33 bytes, so a limit of 10 already stops the header.
    // A limit of 30000 lets the header through and stops the 100000 data bytes part way, on
    // encryption as well as on decryption.
    const Case cases[] = {
        {"HeaderWrite", 10, false, 1},
        {"PayloadWithHeader", 30000, false, 1},
        {"PayloadWithoutHeader", 30000, true, 1},
        {"Decryption", 30000, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        auto source = dir.Write("big.bin", RandomBytes(100000, 5));
        // Mode 2 decrypts, so the container is made here, before the limit applies: it is itself
        // larger than 30000 bytes. big.bin is removed so that its name is free for the decrypted
        // output.
        if (c.mode == 2) {
            source = EncryptOne(source, WithKey("secret"));
            fs::remove(dir / "big.bin");
        }
        const Names before = ListDir(dir.path());
        const int code = WithFileSizeLimit(c.limit, [&] {
            ScriptedHost host;
            host.settings.CBNoHeader = c.noHeader;
            host.settings.RadioSelED = tessaro::container::ExecuteMode(c.mode);
            host.Register(source);
            const FileJobResult result = RunJob(host);
            // The host exists only inside the lambda, so the row is counted here; 100 reports that
            // the list did not keep its row.
            return host.list.Count() == 1 ? ExitStatusOf(result) : 100;
        });
        EXPECT_EQ(code, ExitStatusOf(FileJobResult::WriteFailed));
        EXPECT_EQ(ListDir(dir.path()), before);
    }
}

// A long key file is read with the event pump running: the cancel command
// stops the run there, before any row.
TEST(KeyFile, CancelWhileTheKeyFileIsReadStopsBeforeAnyRow)
{
    // While the key file is read no row has been started, so skipping one file has to stop the run
    // just as stopping everything does.
    for (const auto cancel :
         {tessaro::engine::CancelRequest::StopAll, tessaro::engine::CancelRequest::SkipFile}) {
        SCOPED_TRACE(int(cancel));
        TempDir dir;
        const auto key = dir.Write("big.key", RandomBytes(4 << 20, 17));
        ScriptedHost host;
        host.settings.RadioKeyInput = tessaro::engine::KeyInputMethod::KeyFile;
        host.settings.EditKeyFile = key.native();
        host.Register(dir.Write("a.txt", RandomBytes(100, 18)));
        bool jobReachable = false;
        host.onEvents = [&](int pass) {
            if (pass == 1) {
                jobReachable = host.currentJob != nullptr;
                if (jobReachable) {
                    host.currentJob->Cancel = cancel;
                }
            }
        };
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_TRUE(jobReachable);
        // Exactly one pass shows that reading stopped at the cancel; a second one would mean that
        // the run went on after the request.
        EXPECT_EQ(host.eventPasses, 1);
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{dir / "a.txt"});
        EXPECT_EQ(ListDir(dir.path()), (Names{"a.txt", "big.key"}));
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress.back(), 0);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(host.notices.empty());
    }
}

} // namespace
