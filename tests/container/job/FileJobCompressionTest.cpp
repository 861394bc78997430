// The compression stage as a run calls it, and where an expansion goes.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "base/UniqueFd.h"
#include "container/job/FileJob.h"
#include "container/job/internal/CompressionStage.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EnvVar;
using tessaro::test::kSourceTime;
using tessaro::test::Le32;
using tessaro::test::ListDir;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::ReadOpenFile;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::SetTimes;
using tessaro::test::StatOf;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The compression stage as the run calls it.

TEST(ScratchDirectory, FirstVariableSetWinsThenTmp)
{
    // The third row gives QAVTMP an empty string and expects TEMP, so an empty value is passed
    // over just as a null one is.
    struct Case
    {
        const char *qavtmp, *temp, *tmp, *tmpdir, *expected;
    };
    // Later columns stay filled while earlier ones drop out, which pins the order and not just the
    // fallback: the fourth row expects "/m" although TMPDIR holds "/d". The last row has nothing
    // to choose from and expects "/tmp".
    const Case cases[] = {
        {"/q", "/t", "/m", "/d", "/q"},
        {nullptr, "/t", "/m", "/d", "/t"},
        {"", "/t", "/m", "/d", "/t"},
        {nullptr, nullptr, "/m", "/d", "/m"},
        {nullptr, nullptr, nullptr, "/d", "/d"},
        {nullptr, nullptr, nullptr, nullptr, "/tmp"},
    };
    for (const Case& c : cases) {
        // All four variables are given in every round, null included, so that the environment the
        // tests are started in cannot decide the result. The objects are named because an unnamed
        // temporary would be gone before the call below.
        const EnvVar a("QAVTMP", c.qavtmp), b("TEMP", c.temp), d("TMP", c.tmp),
            e("TMPDIR", c.tmpdir);
        EXPECT_EQ(ChooseScratchDirectory(), c.expected);
    }
}

