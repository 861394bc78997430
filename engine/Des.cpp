#include "Des.h"

#include "DesBitsliced.h"
#include "DesTables.h"
#include "TargetRegion.h"
#include "platform/ByteOrder.h"

#include <cstring>

namespace tessaro::engine {
namespace {

using namespace des_tables;

// Combined S-box and P tables: kSp.t[j][x] is P applied to the output of
// S-box j + 1 for the 6-bit input x & 63 (its first bit most significant),
// placed in the 32-bit word whose most significant bit is bit 1 of the half
// block, and rotated left by kHalfRotation bits like the halves during the
// rounds. The round function indexes with whole bytes whose two top bits do
// not belong to the S-box input, so each table repeats its 64 entries four
// times: no masking is needed.
constexpr int kHalfRotation = 5;

struct SpTables
{
    uint32_t t[8][256];
};

constexpr SpTables MakeSpTables()
{
    SpTables sp{};
    for (int j = 0; j < 8; ++j) {
        for (int x = 0; x < 256; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 15;
            const uint32_t s = uint32_t(kSbox[j][row * 16 + col]) << (28 - 4 * j);
            uint32_t p = 0;
            for (int i = 0; i < 32; ++i) {
                const uint32_t bit = (s >> (32 - kP[i])) & 1;
                p |= bit << (31 - i);
            }
            sp.t[j][x] = (p << kHalfRotation) | (p >> (32 - kHalfRotation));
        }
    }
    return sp;
}

constexpr SpTables kSp = MakeSpTables();

inline uint32_t Rotl(uint32_t x, int s)
{
    return (x << s) | (x >> ((32 - s) & 31));
}

using platform::ReadBe32;
using platform::WriteBe32;

// The initial permutation as a series of bit-group exchanges between the two
// halves (the well-known decomposition of IP); leaves both halves rotated left
// by kHalfRotation bits, which is what the round function below expects.
inline void InitialPermutation(uint32_t& l, uint32_t& r)
{
    uint32_t w;
    w = ((l >> 4) ^ r) & 0x0f0f0f0f, r ^= w, l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffff, r ^= w, l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333, l ^= w, r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ff, l ^= w, r ^= w << 8;
    r = Rotl(r, 1);
    w = (l ^ r) & 0xaaaaaaaa, l ^= w, r ^= w;
    l = Rotl(l, kHalfRotation);
    r = Rotl(r, kHalfRotation - 1);
}

// Exactly the inverse of InitialPermutation, step by step in reverse.
inline void FinalPermutation(uint32_t& l, uint32_t& r)
{
    uint32_t w;
    l = Rotl(l, 32 - kHalfRotation);
    r = Rotl(r, 33 - kHalfRotation);
    w = (l ^ r) & 0xaaaaaaaa, l ^= w, r ^= w;
    r = Rotl(r, 31);
    w = ((r >> 8) ^ l) & 0x00ff00ff, l ^= w, r ^= w << 8;
    w = ((r >> 2) ^ l) & 0x33333333, l ^= w, r ^= w << 2;
    w = ((l >> 16) ^ r) & 0x0000ffff, r ^= w, l ^= w << 16;
    w = ((l >> 4) ^ r) & 0x0f0f0f0f, r ^= w, l ^= w << 4;
}

// f(R, K) with R rotated left by kHalfRotation = 5 bits. S-box j takes R's
// bits 4j .. 4j+5 (1-based, cyclic): in the rotated half those of boxes 1, 7,
// 5, 3 sit in the low six bits of bytes 0, 1, 2, 3; rotating it left by 4
// brings those of boxes 2, 8, 6, 4 there. The subkey words hold the groups in
// the same places and zero above them.
inline uint32_t RoundF(uint32_t h, uint32_t k0, uint32_t k1)
{
    const uint32_t a = h ^ k0;
    const uint32_t b = Rotl(h, 4) ^ k1;
    return kSp.t[0][a & 255] ^ kSp.t[6][(a >> 8) & 255] ^ kSp.t[4][(a >> 16) & 255] ^
           kSp.t[2][a >> 24] ^ kSp.t[1][b & 255] ^ kSp.t[7][(b >> 8) & 255] ^
           kSp.t[5][(b >> 16) & 255] ^ kSp.t[3][b >> 24];
}

// The 16 rounds on W blocks side by side. One block's rounds form a chain of
// dependent table lookups; several chains keep the loads and the arithmetic
// units busy. The inner loops are unrolled so that the halves stay in
// registers at -O2 as well.
template <int W> inline void Rounds(uint32_t* l, uint32_t* r, const uint32_t* k)
{
    for (int i = 0; i < 16; i += 2) {
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            l[j] ^= RoundF(r[j], k[2 * i], k[2 * i + 1]);
        }
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            r[j] ^= RoundF(l[j], k[2 * i + 2], k[2 * i + 3]);
        }
    }
}

