// Pins the fixed values of the formats through what they produce. A failure
// here means existing containers or saved settings would no longer open:
// never "fix" this test by changing the expected values.
#include "GoldenCbcStream.h"
#include "TestHex.h"
#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "engine/KeyMaterial.h"
#include "engine/StreamProcessor.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tessaro::engine;
using tessaro::test::ToHex;

namespace {

// Known-answer tests: key derivation, the FEAL keystream and ProcessStream run on fixed input, and
// what they give is compared with literals. TextKey supplies the key material, and Keystream makes
// the bytes of a given initial block visible. The stream tests write their data to a temporary
// directory, encipher it through a CipherJob with a host that ignores progress and event calls,
// and read the output back. The filler test alone has no literal, since its expected bytes are
// rebuilt from the current second.
class NullHost final : public StreamHost
{
public:
    void SetProgress(int) override {}
    void ProcessEvents() override {}
};

KeyMaterial TextKey(std::string_view text)
{
    // EXPECT, not ASSERT, since ASSERT returns without a value and this function returns a key.
    // After a failure the test goes on with what the key then holds.
    KeyMaterial key{};
    EXPECT_EQ(MakeKeyMaterial(KeyInputMethod::NormalText, text, {}, key), KeyMaterialResult::Ok);
    return key;
}

std::string Keystream(int rounds, const uint8_t* key, const std::array<uint8_t, 8>& iv)
{
    // Apply changes the buffer in place, so starting from zeros leaves a result that depends on
    // rounds, key and initial block alone.
    std::array<uint8_t, 16> bytes{};
    FealKeystream(rounds, key, iv).Apply(bytes.data(), bytes.size());
    return ToHex(bytes);
}

TEST(GoldenValues, TextKeyAndKeyCheck)
{
    const KeyMaterial key = TextKey("Tessaro");
    EXPECT_EQ(ToHex(key), "A5AA327D18D99709533FD75649706300");
    KeyCheck check;
    MakeKeyCheck(key, check);
    EXPECT_EQ(ToHex(check), "7F1E");
}

TEST(GoldenValues, KeystreamInitialBlocks)
{
    const uint8_t key[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Keystream(32, key, frozen::kFillerInitialBlock), "B93FA37B002EDEC4E84C1C61885D1049");
    EXPECT_EQ(Keystream(64, key, frozen::kFileNameInitialBlock),
              "87EEBC71AD4BA2072937E074D2CFE282");
    // Same key and 64 rounds as for the file name block: only the initial block makes these two
    // outputs differ.
    EXPECT_EQ(Keystream(64, key, frozen::kSavedKeyInitialBlock),
              "F27D9FDD4542C8C440957CBE8C8DA6E1");
}

TEST(GoldenValues, FillerIsTheClockKeyedKeystream)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t now = uint32_t(std::time(nullptr));
        uint8_t filler[16];
        FillRandom(filler, sizeof filler);
        // If the second turned between the two clock reads, FillRandom may have used either value,
        // so the attempt is dropped.
        if (uint32_t(std::time(nullptr)) != now) {
            continue;
        }
        uint8_t key[8];
        for (int i = 0; i < 4; ++i) {
            // The second goes in low byte first, twice over: 0x01020304 gives the key 04 03 02 01
            // 04 03 02 01.
            key[i] = key[4 + i] = uint8_t(now >> (8 * i));
        }
        std::array<uint8_t, 16> expected{};
        FealKeystream(32, key, frozen::kFillerInitialBlock).Apply(expected.data(), 16);
        EXPECT_EQ(ToHex(filler, 16), ToHex(expected));
        return;
    }
    FAIL() << "clock kept changing seconds";
}

TEST(GoldenValues, FullCascadeStream)
{
    tessaro::test::TempDir dir;
    std::vector<uint8_t> plain(64);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = uint8_t(i * 3);
    }
    const auto source = dir.Write("plain", plain);
    for (int chain : {1, 2}) {
        CipherJob job;
        job.HasHeader = 1; // a multiple of 8 with header: no filler bytes
        job.ChainMode = chain;
        job.UseFeal = job.UseDes = job.UseIdea = 1;
        job.FealRounds = 16;
        job.Key = TextKey("Tessaro");
        job.DataLength = int64_t(plain.size());
        NullHost host;
        // One file for each chain mode, because a stream with header appends to an existing
        // output.
        const auto out = dir / ("out" + std::to_string(chain));
        ASSERT_EQ(ProcessStream(job, host, source, out), kStreamOk);
        // The first 8 bytes agree in both modes, as CBC starts from a zero chaining value; from
        // the second block on they differ.
        EXPECT_EQ(ToHex(tessaro::test::ReadAll(out)),
                  chain == 1 ? "1FBCAD4B25599EEE67ED9CCE97FDBD9C2EF8B08DBD1B19CD676A2E532DFC0B63"
                               "8FD38557B6A6FDF71083E3F74444C6D1E16139D7275B13DD722ABB55F2C33FAA"
                             : "1FBCAD4B25599EEEA1219C257D98140E2FC6157ADBAE30F366B27C67375860E0"
                               "C884144845A58907FFF40B1FA8C926794797B20F9D4804B8B9385D34CBBD7CDC");
    }
}

// Longer than two chunks in CBC: the bytes after each chunk boundary depend
// on the chaining value carried over it.
TEST(GoldenValues, CbcStreamAcrossChunkBoundaries)
{
    namespace golden = tessaro::test::golden_cbc;
    tessaro::test::TempDir dir;
    const auto source = dir.Write("plain", golden::Plain());
    CipherJob job;
    job.HasHeader = 1;
    job.ChainMode = kCbc;
    job.UseFeal = job.UseDes = job.UseIdea = 1;
    job.FealRounds = 16;
    job.Key = TextKey(golden::kKeyText);
    job.DataLength = int64_t(golden::kLength);
    NullHost host;
    ASSERT_EQ(ProcessStream(job, host, source, dir / "out"), kStreamOk);
    ASSERT_TRUE(std::filesystem::exists(dir / "out"));
    const auto out = tessaro::test::ReadAll(dir / "out");
    // Must stop the test on a mismatch: the last block read below is bytes 61440 to 61447, the
    // very end of the output.
    ASSERT_EQ(out.size(), golden::kLength);
    for (const auto& block : golden::kBlocks) {
        EXPECT_EQ(ToHex(out.data() + block.offset, 8), block.hex) << "block at " << block.offset;
    }
    EXPECT_EQ(golden::Digest(out.data(), out.size()), golden::kDigest);
}

} // namespace
