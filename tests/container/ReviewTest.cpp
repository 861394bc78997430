// Runs that check what a row's record and a damaged header lead to: a row
// left in the list keeps the header it was registered with, and a header
// whose recorded length cannot be right never passes for a decryption.
#include "container/CompressionStage.h"
#include "container/FileJob.h"
#include "container/QavFormat.h"
#include "tests/common/ReadBytes.h"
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
using tessaro::test::ReadAtLeast;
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

TEST(DamagedHeader, NegativeDataLengthIsPassedOverAndKeepsTheContainer)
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
        EXPECT_EQ(RunFileJob(host), kJobDone);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // nothing wiped
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "ﾍｯﾀﾞｴﾗｰ");
        EXPECT_NE(host.messages[0].text.find("ﾃﾞｰﾀ長 (" + std::to_string(int32_t(length)) +
                                             ") が不正です"),
                  std::string::npos)
            << host.messages[0].text;
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{container});
        EXPECT_EQ(ListDir(dir.path()), Names{"made.QAV"});
        EXPECT_EQ(ReadAll(container), before);
    }
}

// A damaged header, or a payload of another length than the header records:
// the row is passed over with a message naming the file and what is wrong,
// nothing is written, nothing removed, and the run goes on with the next
// row.
struct DamageCase
{
    const char* label;
    // Changes the bytes of a container of 3001 bytes named "made.txt" (a
    // header of 34 bytes, a payload of 3008).
    std::function<void(std::vector<uint8_t>& raw)> damage;
    const char* what; // the second line of the message
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.label;
}

void SetByte(std::vector<uint8_t>& raw, size_t at, uint8_t value)
{
    raw[at] = value;
}