template <int W> inline void Blocks(uint8_t* b, const uint32_t* k)
{
    uint32_t l[W], r[W];
#pragma GCC unroll 8
    for (int j = 0; j < W; ++j) {
        l[j] = ReadBe32(b + 8 * j);
        r[j] = ReadBe32(b + 8 * j + 4);
        InitialPermutation(l[j], r[j]);
    }
    Rounds<W>(l, r, k);
    // The halves leave the rounds exchanged.
#pragma GCC unroll 8
    for (int j = 0; j < W; ++j) {
        FinalPermutation(r[j], l[j]);
        WriteBe32(b + 8 * j, r[j]);
        WriteBe32(b + 8 * j + 4, l[j]);
    }
}

// Blocks per group of DesBlocks: four chains measured fastest on x86-64; with
// more, the halves and temporaries no longer fit its 16 general registers.
constexpr size_t kGroupBlocks = 4;

// Below this many blocks, a bitsliced group padded out costs more than the
// table rounds.
constexpr size_t kMinBitslicedBlocks = 96;

} // namespace

void DesKeySchedule(int direction, const uint8_t key[8], DesSchedule& schedule)
{
    // Key preparation: bit 7 of each byte becomes the odd-parity bit of bits 0-6.
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t low = key[i] & 0x7f;
        const uint8_t parity = (__builtin_popcount(low) & 1) ? 0 : 0x80;
        k = (k << 8) | uint8_t(low | parity);
    }
    // PC-1 into C (28 bits) and D (28 bits).
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | uint32_t((k >> (64 - kPc1[i])) & 1);
        d = (d << 1) | uint32_t((k >> (64 - kPc1[28 + i])) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kRotations[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        const uint64_t cd = (uint64_t(c) << 28) | d;
        uint64_t subkey = 0;
        for (int i = 0; i < 48; ++i) {
            subkey = (subkey << 1) | ((cd >> (56 - kPc2[i])) & 1);
        }
        // Group g (0-based) of the subkey goes where RoundF looks up S-box g.
        uint32_t w0 = 0, w1 = 0;
        constexpr int kByteOf[4] = {0, 3, 2, 1};
        for (int g = 0; g < 8; ++g) {
            const uint32_t group = uint32_t(subkey >> (42 - 6 * g)) & 63;
            const int shift = 8 * kByteOf[g / 2];
            if (g % 2 == 0) {
                w0 |= group << shift;
            } else {
                w1 |= group << shift;
            }
        }
        const int slot = direction == 0 ? round : 15 - round;
        schedule.words[2 * slot] = w0;
        schedule.words[2 * slot + 1] = w1;
    }
}

void DesBlock(uint8_t block[8], const DesSchedule& schedule)
{
    Blocks<1>(block, schedule.words.data());
}

void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule)
{
    DesBlocks(blocks, count, schedule, BestVectorPath());
}

void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule, VectorPath path)
{
    const uint32_t* k = schedule.words.data();
    size_t i = 0;
#if TESSARO_X86_VECTOR
    // Bitsliced groups where AVX2 or more is at hand (on SSE2 alone they
    // barely beat the tables): the widest groups first, what is left over to
    // the narrower ones, the last few blocks to the tables.
    const VectorPath usable = UsableVectorPath(path);
    if (count >= kMinBitslicedBlocks && int(usable) >= int(VectorPath::Avx2)) {
        uint64_t key[des_bitsliced::kKeyWords];
        des_bitsliced::MakeKey(schedule, key);
        if (usable == VectorPath::Avx512) {
            i += des_bitsliced::Avx512Groups(blocks, count, key);
        }
        i += des_bitsliced::Avx2Groups(blocks + 8 * i, count - i, key);
        if (count - i >= kMinBitslicedBlocks) {
            des_bitsliced::Avx2Padded(blocks + 8 * i, count - i, key);
            i = count;
        }
        explicit_bzero(key, sizeof key);
    }
#else
    (void)path;
#endif
    for (; i + kGroupBlocks <= count; i += kGroupBlocks) {
        Blocks<kGroupBlocks>(blocks + 8 * i, k);
    }
    for (; i < count; ++i) {
        Blocks<1>(blocks + 8 * i, k);
    }
}

} // namespace tessaro::engine
