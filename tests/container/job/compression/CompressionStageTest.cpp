// Runs with compression on: the archiver library is loaded for real, archives
// are made before encryption and expanded after decryption.
#include "container/format/QavHeader.h"
#include "container/job/ArchiverLibrary.h"
#include "container/job/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace tessaro::container;
using tessaro::test::ListDir;
using tessaro::test::ReadAll;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;

namespace {

std::vector<uint8_t> TextBytes(size_t n)
{
    return tessaro::test::CompressibleText(n, 11);
}

class CompressionRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv(kArchiverDirVariable, TESSARO_ARCHIVER_DIR, 1);
        ::setenv("QAVTMP", m_scratch.path().c_str(), 1);
        m_plain = TextBytes(200000);
        m_dir.Write("report.doc", m_plain);
    }

    // Encrypts report.doc with compression into report.QAV and removes the
    // source, which the run does only after expanding the archive again and
    // finding the source's bytes.
    void EncryptCompressed()
    {
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
        host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
        host.Register(m_dir / "report.doc");
        ASSERT_EQ(RunJob(host), FileJobResult::Done);
        ASSERT_TRUE(host.messages.empty()) << host.messages[0].text;
        ASSERT_TRUE(std::filesystem::exists(m_dir / "report.QAV"));
        ASSERT_FALSE(std::filesystem::exists(m_dir / "report.doc"));
        // The archive lived in the run's private scratch directory and is gone.
        EXPECT_TRUE(ListDir(m_scratch.path()).empty());
    }

    FileJobResult Decrypt(bool compress, bool autoRename, ScriptedHost& host)
    {
        host.settings.cbComp = compress;
        host.settings.CBAutoRen = autoRename;
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
        host.Register(m_dir / "report.QAV");
        return RunJob(host);
    }

    TempDir m_dir, m_scratch;
    std::vector<uint8_t> m_plain;
};

TEST_F(CompressionRun, HeaderNamesTheArchiveAndDecryptingWithoutExpansionGivesIt)
{
    EncryptCompressed();
    QavHeader header;
    ASSERT_EQ(header.ReadHeader(m_dir / "report.QAV"), kReadHeaderOk);
    tessaro::engine::KeyMaterial unused{};
    EXPECT_EQ(header.GetFileName(unused), "report.LZH");
    EXPECT_LT(header.DataLength, int32_t(m_plain.size())); // text compresses

    ScriptedHost host;
    ASSERT_EQ(Decrypt(false, false, host), FileJobResult::Done);
    const auto archive = ReadAll(m_dir / "report.LZH");
    EXPECT_EQ(int64_t(archive.size()), header.DataLength);
    ASSERT_GE(archive.size(), 7u);
    EXPECT_EQ(std::string(archive.begin() + 2, archive.begin() + 7), "-lh5-");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "report.doc"));
}

TEST_F(CompressionRun, DecryptingWithExpansionGivesTheFileAndNoArchive)
{
    EncryptCompressed();
    ScriptedHost host;
    ASSERT_EQ(Decrypt(true, false, host), FileJobResult::Done);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(ReadAll(m_dir / "report.doc") == m_plain);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "report.LZH"));
    // Status texts of the expansion, in order.
    const std::string expanding = "\"" + (m_dir / "report.LZH").string() + "\"を展開中";
    EXPECT_NE(std::find(host.statusTexts.begin(), host.statusTexts.end(), expanding),
              host.statusTexts.end());
}

TEST_F(CompressionRun, TakenNameRenamedWithAutoRename)
{
    EncryptCompressed();
    m_dir.Write("report.doc", {'o', 'l', 'd'});
    ScriptedHost host;
    ASSERT_EQ(Decrypt(true, true, host), FileJobResult::Done);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ReadAll(m_dir / "report.doc"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(ReadAll(m_dir / "report~0.doc") == m_plain);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "report.LZH"));
}

