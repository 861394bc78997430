// CBC encryption runs one block at a time through routines of its own (a lone
// cipher keeps the block in its own form from block to block; two or three
// pass it from stage to stage in registers). Each is checked against what
// does not share that code: the multi-block CBC decryption, which must give
// the plain bytes back; a chain written out with the single-block routines
// and XORs; and the published known answers, which a zero chaining value
// turns into a CBC stream of one repeated cipher block.
#include "TestHex.h"
#include "engine/Cascade.h"
#include "engine/CipherJob.h"
#include "engine/Des.h"
#include "engine/Feal.h"
#include "engine/Idea.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tessaro::engine;
using tessaro::test::FromHex;
using tessaro::test::RandomFrom;
using tessaro::test::ToHex;

namespace {

using Bytes = std::vector<uint8_t>;

CipherJob CbcJob(int ciphers, int fealRounds, int direction, const Bytes& key)
{
    CipherJob job;
    job.Direction = direction;
    job.ChainMode = kCbc;
    std::copy(key.begin(), key.end(), job.Key.begin());
    job.UseFeal = (ciphers & 1) != 0;
    job.UseDes = (ciphers & 2) != 0;
    job.UseIdea = (ciphers & 4) != 0;
    job.FealRounds = fealRounds;
    return job;
}

// The cascade in CBC over `data`, cut into calls of the given block counts,
// the chaining value carried from call to call.
void RunCascade(const CipherJob& job, Bytes& data, const std::vector<size_t>& calls,
                uint8_t chain[8])
{
    const Cascade cascade(job);
    size_t offset = 0;
    for (size_t c : calls) {
        cascade.Transform(data.data() + offset, c, chain);
        offset += 8 * c;
    }
}

// Random call sizes adding up to `total` blocks: single blocks, empty calls,
// and long runs.
std::vector<size_t> Calls(std::mt19937& rng, size_t total)
{
    std::vector<size_t> calls;
    while (total > 0) {
        const size_t pick = rng() % 4;
        const size_t n = pick == 0 ? 0 : pick == 1 ? 1 : 1 + rng() % 3000;
        calls.push_back(std::min(n, total));
        total -= calls.back();
    }
    return calls;
}

// CBC encryption written out with the single-block routines.
void ReferenceCbc(const CipherJob& job, Bytes& data, uint8_t chain[8])
{
    FealSchedule feal;
    DesSchedule des;
    IdeaSchedule idea;
    FealKeySchedule(job.FealRounds, 0, job.Key.data(), feal);
    DesKeySchedule(0, job.Key.data(), des);
    IdeaKeySchedule(kIdeaRounds, 0, job.Key.data(), idea);
    for (size_t i = 0; i < data.size(); i += 8) {
        uint8_t* b = data.data() + i;
        for (int j = 0; j < 8; ++j) {
            b[j] ^= chain[j];
        }
        if (job.UseFeal) {
            FealBlock(job.FealRounds, b, feal);
        }
        if (job.UseDes) {
            DesBlock(b, des);
        }
        if (job.UseIdea) {
            IdeaBlock(kIdeaRounds, b, idea);
        }
        std::copy(b, b + 8, chain);
    }
}

// Every set of ciphers with every FEAL round count, random keys, random
// lengths and random cuts into calls, a random initial chaining value.
TEST(ChainedEncryption, DecryptsBackAndMatchesSingleBlocksOnRandomLengths)
{
    std::mt19937 rng(2207);
    for (int ciphers = 0; ciphers < 8; ++ciphers) {
        for (int rounds : {4, 8, 16, 32, 64}) {
            if (!(ciphers & 1) && rounds != 16) {
                continue; // the round count only matters to FEAL
            }
            for (int k = 0; k < 6; ++k) {
                const Bytes key = RandomFrom(rng, 16);
                const size_t blocks = k == 0 ? 1 : 1 + rng() % (k < 3 ? 40 : 7000);
                const Bytes plain = RandomFrom(rng, 8 * blocks);
                const Bytes iv = RandomFrom(rng, 8);
                const std::string what = "ciphers " + std::to_string(ciphers) + " FEAL-" +
                                         std::to_string(rounds) + " blocks " +
                                         std::to_string(blocks) + " key " + ToHex(key);

                Bytes cipherText = plain;
                uint8_t chain[8];
                std::copy(iv.begin(), iv.end(), chain);
                RunCascade(CbcJob(ciphers, rounds, 0, key), cipherText, Calls(rng, blocks), chain);
                ASSERT_EQ(ToHex(chain, 8), ToHex(cipherText.data() + cipherText.size() - 8, 8))
                    << what;

                Bytes expected = plain;
                uint8_t expectedChain[8];
                std::copy(iv.begin(), iv.end(), expectedChain);
                ReferenceCbc(CbcJob(ciphers, rounds, 0, key), expected, expectedChain);
                ASSERT_EQ(ToHex(cipherText), ToHex(expected)) << what;

                Bytes back = cipherText;
                std::copy(iv.begin(), iv.end(), chain);
                RunCascade(CbcJob(ciphers, rounds, 1, key), back, Calls(rng, blocks), chain);
                ASSERT_EQ(ToHex(back), ToHex(plain)) << what;
            }
        }
    }
}

struct CbcKnownAnswer
{
    const char* name;
    int ciphers;
    int fealRounds;
    const char* key;
    const char* plain;
    const char* cipherText;
};

void PrintTo(const CbcKnownAnswer& c, std::ostream* os)
{
    *os << c.name;
}

// The published blocks of CipherVectorsTest.cpp, in CBC.
const CbcKnownAnswer kCbcKnownAnswers[] = {
    {"Feal8Published", 1, 8, "0123456789ABCDEF", "0000000000000000", "CEEF2C86F2490752"},
    {"DesFips46Example", 2, 16, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"DesNbsPermutation", 2, 16, "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"DesNbsSubstitution", 2, 16, "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"Idea8Rounds", 4, 16, "00010002000300040005000600070008", "0000000100020003",
     "11FBED2B01986DE5"},
};

class CbcKnownAnswerTest : public ::testing::TestWithParam<CbcKnownAnswer>
{
};

// Block 1 is the plain block; every later one is the plain block XOR the
// cipher block, so that every block enters the cipher as the plain block
// and leaves it as the published cipher block. The run is cut in two calls.
TEST_P(CbcKnownAnswerTest, EveryBlockIsThePublishedOne)
{
    const CbcKnownAnswer& v = GetParam();
    Bytes key = FromHex(v.key);
    key.resize(16);
    const Bytes plain = FromHex(v.plain), cipherText = FromHex(v.cipherText);
    constexpr size_t kBlocks = 9;
    Bytes data;
    for (size_t i = 0; i < kBlocks; ++i) {
        for (int j = 0; j < 8; ++j) {
            data.push_back(i == 0 ? plain[j] : uint8_t(plain[j] ^ cipherText[j]));
        }
    }
    uint8_t chain[8] = {};
    RunCascade(CbcJob(v.ciphers, v.fealRounds, 0, key), data, {4, 5}, chain);
    for (size_t i = 0; i < kBlocks; ++i) {
        EXPECT_EQ(ToHex(data.data() + 8 * i, 8), v.cipherText) << "block " << i;
    }
    EXPECT_EQ(ToHex(chain, 8), v.cipherText);
}

INSTANTIATE_TEST_SUITE_P(Published, CbcKnownAnswerTest, ::testing::ValuesIn(kCbcKnownAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
