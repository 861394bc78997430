// Published known answers for FEAL-8, DES (FIPS 46 / NBS) and IDEA, read by
// one driver that also checks that decryption inverts encryption and that the
// multi-block routine agrees with single blocks on an awkward count.
#include "CipherRunners.h"
#include "TestHex.h"
#include "engine/Des.h"
#include "engine/Feal.h"
#include "engine/Idea.h"
#include "engine/IdeaRounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

using namespace tessaro::engine;
using tessaro::test::FromHex;
using tessaro::test::ToHex;

namespace {

struct CipherUnderTest
{
    // Encrypts (direction 0) or decrypts (1) `count` blocks in place.
    std::function<void(int direction, const std::vector<uint8_t>& key, uint8_t* data, size_t count,
                       bool oneByOne)>
        run;
};

CipherUnderTest Feal(int rounds)
{
    return {[rounds](int direction, const std::vector<uint8_t>& key, uint8_t* data, size_t count,
                     bool oneByOne) {
        tessaro::test::RunFeal(rounds, direction, key, data, count, oneByOne);
    }};
}

CipherUnderTest Des()
{
    return {tessaro::test::RunDes};
}

CipherUnderTest Idea()
{
    return {tessaro::test::RunIdea};
}

struct KnownAnswer
{
    const char* name;
    CipherUnderTest (*cipher)();
    const char* key;
    const char* plain;
    const char* cipherText;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const KnownAnswer& c, std::ostream* os)
{
    *os << c.name;
}

CipherUnderTest Feal8()
{
    return Feal(8);
}

// Sources: FEAL-8 — Miyaguchi, "The FEAL cipher family" (CRYPTO '90) test
// values; DES — FIPS 46 worked example and the NBS validation tables (SP 500-20);
// IDEA — Lai, "On the design and security of block ciphers" test vector.
const KnownAnswer kKnownAnswers[] = {
    {"Feal8Published", Feal8, "0123456789ABCDEF", "0000000000000000", "CEEF2C86F2490752"},
    {"DesFips46Example", Des, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"DesNowIsT", Des, "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"DesNbsVariablePlain", Des, "0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
    {"DesNbsVariableKey", Des, "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"DesNbsPermutation", Des, "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"DesNbsSubstitution", Des, "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"Idea8Rounds", Idea, "00010002000300040005000600070008", "0000000100020003",
     "11FBED2B01986DE5"},
};

class KnownAnswerTest : public ::testing::TestWithParam<KnownAnswer>
{
};

TEST_P(KnownAnswerTest, EncryptsDecryptsAndAgreesAcrossBlockCounts)
{
    const KnownAnswer& v = GetParam();
    const CipherUnderTest cipher = v.cipher();
    const auto key = FromHex(v.key);
    auto block = FromHex(v.plain);
    cipher.run(0, key, block.data(), 1, true);
    EXPECT_EQ(ToHex(block), v.cipherText);
    cipher.run(1, key, block.data(), 1, true);
    EXPECT_EQ(ToHex(block), v.plain);

    // Seven copies of the plain block through the multi-block routine.
    std::vector<uint8_t> many;
    for (int i = 0; i < 7; ++i) {
        many.insert(many.end(), block.begin(), block.end());
    }
    cipher.run(0, key, many.data(), 7, false);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ToHex(many.data() + 8 * i, 8), v.cipherText) << "block " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, KnownAnswerTest, ::testing::ValuesIn(kKnownAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FealTest, PublishedFeal8Subkeys)
{
    const auto key = FromHex("0123456789ABCDEF");
    FealSchedule s;
    FealKeySchedule(8, 0, key.data(), s);
    EXPECT_EQ(ToHex(s.bytes.data(), 32), "DF3BCA36F17C1AEC45A5B9C726EBAD25"
                                         "8B2AECB7AC509D4C22CD479BA8D50CB5");
}

TEST(FealTest, DecryptionInvertsEncryptionForEveryRoundCount)
{
    std::mt19937 rng(7);
    for (int rounds : {4, 8, 16, 32, 64}) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<uint8_t> key(8), data(8 * 5);
            for (auto& b : key) {
                b = uint8_t(rng());
            }
            for (auto& b : data) {
                b = uint8_t(rng());
            }
            auto copy = data;
            Feal(rounds).run(0, key, data.data(), 5, false);
            EXPECT_NE(data, copy);
            Feal(rounds).run(1, key, data.data(), 5, false);
            EXPECT_EQ(data, copy) << "rounds " << rounds;
        }
    }
}