void SetLength(std::vector<uint8_t>& raw, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        raw[qav::kOffsetDataLength + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

constexpr size_t kHeaderSize = qav::kFixedHeaderSize + 8; // "made.txt"
constexpr size_t kPayloadSize = 3008;

const DamageCase kDamages[] = {
    {"Rounds255", [](auto& r) { SetByte(r, qav::kOffsetFealRounds, 255); },
     "FEALの段数 (255) が不正です"},
    {"Rounds66", [](auto& r) { SetByte(r, qav::kOffsetFealRounds, 66); },
     "FEALの段数 (66) が不正です"},
    {"Rounds100", [](auto& r) { SetByte(r, qav::kOffsetFealRounds, 100); },
     "FEALの段数 (100) が不正です"},
    {"RoundsOdd", [](auto& r) { SetByte(r, qav::kOffsetFealRounds, 15); },
     "FEALの段数 (15) が不正です"},
    {"RoundsZero", [](auto& r) { SetByte(r, qav::kOffsetFealRounds, 0); },
     "FEALの段数 (0) が不正です"},
    {"Chain0", [](auto& r) { SetByte(r, qav::kOffsetChainMode, 0); }, "連鎖ﾓｰﾄﾞ (0) が不正です"},
    {"Chain3", [](auto& r) { SetByte(r, qav::kOffsetChainMode, 3); }, "連鎖ﾓｰﾄﾞ (3) が不正です"},
    {"Chain255", [](auto& r) { SetByte(r, qav::kOffsetChainMode, 255); },
     "連鎖ﾓｰﾄﾞ (255) が不正です"},
    {"FourthCipher", [](auto& r) { SetByte(r, qav::kOffsetAlgorithms, 0x09); },
     "暗号ｱﾙｺﾞﾘｽﾞﾑの指定 (0x09) が不正です"},
    {"UndefinedCipherBit", [](auto& r) { SetByte(r, qav::kOffsetAlgorithms, 0x41); },
     "暗号ｱﾙｺﾞﾘｽﾞﾑの指定 (0x41) が不正です"},
    {"NoKeyCheckFlag", [](auto& r) { SetByte(r, qav::kOffsetFlags, 0x06); },
     "ﾌﾗｸﾞ (0x06) が不正です"},
    {"NoNameFlag", [](auto& r) { SetByte(r, qav::kOffsetFlags, 0x03); }, "ﾌﾗｸﾞ (0x03) が不正です"},
    {"LaterVersionWithoutBit1", [](auto& r) { SetByte(r, qav::kOffsetFlags, 0x15); },
     "ﾌﾗｸﾞ (0x15) が不正です"},
    {"FixedByte", [](auto& r) { SetByte(r, qav::kOffsetFixed1, 0); }, "固定値 (0, 1) が不正です"},
    {"Reserved", [](auto& r) { SetByte(r, qav::kOffsetReserved + 2, 1); },
     "予約領域が0ではありません"},
    // The length byte says 0, the name is still there: the payload would be
    // read from inside the name.
    {"NameLengthZeroNameStillThere", [](auto& r) { SetByte(r, qav::kOffsetNameLength, 0); },
     "ﾌｧｲﾙ名の長さが0です"},
    {"EmptyName",
     [](auto& r) {
         SetByte(r, qav::kOffsetNameLength, 0);
         r.erase(r.begin() + qav::kOffsetName, r.begin() + long(kHeaderSize));
     },
     "ﾌｧｲﾙ名の長さが0です"},
    {"LengthZero", [](auto& r) { SetLength(r, 0); },
     "ﾃﾞｰﾀの長さ (3008 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (0 ﾊﾞｲﾄ) に合いません"},
    {"LengthOne", [](auto& r) { SetLength(r, 1); },
     "ﾃﾞｰﾀの長さ (3008 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (1 ﾊﾞｲﾄ) に合いません"},
    {"LengthEight", [](auto& r) { SetLength(r, 8); },
     "ﾃﾞｰﾀの長さ (3008 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (8 ﾊﾞｲﾄ) に合いません"},
    {"LengthOneLess", [](auto& r) { SetLength(r, 3000); },
     "ﾃﾞｰﾀの長さ (3008 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (3000 ﾊﾞｲﾄ) に合いません"},
    {"LengthBeyondThePayload", [](auto& r) { SetLength(r, 3009); },
     "ﾃﾞｰﾀの長さ (3008 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (3009 ﾊﾞｲﾄ) に合いません"},
    // All the data is there, but not the whole last block.
    {"PayloadCutInsideTheFiller", [](auto& r) { r.pop_back(); },
     "ﾃﾞｰﾀの長さ (3007 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (3001 ﾊﾞｲﾄ) に合いません"},
    {"PayloadOneBlockShort", [](auto& r) { r.resize(r.size() - 8); },
     "ﾃﾞｰﾀの長さ (3000 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (3001 ﾊﾞｲﾄ) に合いません"},
    {"PayloadOneBlockLong", [](auto& r) { r.insert(r.end(), 8, 0x5A); },
     "ﾃﾞｰﾀの長さ (3016 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (3001 ﾊﾞｲﾄ) に合いません"},
    {"HeaderOnly", [](auto& r) { r.resize(kHeaderSize); },
     "ﾃﾞｰﾀの長さ (0 ﾊﾞｲﾄ) がﾍｯﾀﾞのﾃﾞｰﾀ長 (3001 ﾊﾞｲﾄ) に合いません"},
};

class DamagedContainer : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedContainer, IsPassedOverWithAMessageAndKept)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const auto container =
        EncryptOne(dir.Write("made.txt", RandomBytes(3001, 23)), WithKey("secret"));
    const auto sound = EncryptOne(dir.Write("next.txt", RandomBytes(100, 24)), WithKey("secret"));
    fs::remove(dir / "made.txt");
    fs::remove(dir / "next.txt");
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(container, kHeaderSize + kPayloadSize, raw));
    ASSERT_EQ(raw.size(), kHeaderSize + kPayloadSize);
    c.damage(raw);
    dir.Write("made.QAV", raw);

    ScriptedHost host;
    host.settings.RadioSelED = 0;
    host.settings.RadioDelete = 2; // wipe: never for the damaged one
    host.Register(container);
    host.Register(sound);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunFileJob(host), kJobDone);
    // The next row was decrypted and its container wiped.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "in_file_size = " + std::to_string(26 + 8 + 104) + "\n");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "ﾍｯﾀﾞｴﾗｰ");
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(host.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(host.messages[0].text, "\"" + container.native() + "\"は壊れています\n" + c.what);
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{container});
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "next.txt"}));
    EXPECT_EQ(ReadAll(container), raw);
    EXPECT_EQ(ReadAll(dir / "next.txt"), RandomBytes(100, 24));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedContainer, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.label); });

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