// Stands in for the archiver: "compresses" by copying behind a marker, and
// records how and when it was called.
class FakeStage final : public CompressionStage
{
public:
    // The call is recorded before the failure is decided, so a refused load still shows up in
    // calls. On failure the stage shows its own message, and the tests count on the run adding no
    // second one.
    bool LoadArchiver(JobHost& host) override
    {
        calls.push_back("load");
        if (failLoad) {
            host.ShowMessage("cannot bind", "stage", MessageIcon::Stop, MessageButtons::YesNo);
        }
        return !failLoad;
    }
    // Hands the archive's path back through archivePath. A scripted failure returns before that,
    // with archivePath untouched and no file made, but with the call and the scratch directory
    // already recorded.
    StageResult LhaCompress(JobHost&, const fs::path& scratch, const fs::path& source,
                            fs::path& archivePath, const CancelCheck&) override
    {
        calls.push_back("compress " + source.filename().native());
        scratchSeen = scratch;
        // Taken during the call because the directory is gone once the run ends. The mask drops
        // the file type and keeps the permission and special bits, so a comparison with 0700 also
        // notices a stray sticky or setgid bit.
        scratchMode = StatOf(scratch).st_mode & 07777;
        if (failCompress) {
            return StageResult::Failed;
        }
        archivePath = scratch / (SplitPath(source.filename().native()).name + ".LZH");
        auto bytes = ReadAll(source);
        // The five marker bytes make the archive differ from its source in length as well as
        // content: 3000 bytes become 3005, so a test can tell which of the two went into the
        // container.
        bytes.insert(bytes.begin(), {'-', 'l', 'h', '0', '-'});
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the file is opened below and before the run reads it.
        std::ofstream(archivePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        archiveSeen = archivePath;
        // Has to be opened here, while the name exists. The descriptor refers to the file itself,
        // so it later shows an overwriting done in place, even after the name has been deleted.
        archiveWitness = tessaro::base::UniqueFd(::open(archivePath.c_str(), O_RDONLY));
        return StageResult::Done;
    }
    // Drops the five marker bytes and compares the rest with the source. The size is tested first
    // so that begin() + 5 is not formed on a shorter archive. With archiveBroken set the answer is
    // Failed although the file itself is intact.
    StageResult CompareArchive(const fs::path& archive, const fs::path& source,
                               const CancelCheck&) override
    {
        calls.push_back("check " + archive.filename().native());
        auto bytes = ReadAll(archive);
        return !archiveBroken && bytes.size() >= 5 &&
                       std::vector<uint8_t>(bytes.begin() + 5, bytes.end()) == ReadAll(source)
                   ? StageResult::Done
                   : StageResult::Failed;
    }
    // Unpacks nothing and only records what it was given, so the decrypted archive is still in the
    // output directory when the test looks there.
    StageResult LhaExpand(JobHost&, const fs::path& archive, const fs::path& outputDirectory,
                          bool autoRename, const CancelCheck&) override
    {
        calls.push_back("expand " + archive.filename().native());
        expandDirectory = outputDirectory;
        expandAutoRename = autoRename;
        archiveAtExpand = ReadAll(archive);
        // Looks for the watched file at the moment of expansion. A check after the run could not
        // tell whether the file went before or after this call.
        if (watch) {
            watchedExistedAtExpand = fs::exists(*watch);
        }
        return StageResult::Done;
    }

    bool failLoad = false;
    bool failCompress = false;
    bool archiveBroken = false; // the archive does not give the source back
    // Holds the calls in the order they came, with file names but no directories, since the
    // scratch path changes from run to run.
    std::vector<std::string> calls;
    fs::path scratchSeen, archiveSeen, expandDirectory;
    mode_t scratchMode = 0;
    bool expandAutoRename = false;
    std::vector<uint8_t> archiveAtExpand;
    std::optional<fs::path> watch;
    // Starts as true so that a test expecting false fails if the expansion was not reached or no
    // path was watched.
    bool watchedExistedAtExpand = true;
    // Keeps the archive's bytes readable after its name goes.
    tessaro::base::UniqueFd archiveWitness;
};

// With compression and removal, the source goes only once the archive inside
// the container has been expanded again and found equal to it.
TEST(Compression, RemovalWaitsForTheArchiveToGiveTheSourceBack)
{
    // Both rounds have the same setup and differ only in the answer of CompareArchive, so the
    // different outcomes below come from that answer alone.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "archive broken" : "archive sound");
        TempDir dir, scratch;
        const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
        const auto source = dir.Write("report.doc", RandomBytes(3000, 16));
        FakeStage stage;
        stage.archiveBroken = broken;
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
        host.Register(source);
        EXPECT_EQ(RunJob(host, {&stage}), FileJobResult::Done);
        // The comparison is asked for because removal is chosen. The round trip test below
        // encrypts without choosing removal and sees no "check" call.
        EXPECT_EQ(stage.calls,
                  (std::vector<std::string>{"load", "compress report.doc", "check report.LZH"}));
        EXPECT_TRUE(fs::is_empty(scratch.path()));
        if (broken) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].caption, "検証エラー");
            EXPECT_NE(host.messages[0].text.find("圧縮ﾌｧｲﾙを展開した結果が元ﾌｧｲﾙと一致しません"),
                      std::string::npos);
            // After a failed comparison no container is left beside the source, and the row stays
            // in the list.
            EXPECT_EQ(ListDir(dir.path()), Names{"report.doc"});
            EXPECT_EQ(host.list.Count(), 1);
        } else {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(ListDir(dir.path()), Names{"report.QAV"});
            EXPECT_EQ(host.list.Count(), 0);
        }
    }
}

