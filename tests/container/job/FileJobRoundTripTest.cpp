// Whole runs that encrypt and decrypt back: the layout of a container for each
// choice of options, and a container of known bytes.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "container/job/FileJob.h"
#include "engine/Cascade.h"
#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "engine/KeyMaterial.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"
#include "tests/engine/TestHex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::kSourceTime;
using tessaro::test::Le32;
using tessaro::test::ListDir;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::SetTimes;
using tessaro::test::TempDir;
using tessaro::test::ToHex;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase
{
    const char* label;
    bool feal, des, idea;
    // Indexes 0 to 4 choose 4, 8, 16, 32 and 64 rounds. The case with index 9 shows that an index
    // outside the list counts as 16.
    int comboFeal; // index of the rounds list
    int chain;     // RadioChain index
    bool noHeader;
    bool cryptName;
    bool outDir;
    size_t length;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.label;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// The container is made by one host and decrypted by a second one with the same settings, so
// nothing but the files on disk passes between the two runs.
TEST_P(RoundTrip, EncryptsToTheLayoutAndDecryptsToTheSameBytes)
{
    const RoundTripCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "out");
    const auto bytes = RandomBytes(c.length, uint32_t(c.length) + 7);
    const auto source = dir.Write("src/report.doc", bytes);
    SetTimes(source, kSourceTime);

    JobSettings settings;
    settings.EditKeyText = "round trip key";
    settings.CBOnlyQav = false; // a container without header is decrypted as chosen
    settings.CBFeal = c.feal;
    settings.CBDes = c.des;
    settings.CBIdea = c.idea;
    settings.ComboBoxFeal = c.comboFeal;
    settings.RadioChain = tessaro::container::ChainChoice(c.chain);
    settings.CBNoHeader = c.noHeader;
    settings.CBCryptFN = c.cryptName;
    settings.RadioDirIn = c.outDir;
    // The directory is set even when RadioDirIn is off, which shows that it is then ignored and
    // the output lands beside the source.
    settings.EditOutDir = (dir / "out").native();
    const fs::path outputDir = c.outDir ? dir / "out" : dir / "src";

    ScriptedHost enc;
    enc.settings = settings;
    enc.settings.RadioSelED =
        tessaro::container::ExecuteMode::Automatic; // automatic: a plain file is encrypted
    enc.Register(source);
    ASSERT_EQ(RunJob(enc), FileJobResult::Done);
    EXPECT_EQ(enc.list.Count(), 0);
    EXPECT_TRUE(enc.messages.empty());
    const fs::path container = outputDir / "report.QAV";
    if (c.outDir) {
        EXPECT_EQ(ListDir(dir / "src"), Names{"report.doc"});
        EXPECT_EQ(ListDir(dir / "out"), Names{"report.QAV"});
    } else {
        EXPECT_EQ(ListDir(dir / "src"), (Names{"report.doc", "report.QAV"}));
    }

    const auto raw = ReadAll(container);
    const int rounds[] = {4, 8, 16, 32, 64};
    if (c.noHeader) {
        // A container without header records no length, so one to eight bytes of padding are added
        // even to whole blocks: 100 bytes give 104, 8 give 16 and 0 give 8.
        EXPECT_EQ(raw.size(), (c.length / 8 + 1) * 8);
    } else {
        const size_t headerSize = 26 + 10;
        // The header records the length, so the data is just rounded up to whole blocks: 7 bytes
        // give 8, 1000 stay 1000 and 0 add nothing. The assertion also guards the fixed offsets
        // read below.
        ASSERT_EQ(raw.size(), headerSize + (c.length + 7) / 8 * 8);
        EXPECT_EQ(std::string(raw.begin(), raw.begin() + 5), "QAV01");
        // Bit 0x08 is set when the stored name is enciphered.
        EXPECT_EQ(raw[5], c.cryptName ? 0x0F : 0x07);
        EXPECT_EQ(raw[6], c.comboFeal >= 0 && c.comboFeal < 5 ? rounds[c.comboFeal] : 16);
        EXPECT_EQ(raw[7], c.chain + 1);
        // FEAL counts 1, DES 2 and IDEA 4, so the full cascade stores 7 and DES alone stores 2.
        // The two key check bytes that follow at 9 and 10 are compared in the golden container
        // test.
        EXPECT_EQ(raw[8], (c.feal ? 1 : 0) | (c.des ? 2 : 0) | (c.idea ? 4 : 0));
        EXPECT_EQ(raw[11], 1);
        EXPECT_EQ(raw[12], 1);
        EXPECT_EQ(Le32(raw, 13), c.length);
        EXPECT_EQ(Le32(raw, 17), uint32_t(kSourceTime));
        EXPECT_EQ(Le32(raw, 21), 0u);
        EXPECT_EQ(raw[25], 10);
        const std::string storedName(raw.begin() + 26, raw.begin() + 36);
        EXPECT_EQ(storedName == "report.doc", !c.cryptName);
    }

    // Without this, decrypting in the source's directory would meet the taken name report.doc, and
    // the final comparison could read the original instead of the decrypted file.
    fs::remove(source);
    ScriptedHost dec;
    dec.settings = settings;
    // A container without header does not look like one: decrypt it explicitly.
    dec.settings.RadioSelED = c.noHeader ? tessaro::container::ExecuteMode::Decrypt
                                         : tessaro::container::ExecuteMode::Automatic;
    dec.Register(container);
    EXPECT_EQ(dec.list.Row(0).typeText, c.noHeader ? "   " : "QAV01");
    ASSERT_EQ(RunJob(dec), FileJobResult::Done);
    EXPECT_EQ(dec.list.Count(), 0);
    // The original name is kept in the header; without one the run can only drop the extension of
    // report.QAV.
    const std::string plainName = c.noHeader ? "report" : "report.doc";
    EXPECT_EQ(ListDir(outputDir), (Names{"report.QAV", plainName}));
    EXPECT_EQ(ReadAll(outputDir / plainName), bytes);
}

