// Each vector path of the multi-block routines, forced, against the
// single-block routines that the published values pin: random keys, random
// block counts (whole groups of every width, remainders, padded groups,
// single blocks), both directions; and the cascade on each path against the
// portable one in ECB both ways and in CBC decryption. A path the processor
// lacks is skipped.
#include "engine/VectorPath.h"
#include "CipherRunners.h"
#include "TestHex.h"
#include "engine/Cascade.h"
#include "engine/Des.h"
#include "engine/Feal.h"
#include "engine/Idea.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tessaro::engine;

namespace tessaro::engine {
// A path's name where a test is listed, not its bytes.
void PrintTo(VectorPath path, std::ostream* os)
{
    *os << VectorPathName(path);
}
} // namespace tessaro::engine
using tessaro::test::RandomFrom;
using tessaro::test::ToHex;

namespace {

using Bytes = std::vector<uint8_t>;

// Block counts for round `k` of a test: a whole chunk first, then counts up to
// `largest` that hit every group width and remainder sooner or later.
size_t BlockCount(std::mt19937& rng, int k, size_t largest)
{
    if (k == 0) {
        return 2560;
    }
    if (k % 3 == 0) {
        return 1 + rng() % 8; // below every group
    }
    return 1 + rng() % largest;
}

class VectorPathTest : public ::testing::TestWithParam<VectorPath>
{
protected:
    void SetUp() override
    {
        if (!VectorPathSupported(GetParam())) {
            GTEST_SKIP() << "this processor lacks " << VectorPathName(GetParam());
        }
    }
};

TEST_P(VectorPathTest, FealAgreesWithSingleBlocks)
{
    std::mt19937 rng(1501);
    for (int rounds : {4, 8, 16, 32, 64}) {
        for (int k = 0; k < 60; ++k) {
            const Bytes key = RandomFrom(rng, 8);
            const size_t count = BlockCount(rng, k, 300);
            const Bytes input = RandomFrom(rng, 8 * count);
            for (int direction : {0, 1}) {
                FealSchedule s;
                FealKeySchedule(rounds, direction, key.data(), s);
                Bytes expected = input, ours = input;
                for (size_t i = 0; i < count; ++i) {
                    FealBlock(rounds, expected.data() + 8 * i, s);
                }
                FealBlocks(rounds, ours.data(), count, s, GetParam());
                ASSERT_EQ(ToHex(ours), ToHex(expected))
                    << "FEAL-" << rounds << " key " << ToHex(key) << " direction " << direction
                    << " count " << count;
            }
        }
    }
}

TEST_P(VectorPathTest, IdeaAgreesWithSingleBlocks)
{
    std::mt19937 rng(1502);
    for (int k = 0; k < 200; ++k) {
        Bytes key = RandomFrom(rng, 16);
        if (k % 4 == 1) {
            // Zero subkeys (standing for 65536) take the multiplication's other branch.
            key[2 * (rng() % 8)] = 0;
            key[2 * (rng() % 8) + 1] = 0;
        }
        const size_t count = BlockCount(rng, k, 200);
        Bytes input = RandomFrom(rng, 8 * count);
        // Zero words, the multiplication's other factor standing for 65536.
        for (size_t i = 0; i < count; i += 3) {
            input[8 * i + 2 * (rng() % 4)] = 0;
            input[8 * i + 2 * (rng() % 4) + 1] = 0;
        }
        for (int direction : {0, 1}) {
            IdeaSchedule s;
            IdeaKeySchedule(kIdeaRounds, direction, key.data(), s);
            Bytes expected = input, ours = input;
            for (size_t i = 0; i < count; ++i) {
                IdeaBlock(kIdeaRounds, expected.data() + 8 * i, s);
            }
            IdeaBlocks(kIdeaRounds, ours.data(), count, s, GetParam());
            ASSERT_EQ(ToHex(ours), ToHex(expected))
                << "key " << ToHex(key) << " direction " << direction << " count " << count;
        }
    }
}

TEST_P(VectorPathTest, DesAgreesWithSingleBlocks)
{
    std::mt19937 rng(1503);
    for (int k = 0; k < 60; ++k) {
        const Bytes key = RandomFrom(rng, 8);
        // Up to three groups of the widest path and a remainder.
        const size_t count = BlockCount(rng, k, 1600);
        const Bytes input = RandomFrom(rng, 8 * count);
        for (int direction : {0, 1}) {
            DesSchedule s;
            DesKeySchedule(direction, key.data(), s);
            Bytes expected = input, ours = input;
            for (size_t i = 0; i < count; ++i) {
                DesBlock(expected.data() + 8 * i, s);
            }
            DesBlocks(ours.data(), count, s, GetParam());
            ASSERT_EQ(ToHex(ours), ToHex(expected))
                << "key " << ToHex(key) << " direction " << direction << " count " << count;
        }
    }
}

// The cascade as the stream processor runs it, several calls in a row so that
// the chaining value crosses calls, against the same cascade on the portable
// path: every subset of ciphers, ECB both ways and CBC both ways.
TEST_P(VectorPathTest, CascadeAgreesWithPortable)
{
    std::mt19937 rng(1504);
    for (int k = 0; k < 40; ++k) {
        CipherJob job;
        const Bytes key = RandomFrom(rng, 16);
        std::copy(key.begin(), key.end(), job.Key.begin());
        const int ciphers = 1 + k % 7;
        job.UseFeal = (ciphers & 1) != 0;
        job.UseDes = (ciphers & 2) != 0;
        job.UseIdea = (ciphers & 4) != 0;
        job.FealRounds = 4 << (rng() % 5);
        job.ChainMode = k % 2 == 0 ? kEcb : kCbc;
        job.Direction = (k / 2) % 2;
        std::vector<size_t> calls = {BlockCount(rng, k, 1200), 2560, BlockCount(rng, k + 1, 700)};
        size_t total = 0;
        for (size_t c : calls) {
            total += c;
        }
        const Bytes input = RandomFrom(rng, 8 * total);
        Bytes expected = input, ours = input;
        const Cascade portable(job, VectorPath::Portable), tested(job, GetParam());
        uint8_t expectedChain[8] = {}, ourChain[8] = {};
        size_t offset = 0;
        for (size_t c : calls) {
            portable.Transform(expected.data() + offset, c, expectedChain);
            tested.Transform(ours.data() + offset, c, ourChain);
            offset += 8 * c;
        }
        ASSERT_EQ(ToHex(ours), ToHex(expected))
            << "ciphers " << ciphers << " FEAL-" << job.FealRounds << " chain " << job.ChainMode
            << " direction " << job.Direction << " key " << ToHex(key);
        ASSERT_EQ(ToHex(Bytes(ourChain, ourChain + 8)),
                  ToHex(Bytes(expectedChain, expectedChain + 8)));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorPathTest,
                         ::testing::Values(VectorPath::Portable, VectorPath::Sse2, VectorPath::Avx2,
                                           VectorPath::Avx512),
                         [](const auto& info) { return std::string(VectorPathName(info.param)); });

// The detection against what the kernel reports of the processor.
TEST(VectorPathChoice, BestPathMatchesTheProcessorsFlags)
{
#if defined(__x86_64__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string w; words >> w;) {
                flags.insert(w);
            }
            break;
        }
    }
    if (flags.empty()) {
        GTEST_SKIP() << "no /proc/cpuinfo flags";
    }
    VectorPath expected = VectorPath::Sse2;
    if (flags.count("avx512f") && flags.count("avx512bw")) {
        expected = VectorPath::Avx512;
    } else if (flags.count("avx2")) {
        expected = VectorPath::Avx2;
    }
    EXPECT_EQ(VectorPathName(BestVectorPath()), std::string(VectorPathName(expected)));
#else
    EXPECT_EQ(BestVectorPath(), VectorPath::Portable);
#endif
    // A request for a path the processor lacks falls back to the best one.
    const VectorPath best = BestVectorPath();
    for (VectorPath p :
         {VectorPath::Portable, VectorPath::Sse2, VectorPath::Avx2, VectorPath::Avx512}) {
        EXPECT_EQ(VectorPathSupported(p), int(p) <= int(best)) << VectorPathName(p);
        EXPECT_EQ(UsableVectorPath(p), int(p) <= int(best) ? p : best) << VectorPathName(p);
    }
}

} // namespace