TEST_F(CompressionRun, TakenNameWithoutAutoRenameKeepsTheArchive)
{
    EncryptCompressed();
    m_dir.Write("report.doc", {'o', 'l', 'd'});
    ScriptedHost host;
    ASSERT_EQ(Decrypt(true, false, host), FileJobResult::Done);
    ASSERT_EQ(host.messages.size(), 1u);
    // The fixed text, and below it the archiver's reason.
    EXPECT_TRUE(host.messages[0].text.starts_with("UNLHAでエラー発生\n")) << host.messages[0].text;
    EXPECT_NE(host.messages[0].text.find("\"report.doc\" exists already"), std::string::npos);
    EXPECT_EQ(host.messages[0].caption, "UNLHA32エラー");
    // Nothing overwritten, nothing lost: the decrypted archive stays.
    EXPECT_EQ(ReadAll(m_dir / "report.doc"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "report.LZH"));
    EXPECT_EQ(ListDir(m_dir.path()),
              (std::set<std::string>{"report.LZH", "report.QAV", "report.doc"}));
}

TEST_F(CompressionRun, ContentThatIsNoArchiveStaysWithoutMessage)
{
    // Encrypted without compression, decrypted with it: not an archive.
    ScriptedHost enc;
    enc.Register(m_dir / "report.doc");
    enc.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
    ASSERT_EQ(RunJob(enc), FileJobResult::Done);
    ScriptedHost host;
    ASSERT_EQ(Decrypt(true, false, host), FileJobResult::Done);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(ReadAll(m_dir / "report.doc") == m_plain);
}

// A double quote would end a quoted path in the archiver's command line: such
// a path never goes into one.
TEST_F(CompressionRun, QuoteInAPathNeverReachesTheCommandLine)
{
    const auto source = m_dir.Write("a\" -n \"b.txt", {'x'});
    ScriptedHost host;
    host.settings.cbComp = true;
    host.Register(source);
    EXPECT_EQ(RunJob(host), FileJobResult::ArchiverFailed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "UNLHAでエラー発生");
    EXPECT_EQ(ListDir(m_dir.path()), (std::set<std::string>{"a\" -n \"b.txt", "report.doc"}));
    EXPECT_TRUE(ListDir(m_scratch.path()).empty());
}

struct MissingCase
{
    const char* name;
    const char* dir; // what the environment variable names
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArchiverMissing : public ::testing::TestWithParam<MissingCase>
{
};

// Each test runs in a process of its own, so no earlier load can hide these.
TEST_P(ArchiverMissing, RunEndsWithNineAndItsMessage)
{
    TempDir dir, empty;
    const std::string libDir =
        std::string(GetParam().dir) == "empty" ? empty.path().string() : GetParam().dir;
    ::setenv(kArchiverDirVariable, libDir.c_str(), 1);
    dir.Write("a.txt", {'a'});
    ScriptedHost host;
    host.settings.cbComp = true;
    host.Register(dir / "a.txt");
    EXPECT_EQ(RunJob(host), FileJobResult::ArchiverFailed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "\"UNLHA\"のアドレスが取得できません");
    EXPECT_EQ(host.messages[0].caption, "UNLHAエラー");
    EXPECT_EQ(host.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Stop);
    EXPECT_EQ(ListDir(dir.path()), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(host.list.Count(), 1);
}

const MissingCase kMissing[] = {
    {"LibraryMissing", "empty"},
    {"EntryPointMissing", TESSARO_NO_ENTRY_DIR},
};

INSTANTIATE_TEST_SUITE_P(Archiver, ArchiverMissing, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiverSearch, NeverTheCurrentDirectory)
{
    ::unsetenv(kArchiverDirVariable);
    TempDir elsewhere;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    const auto dirs = ArchiverSearchDirectories();
    std::filesystem::current_path(previous);
    ASSERT_FALSE(dirs.empty());
    for (const auto& dir : dirs) {
        EXPECT_TRUE(dir.is_absolute()) << dir;
        EXPECT_NE(dir, elsewhere.path());
    }
}

} // namespace