// The lengths sit around the 8-byte block and the chunk of 20480 bytes: 0, 7 and 8 bytes, one
// exact chunk, 41000 = 2 * 20480 + 40 for a short third chunk, and 65539, which is no multiple of
// 8.
INSTANTIATE_TEST_SUITE_P(
    Options, RoundTrip,
    ::testing::Values(
        RoundTripCase{"Feal16EcbHeader", true, false, false, 2, 0, false, false, false, 1000},
        RoundTripCase{"Feal4CbcNameEnciphered", true, false, false, 0, 1, false, true, false,
                      20480},
        RoundTripCase{"Feal64EcbEmpty", true, false, false, 4, 0, false, false, false, 0},
        RoundTripCase{"DesCbcThreeChunks", false, true, false, 2, 1, false, false, false, 41000},
        RoundTripCase{"IdeaEcbSevenBytes", false, false, true, 2, 0, false, false, false, 7},
        RoundTripCase{"CascadeCbcNameEncipheredOutDir", true, true, true, 3, 1, false, true, true,
                      65539},
        RoundTripCase{"UnknownRoundsIndexMeans16", true, false, false, 9, 0, false, false, false,
                      100},
        RoundTripCase{"Feal8CbcNoHeader", true, false, false, 1, 1, true, false, false, 100},
        RoundTripCase{"CascadeEcbNoHeaderWholeChunk", true, true, true, 2, 0, true, false, false,
                      20480},
        RoundTripCase{"Feal32NoHeaderEmptyOutDir", true, false, false, 3, 0, true, false, true, 0},
        RoundTripCase{"DesIdeaCbcNoHeaderMultipleOf8", false, true, true, 2, 1, true, false, false,
                      8}),
    [](const auto& info) { return std::string(info.param.label); });

// A full container from known inputs. The header is built from the format
// table and the payload with the cascade directly; the hexadecimal text pins
// the whole file, since every existing container depends on these bytes.
TEST(GoldenContainer, KnownInputsGiveKnownBytes)
{
    TempDir dir;
    std::vector<uint8_t> plain(16);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = uint8_t(i);
    }
    const auto source = dir.Write("golden.bin", plain);
    // 946684800 is 0x386D4380, which the header holds with its low byte first as 80 43 6D 38.
    SetTimes(source, 946684800);
    JobSettings settings;
    settings.EditKeyText = "Tessaro";
    settings.CBFeal = settings.CBDes = settings.CBIdea = true;
    settings.ComboBoxFeal = 2;
    settings.RadioChain = tessaro::container::ChainChoice::Cbc;
    settings.CBCryptFN = true;
    const auto container = EncryptOne(source, settings);

    tessaro::engine::KeyMaterial key;
    ASSERT_EQ(tessaro::engine::MakeKeyMaterial(tessaro::engine::KeyInputMethod::NormalText,
                                               "Tessaro", "", key),
              tessaro::engine::KeyMaterialResult::Ok);
    tessaro::engine::KeyCheck check;
    tessaro::engine::MakeKeyCheck(key, check);
    std::vector<uint8_t> expected = {'Q',      'A',      'V',  '0', '1', 0x0F, 16, 2, 7,
                                     check[0], check[1], 1,    1,   16,  0,    0,  0, 0x80,
                                     0x43,     0x6D,     0x38, 0,   0,   0,    0,  10};
    std::string name = "golden.bin";
    // The name's keystream is built from 64, the key and a fixed initial block, so the rounds,
    // chain mode and ciphers chosen for the data do not affect it. The ten bytes of the name keep
    // their length.
    tessaro::engine::FealKeystream ks(64, key.data(),
                                      tessaro::engine::frozen::kFileNameInitialBlock);
    ks.Apply(reinterpret_cast<uint8_t*>(name.data()), name.size());
    expected.insert(expected.end(), name.begin(), name.end());
    tessaro::engine::CipherJob job;
    job.ChainMode = 2;
    job.UseFeal = job.UseDes = job.UseIdea = 1;
    job.FealRounds = 16;
    job.Key = key;
    std::vector<uint8_t> payload = plain;
    uint8_t chain[8] = {};
    // The payload is transformed in place as two 8-byte blocks, starting from a chain block of
    // zeros. Sixteen bytes fill the blocks exactly, so no padding follows.
    tessaro::engine::Cascade(job).Transform(payload.data(), 2, chain);
    expected.insert(expected.end(), payload.begin(), payload.end());

    const auto bytes = ReadAll(container);
    // This comparison uses the same engine code on both sides, so a change in the key material or
    // the ciphers would alter both and go unnoticed. The literal text below catches that. Its
    // lines hold the 26 fixed bytes, the 10 bytes of the name and the 16 bytes of data.
    EXPECT_EQ(ToHex(bytes), ToHex(expected));
    EXPECT_EQ(ToHex(bytes), "51415630310F1002077F1E01011000000080436D38000000000A"
                            "5FDB4D0C5F71418E3747"
                            "DE7ED96C579736ACC0165C2267B29F1C");
}

} // namespace