// The archive holds the source's plaintext: with wiping chosen it is
// overwritten before it goes, as the source is.
TEST(Compression, ArchiveIsWipedWhenWipingIsChosen)
{
    // Value 1 is the counterpart to the wiping done with 2: its archive must still be readable
    // unchanged through the descriptor, which shows that the pattern found with 2 comes from the
    // wipe.
    for (const int removal : {1, 2}) {
        SCOPED_TRACE(removal);
        TempDir dir, scratch;
        const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
        const auto bytes = RandomBytes(3000, 17);
        FakeStage stage;
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioDelete = tessaro::container::RemovalChoice(removal);
        host.Register(dir.Write("report.doc", bytes));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunJob(host, {&stage}), FileJobResult::Done);
        // Only the source's wipe is reported there.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  removal == 2 ? "in_file_size = 3000\n" : "");
        EXPECT_EQ(ListDir(dir.path()), Names{"report.QAV"});
        EXPECT_TRUE(fs::is_empty(scratch.path()));
        ASSERT_GE(stage.archiveWitness.get(), 0);
        const auto archive = ReadOpenFile(stage.archiveWitness.get());
        if (removal == 2) {
            ASSERT_EQ(archive.size(), 3072u); // 3005 bytes in whole blocks of 512
            // The pattern alternates from 0x00 at even offsets to 0xFF at odd ones, over the
            // padding up to 3072 too. ASSERT stops at the first wrong byte instead of reporting
            // thousands.
            for (size_t i = 0; i < archive.size(); ++i) {
                ASSERT_EQ(archive[i], i % 2 ? 0xFF : 0x00) << i;
            }
        } else {
            ASSERT_EQ(archive.size(), 3005u);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), archive.begin() + 5));
        }
    }
}

// A round trip in two runs: the first leaves report.QAV, which the second takes as its input. The
// source stays after the first run, so both names are expected in the directory.
TEST(Compression, EncryptsTheArchiveAndDecryptsToItBeforeExpanding)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    const auto bytes = RandomBytes(3000, 15);
    const auto source = dir.Write("report.doc", bytes);
    // Gives the source a known time, so that the last check can tell whether it was carried over
    // to the decrypted archive.
    SetTimes(source, kSourceTime);

    FakeStage stage;
    ScriptedHost enc;
    enc.settings.cbComp = true;
    enc.Register(source);
    EXPECT_EQ(RunJob(enc, {&stage}), FileJobResult::Done);
    EXPECT_EQ(stage.calls, (std::vector<std::string>{"load", "compress report.doc"}));
    EXPECT_EQ(stage.scratchSeen.parent_path(), scratch.path());
    EXPECT_EQ(stage.scratchMode, 0700u);
    EXPECT_TRUE(fs::is_empty(scratch.path())); // archive and private directory gone
    EXPECT_EQ(ListDir(dir.path()), (Names{"report.QAV", "report.doc"}));
    std::vector<uint8_t> raw;
    // The stored name starts at offset 26 and "report.LZH" has 10 characters, so 36 bytes are
    // needed for the checks below. The name recorded is the archive's, not report.doc.
    ASSERT_TRUE(ReadAtLeast(dir / "report.QAV", 36, raw));
    EXPECT_EQ(std::string(raw.begin() + 26, raw.begin() + 36), "report.LZH");
    EXPECT_EQ(Le32(raw, 13), 3005u); // the archive's length

    // A second stage object keeps the calls of the encryption out of the list compared below.
    FakeStage expand;
    expand.watch = dir / "report.QAV";
    ScriptedHost dec;
    dec.settings.cbComp = true;
    dec.settings.CBAutoRen = true;
    dec.settings.CBTimeStamp = true;
    dec.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
    dec.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    dec.Register(dir / "report.QAV");
    EXPECT_EQ(RunJob(dec, {&expand}), FileJobResult::Done);
    EXPECT_EQ(expand.calls, (std::vector<std::string>{"load", "expand report.LZH"}));
    EXPECT_FALSE(expand.watchedExistedAtExpand); // the container went first
    EXPECT_EQ(expand.expandDirectory, dir.path());
    EXPECT_TRUE(expand.expandAutoRename);
    EXPECT_EQ(expand.archiveAtExpand.size(), 3005u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expand.archiveAtExpand.begin() + 5));
    // With compression the time stamp is not set.
    EXPECT_NE(StatOf(dir / "report.LZH").st_mtime, kSourceTime);
}