TEST(FealTest, InvalidDirectionLeavesScheduleUntouched)
{
    const auto key = FromHex("0123456789ABCDEF");
    FealSchedule s;
    s.bytes.fill(0xA5);
    FealKeySchedule(16, 2, key.data(), s);
    FealKeySchedule(16, -1, key.data(), s);
    for (uint8_t b : s.bytes) {
        ASSERT_EQ(b, 0xA5);
    }
}

// Round counts FEAL-N cannot take (anything but 4, 8, 16, 32, 64) come from a
// damaged header, too: the schedule and the blocks stay as they are, and no
// routine reads or writes outside its arrays (the sanitizer build sees it).
TEST(FealTest, RoundCountsItCannotTakeAreRefused)
{
    const auto key = FromHex("0123456789ABCDEF");
    FealSchedule good;
    FealKeySchedule(16, 0, key.data(), good);
    for (const int rounds : {INT_MIN, -64, -2, -1, 0,  1,  2,   3,   6,   7,   12,
                             15,      33,  63, 65, 66, 68, 100, 128, 255, 256, INT_MAX}) {
        SCOPED_TRACE(rounds);
        for (const int direction : {0, 1}) {
            FealSchedule s;
            s.bytes.fill(0xA5);
            FealKeySchedule(rounds, direction, key.data(), s);
            ASSERT_TRUE(
                std::all_of(s.bytes.begin(), s.bytes.end(), [](uint8_t b) { return b == 0xA5; }));
        }
        // A sound schedule under a count it was not made for: one block, a
        // few blocks, and enough for the grouped routine.
        std::vector<uint8_t> data(8 * 40);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = uint8_t(i * 7 + 1);
        }
        const auto copy = data;
        FealBlock(rounds, data.data(), good);
        FealBlocks(rounds, data.data(), 3, good);
        FealBlocks(rounds, data.data(), 40, good);
        EXPECT_EQ(data, copy);
    }
}

TEST(FealTest, KeystreamIsRepeatableAndSelfInverse)
{
    const auto key = FromHex("0011223344556677");
    const std::array<uint8_t, 8> iv = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i);
    }
    const auto original = data;
    FealKeystream(64, key.data(), iv).Apply(data.data(), data.size());
    EXPECT_NE(data, original);
    FealKeystream(64, key.data(), iv).Apply(data.data(), data.size());
    EXPECT_EQ(data, original);

    // The first byte is byte 0 of one FEAL-64 encryption of the initial block.
    FealSchedule s;
    FealKeySchedule(64, 0, key.data(), s);
    auto state = iv;
    FealBlock(64, state.data(), s);
    EXPECT_EQ(FealKeystream(64, key.data(), iv).Next(), state[0]);
}

TEST(DesTest, ZeroKeyMaterialIsTheKeyWithOnlyParityBitsSet)
{
    const std::vector<uint8_t> zero(8, 0x00), parityOnly(8, 0x80), fipsZero(8, 0x01);
    auto a = FromHex("0123456789ABCDEF");
    auto b = a, c = a;
    Des().run(0, zero, a.data(), 1, true);
    Des().run(0, parityOnly, b.data(), 1, true);
    Des().run(0, fipsZero, c.data(), 1, true);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c); // not the all-zero FIPS key (0101...01 after parity)
}

