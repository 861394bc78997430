// Our DES and IDEA against independent implementations (OpenSSL's DES,
// Crypto++'s IDEA) on thousands of random keys and blocks, in both directions,
// through the single-block and the multi-block routines. The multi-block
// routines take several blocks at a time, so the block counts cover every
// group size and remainder. FEAL-N has no outside implementation: its
// multi-block routine is held against its single-block one, which the
// published FEAL-8 values pin.
#include "CipherRunners.h"
#include "TestHex.h"
#include "engine/Des.h"
#include "engine/Feal.h"
#include "engine/Idea.h"

#include <cryptopp/idea.h>
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <vector>

using namespace tessaro::engine;
using tessaro::test::RandomFrom;
using tessaro::test::ToHex;

namespace {

using Bytes = std::vector<uint8_t>;

// This program's DES key preparation as an outside DES sees it: bit 7 of each
// byte chosen so that the byte has odd parity, bits 0 to 6 kept.
Bytes ParityInBit7(const Bytes& key)
{
    Bytes out(key);
    for (auto& b : out) {
        b &= 0x7f;
        if (__builtin_parity(b) == 0) {
            b |= 0x80;
        }
    }
    return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void OpenSslDes(int direction, const Bytes& key, uint8_t* data, size_t count)
{
    DES_cblock k;
    std::memcpy(k, key.data(), 8);
    // The test keys must be what OpenSSL calls a proper key, or the
    // comparison would not be against FIPS 46 DES.
    ASSERT_EQ(DES_check_key_parity(&k), 1) << ToHex(key);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&k, &schedule);
    for (size_t i = 0; i < count; ++i) {
        auto* block = reinterpret_cast<DES_cblock*>(data + 8 * i);
        DES_ecb_encrypt(block, block, &schedule, direction == 0 ? DES_ENCRYPT : DES_DECRYPT);
    }
}

// OpenSSL sets the parity bit in bit 0 of each byte: random keys of that
// form are proper FIPS 46 keys that our preparation leaves unchanged.
Bytes OddParityKey(std::mt19937& rng)
{
    Bytes key = RandomFrom(rng, 8);
    DES_set_odd_parity(reinterpret_cast<DES_cblock*>(key.data()));
    return key;
}
#pragma GCC diagnostic pop

void CryptoPpIdea(int direction, const Bytes& key, uint8_t* data, size_t count)
{
    if (direction == 0) {
        CryptoPP::IDEA::Encryption cipher(key.data(), 16);
        for (size_t i = 0; i < count; ++i) {
            cipher.ProcessBlock(data + 8 * i);
        }
    } else {
        CryptoPP::IDEA::Decryption cipher(key.data(), 16);
        for (size_t i = 0; i < count; ++i) {
            cipher.ProcessBlock(data + 8 * i);
        }
    }
}

struct PeerCase
{
    const char* name;
    Bytes (*makeKey)(std::mt19937& rng);
    // Our cipher on `count` blocks, through single- or multi-block calls.
    void (*ours)(int direction, const Bytes& key, uint8_t* data, size_t count, bool oneByOne);
    // The outside implementation on the same blocks.
    void (*peer)(int direction, const Bytes& key, uint8_t* data, size_t count);
};

const PeerCase kPeerCases[] = {
    {"DesOddParityKeysAgainstOpenSsl", OddParityKey, tessaro::test::RunDes, OpenSslDes},
    {"DesAnyKeyBytesAgainstOpenSslWithParityInBit7",
     [](std::mt19937& rng) { return RandomFrom(rng, 8); }, tessaro::test::RunDes,
     [](int direction, const Bytes& key, uint8_t* data, size_t count) {
         OpenSslDes(direction, ParityInBit7(key), data, count);
     }},
    {"IdeaAgainstCryptoPp", [](std::mt19937& rng) { return RandomFrom(rng, 16); },
     tessaro::test::RunIdea, CryptoPpIdea},
};

void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeerTest : public ::testing::TestWithParam<PeerCase>
{
};

TEST_P(PeerTest, RandomKeysAndBlocksAgreeInBothDirections)
{
    const PeerCase& c = GetParam();
    std::mt19937 rng(20240611);
    constexpr int kKeys = 3000;
    for (int k = 0; k < kKeys; ++k) {
        const Bytes key = c.makeKey(rng);
        // 1 to 40 blocks, and once a whole chunk of 2560.
        const size_t count = k == 0 ? 2560 : 1 + size_t(k) % 40;
        const Bytes input = RandomFrom(rng, 8 * count);
        for (int direction : {0, 1}) {
            Bytes expected = input;
            c.peer(direction, key, expected.data(), count);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            for (bool oneByOne : {true, false}) {
                Bytes ours = input;
                c.ours(direction, key, ours.data(), count, oneByOne);
                ASSERT_EQ(ToHex(ours), ToHex(expected))
                    << "key " << ToHex(key) << (direction == 0 ? " encrypt" : " decrypt")
                    << (oneByOne ? " single blocks " : " multi-block ") << count;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerTest, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FealMultiBlock, AgreesWithSingleBlocksForEveryRoundCount)
{
    std::mt19937 rng(99);
    for (int rounds : {4, 8, 16, 32, 64}) {
        for (int k = 0; k < 200; ++k) {
            const Bytes key = RandomFrom(rng, 8);
            const size_t count = k == 0 ? 2560 : 1 + size_t(k) % 70;
            const Bytes input = RandomFrom(rng, 8 * count);
            for (int direction : {0, 1}) {
                FealSchedule s;
                FealKeySchedule(rounds, direction, key.data(), s);
                Bytes single = input, multi = input;
                for (size_t i = 0; i < count; ++i) {
                    FealBlock(rounds, single.data() + 8 * i, s);
                }
                FealBlocks(rounds, multi.data(), count, s);
                ASSERT_EQ(ToHex(multi), ToHex(single))
                    << "FEAL-" << rounds << " key " << ToHex(key) << " direction " << direction
                    << " count " << count;
            }
        }
    }
}

} // namespace