TEST(Compression, ArchiverThatCannotBeBoundEndsTheRunWithNine)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    FakeStage stage;
    stage.failLoad = true;
    ScriptedHost host;
    host.settings.cbComp = true;
    host.settings.EditKeyText = ""; // the archiver is bound before the key is made
    host.Register(dir.Write("a.txt", {1}));
    EXPECT_EQ(RunJob(host, {&stage}), FileJobResult::ArchiverFailed);
    EXPECT_EQ(stage.calls, std::vector<std::string>{"load"});
    EXPECT_EQ(host.messages.size(), 1u); // the stage's own message only
    // The row stays in the list, since the run ended before any file was worked on.
    EXPECT_EQ(host.list.Count(), 1);
    EXPECT_EQ(ListDir(dir.path()), Names{"a.txt"});
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Unlike a row that is passed over, where the run still returns Done, a failed compression ends
// the whole run. The second row is there to show that it stays in the list as well.
TEST(Compression, FailedCompressionEndsTheRunWithNothingWritten)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    FakeStage stage;
    stage.failCompress = true;
    ScriptedHost host;
    host.settings.cbComp = true;
    host.Register(dir.Write("a.txt", {1}));
    host.Register(dir.Write("b.txt", {2}));
    EXPECT_EQ(RunJob(host, {&stage}), FileJobResult::ArchiverFailed);
    EXPECT_EQ(host.list.Count(), 2);
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.txt", "b.txt"}));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(Compression, ArchiveOfAPassedOverRowIsDeleted)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    // Occupies the output name, so the row is given up only after its archive has been made.
    std::ofstream(dir / "a.QAV") << "taken";
    FakeStage stage;
    ScriptedHost host;
    host.settings.cbComp = true;
    host.Register(dir.Write("a.txt", {1}));
    EXPECT_EQ(RunJob(host, {&stage}), FileJobResult::Done); // the name question is skipped
    // Shows that compression really ran. With an empty path the check that the archive no longer
    // exists would pass without meaning anything.
    ASSERT_FALSE(stage.archiveSeen.empty());
    EXPECT_FALSE(fs::exists(stage.archiveSeen));
    EXPECT_EQ(host.list.Count(), 1);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Copies without a marker, so the decrypted archive must equal the source byte for byte. One
// object serves both runs of the test below and keeps the paths of the last expansion.
class CopyingStage final : public CompressionStage
{
public:
    bool LoadArchiver(JobHost&) override { return true; }
    StageResult LhaCompress(JobHost&, const fs::path& scratch, const fs::path& source,
                            fs::path& archivePath, const CancelCheck&) override
    {
        archivePath = scratch / (source.stem().native() + ".LZH");
        // Without options copy_file throws if the target exists, so this relies on the scratch
        // directory holding no archive of that name.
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
    // The old directory is saved in the initializer list, before the body changes it. If the
    // change throws, the destructor does not run and nothing needs restoring.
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
    // Declared after dir and therefore destroyed before it, so the process has left the temporary
    // directory by the time dir is destroyed.
    const WorkingDirectory cwd(dir.path());
    CopyingStage stage;
    // The order matters: mode 1 encrypts box.txt into box.QAV, and mode 2 decrypts that container
    // into box.LZH.
    for (const int mode : {1, 2}) {
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioSelED = tessaro::container::ExecuteMode(mode);
        const char* name = mode == 1 ? "box.txt" : "box.QAV";
        host.Register(name);
        // The list names it by its whole path; a record may still name it
        // without directory.
        host.list.Row(0).file->Path = name;
        EXPECT_EQ(RunJob(host, {&stage}), FileJobResult::Done);
        // A finished row leaves the list even though its input file stays on disk, as the listing
        // below shows.
        EXPECT_EQ(host.list.Count(), 0);
    }
    EXPECT_EQ(ListDir(dir.path()), (Names{"box.LZH", "box.QAV", "box.txt"}));
    EXPECT_EQ(ReadAll(dir / "box.LZH"), bytes);
    // The directory handed on is the one the decrypted archive is in, never
    // an empty path (which a command line would turn into the root).
    std::error_code ec;
    // Compares the directories themselves and not their spelling, so a relative form is accepted
    // too. With an error code an empty or missing path gives false instead of throwing.
    EXPECT_TRUE(fs::equivalent(stage.expandDirectory, dir.path(), ec)) << stage.expandDirectory;
    EXPECT_TRUE(fs::equivalent(stage.expanded.parent_path(), stage.expandDirectory, ec))
        << stage.expanded;
}

} // namespace