TEST(DesTest, Bit7CountsForNothingAndBit0ChangesTheKey)
{
    const auto key = FromHex("0123456789ABCDEF");
    auto flipped7 = key;
    flipped7[0] ^= 0x80;
    flipped7[5] ^= 0x80;
    auto flipped0 = key;
    flipped0[3] ^= 0x01;
    DesSchedule a, b, c;
    DesKeySchedule(0, key.data(), a);
    DesKeySchedule(0, flipped7.data(), b);
    DesKeySchedule(0, flipped0.data(), c);
    EXPECT_EQ(a.keys, b.keys);
    EXPECT_NE(a.keys, c.keys);
}

TEST(IdeaTest, RoundCountsItCannotTakeAreRefused)
{
    const auto key = FromHex("00010002000300040005000600070008");
    IdeaSchedule good;
    IdeaKeySchedule(kIdeaRounds, 0, key.data(), good);
    for (const int rounds : {INT_MIN, -1, 0, 9, 16, 100, INT_MAX}) {
        SCOPED_TRACE(rounds);
        for (const int direction : {0, 1}) {
            IdeaSchedule s;
            s.keys.fill(0xA5A5);
            IdeaKeySchedule(rounds, direction, key.data(), s);
            ASSERT_TRUE(
                std::all_of(s.keys.begin(), s.keys.end(), [](uint16_t k) { return k == 0xA5A5; }));
        }
        std::vector<uint8_t> data(8 * 40);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = uint8_t(i * 5 + 3);
        }
        const auto copy = data;
        IdeaBlock(rounds, data.data(), good);
        IdeaBlocks(rounds, data.data(), 3, good);
        IdeaBlocks(rounds, data.data(), 40, good);
        EXPECT_EQ(data, copy);
    }
}

TEST(IdeaTest, MulAndInvRules)
{
    EXPECT_EQ(IdeaMul(0, 0), 1);
    EXPECT_EQ(IdeaMul(0, 1), 0);
    EXPECT_EQ(IdeaMul(1, 0), 0);
    EXPECT_EQ(IdeaMul(0, 2), 65535); // 65536 * 2 = -2 = 65535 (mod 65537)
    EXPECT_EQ(IdeaInv(0), 0);
    EXPECT_EQ(IdeaInv(1), 1);
    for (uint32_t x = 2; x < 65536; ++x) {
        ASSERT_EQ(IdeaMul(uint16_t(x), IdeaInv(uint16_t(x))), 1) << x;
    }
    // Against plain arithmetic modulo 65537.
    std::mt19937 rng(3);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t a = rng() & 0xffff, b = rng() & 0xffff;
        const uint64_t fa = a ? a : 65536, fb = b ? b : 65536;
        const uint64_t expected = (fa * fb) % 65537;
        ASSERT_EQ(IdeaMul(uint16_t(a), uint16_t(b)), uint16_t(expected)) << a << " " << b;
    }
}

// The rounds add x2 ^ x4 to a product inside the product's last step, where
// the cases of 0 standing for 65536 are settled too: every edge of both
// factors with addends that carry and that do not, then random triples.
TEST(IdeaTest, ProductWithAddendIsTheProductPlusTheAddend)
{
    using tessaro::engine::idea_rounds::MulAdd;
    const auto expected = [](uint32_t a, uint32_t k, uint32_t c) {
        const uint64_t fa = a ? a : 65536, fk = k ? k : 65536;
        return uint32_t((fa * fk % 65537 + c) & 0xffff);
    };
    const uint32_t edges[] = {0, 1, 2, 0x7fff, 0x8000, 0xfffe, 0xffff};
    for (uint32_t a : edges) {
        for (uint32_t k : edges) {
            for (uint32_t c : edges) {
                ASSERT_EQ(MulAdd(a, k, c), expected(a, k, c)) << a << " " << k << " " << c;
            }
        }
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 100000; ++i) {
        const uint32_t a = rng() & 0xffff, k = rng() & 0xffff, c = rng() & 0xffff;
        ASSERT_EQ(MulAdd(a, k, c), expected(a, k, c)) << a << " " << k << " " << c;
    }
}

} // namespace
