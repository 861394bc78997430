// Damaged input: a header whose values or recorded length cannot be right,
// and a decryption without header that cannot be taken for a sound one.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "container/format/QavFormat.h"
#include "container/job/FileJob.h"
#include "engine/Cascade.h"
#include "engine/Feal.h"
#include "engine/KeyMaterial.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::ListDir;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Without header only the count byte of the last block tells a sound
// decryption from a wrong key or a file this program did not write.

// A container without header made by hand: `plain` and its last block with
// `countByte` behind the filler, enciphered in ECB with FEAL-16 (the
// scripted window's algorithm) under the normal text key `key`.
std::vector<uint8_t> HeaderlessContainer(const std::vector<uint8_t>& plain, const std::string& key,
                                         uint8_t countByte)
{
    tessaro::engine::CipherJob job;
    job.UseFeal = 1;
    job.FealRounds = 16;
    job.ChainMode = tessaro::engine::kEcb;
    EXPECT_EQ(tessaro::engine::MakeKeyMaterial(tessaro::engine::KeyInputMethod::NormalText, key, "",
                                               job.Key),
              tessaro::engine::KeyMaterialResult::Ok);
    std::vector<uint8_t> data = plain;
    data.resize((plain.size() / 8 + 1) * 8, 0xAB);
    data.back() = countByte;
    uint8_t chain[8] = {};
    tessaro::engine::Cascade(job).Transform(data.data(), data.size() / 8, chain);
    return data;
}

// The count byte that deciphering the last block of `container` under `key`
// gives.
int DecipheredCountByte(const std::vector<uint8_t>& container, const std::string& key)
{
    tessaro::engine::CipherJob job;
    job.Direction = 1;
    job.UseFeal = 1;
    job.FealRounds = 16;
    job.ChainMode = tessaro::engine::kEcb;
    EXPECT_EQ(tessaro::engine::MakeKeyMaterial(tessaro::engine::KeyInputMethod::NormalText, key, "",
                                               job.Key),
              tessaro::engine::KeyMaterialResult::Ok);
    std::vector<uint8_t> last(container.end() - 8, container.end());
    uint8_t chain[8] = {};
    tessaro::engine::Cascade(job).Transform(last.data(), 1, chain);
    return last.back();
}

TEST(HeaderlessDecryption, RemovesTheContainerOnlyWhenTheCountByteIsSound)
{
    const auto plain = RandomBytes(100, 20);
    const auto sound = HeaderlessContainer(plain, "secret", 100 % 8);
    // A wrong key whose deciphered count byte is not 0 to 7 (nearly all are).
    std::string wrongKey = "wrong";
    while (DecipheredCountByte(sound, wrongKey) <= 7) {
        wrongKey += "!";
    }
    auto longer = sound;
    longer.insert(longer.end(), {1, 2, 3});
    struct Case
    {
        const char* label;
        std::vector<uint8_t> container;
        std::string key;
        const char* doubt; // empty: believable
    };
    const Case cases[] = {
        {"Sound", sound, "secret", ""},
        {"WrongKey", sound, wrongKey, "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ ("},
        {"CountByteThisProgramNeverWrites", HeaderlessContainer(plain, "secret", 9), "secret",
         "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ (9) が0から7の範囲にありません"},
        {"NotWholeBlocks", longer, "secret", "ﾌｧｲﾙの長さ (107 ﾊﾞｲﾄ) が8ﾊﾞｲﾄの倍数ではありません"},
        {"Empty", {}, "secret", "ﾌｧｲﾙが空です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto container = dir.Write("box.QAV", c.container);
        ScriptedHost host;
        host.settings.EditKeyText = c.key;
        host.settings.CBNoHeader = true;
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
        host.settings.CBOnlyQav = false; // without header no row is a container
        host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
        host.Register(container);
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        if (std::string(c.doubt).empty()) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(host.list.Count(), 0);
            EXPECT_EQ(ListDir(dir.path()), Names{"box"});
            EXPECT_EQ(ReadAll(dir / "box"), plain);
            continue;
        }
        // The output stays as the format has it; so do the container and
        // its row, and the user learns why.
        EXPECT_EQ(ListDir(dir.path()), (Names{"box", "box.QAV"}));
        EXPECT_EQ(ReadAll(container), c.container);
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{container});
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "検証エラー");
        EXPECT_EQ(host.messages[0].icon, MessageIcon::Exclamation);
        const std::string& text = host.messages[0].text;
        EXPECT_TRUE(
            text.starts_with("\"" + container.native() + "\"の復号結果を確認できませんでした\n"))
            << text;
        EXPECT_NE(text.find(c.doubt), std::string::npos) << text;
        EXPECT_NE(text.find("復号したﾌｧｲﾙ\"" + (dir / "box").native() +
                            "\"は残し、暗号化ﾌｧｲﾙは削除していません"),
                  std::string::npos)
            << text;
    }
}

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
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
        host.settings.RadioDelete = tessaro::container::RemovalChoice::Wipe;
        host.Register(container);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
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
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    host.settings.RadioDelete =
        tessaro::container::RemovalChoice::Wipe; // wipe: never for the damaged one
    host.Register(container);
    host.Register(sound);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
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

} // namespace
