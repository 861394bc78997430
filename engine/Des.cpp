#include "Des.h"

namespace tessaro::engine {
namespace {

// FIPS 46 tables; bit 1 is the most significant bit of the first byte.
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5, 2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Combined S-box and P table: kSp[j][x] is P applied to the output of S-box
// j + 1 for the 6-bit input x (its first bit most significant), placed in
// the 32-bit word whose most significant bit is bit 1 of the half block, and
// rotated left by one bit like the halves during the rounds.
struct SpTables
{
    uint32_t t[8][64];
};

constexpr SpTables MakeSpTables()
{
    SpTables sp{};
    for (int j = 0; j < 8; ++j) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 15;
            const uint32_t s = uint32_t(kSbox[j][row * 16 + col]) << (28 - 4 * j);
            uint32_t p = 0;
            for (int i = 0; i < 32; ++i) {
                const uint32_t bit = (s >> (32 - kP[i])) & 1;
                p |= bit << (31 - i);
            }
            // Rotated left by one bit, as the halves are during the rounds.
            sp.t[j][x] = (p << 1) | (p >> 31);
        }
    }
    return sp;
}

constexpr SpTables kSp = MakeSpTables();

inline uint32_t Rotl(uint32_t x, int s)
{
    return (x << s) | (x >> ((32 - s) & 31));
}

inline uint32_t Load32Be(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void Store32Be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The initial permutation as a series of bit-group exchanges between the two
// halves (the well-known decomposition of IP); leaves both halves rotated left
// by one bit, which is what the round function below expects.
inline void InitialPermutation(uint32_t& l, uint32_t& r)
{
    uint32_t w;
    w = ((l >> 4) ^ r) & 0x0f0f0f0f, r ^= w, l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffff, r ^= w, l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333, l ^= w, r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ff, l ^= w, r ^= w << 8;
    r = Rotl(r, 1);
    w = (l ^ r) & 0xaaaaaaaa, l ^= w, r ^= w;
    l = Rotl(l, 1);
}

// Exactly the inverse of InitialPermutation, step by step in reverse.
inline void FinalPermutation(uint32_t& l, uint32_t& r)
{
    uint32_t w;
    l = Rotl(l, 31);
    w = (l ^ r) & 0xaaaaaaaa, l ^= w, r ^= w;
    r = Rotl(r, 31);
    w = ((r >> 8) ^ l) & 0x00ff00ff, l ^= w, r ^= w << 8;
    w = ((r >> 2) ^ l) & 0x33333333, l ^= w, r ^= w << 2;
    w = ((l >> 16) ^ r) & 0x0000ffff, r ^= w, l ^= w << 16;
    w = ((l >> 4) ^ r) & 0x0f0f0f0f, r ^= w, l ^= w << 4;
}

// f(R, K) with R rotated left by one bit. S-box j takes R's bits 4j .. 4j+5
// (1-based, cyclic): rotating R left by 4 brings the inputs of boxes 1, 3, 5, 7
// into bytes 0, 3, 2, 1 of one word, rotating by 8 those of 2, 4, 6, 8.
inline uint32_t RoundF(uint32_t r1, uint32_t k0, uint32_t k1)
{
    const uint32_t a = Rotl(r1, 4) ^ k0;
    const uint32_t b = Rotl(r1, 8) ^ k1;
    return kSp.t[0][a & 63] | kSp.t[2][(a >> 24) & 63] | kSp.t[4][(a >> 16) & 63] |
           kSp.t[6][(a >> 8) & 63] | kSp.t[1][b & 63] | kSp.t[3][(b >> 24) & 63] |
           kSp.t[5][(b >> 16) & 63] | kSp.t[7][(b >> 8) & 63];
}

inline void Rounds(uint32_t& l, uint32_t& r, const uint32_t* k)
{
    for (int i = 0; i < 16; i += 2) {
        l ^= RoundF(r, k[2 * i], k[2 * i + 1]);
        r ^= RoundF(l, k[2 * i + 2], k[2 * i + 3]);
    }
    const uint32_t t = l;
    l = r;
    r = t;
}

inline void Rounds2(uint32_t& l0, uint32_t& r0, uint32_t& l1, uint32_t& r1, const uint32_t* k)
{
    for (int i = 0; i < 16; i += 2) {
        l0 ^= RoundF(r0, k[2 * i], k[2 * i + 1]);
        l1 ^= RoundF(r1, k[2 * i], k[2 * i + 1]);
        r0 ^= RoundF(l0, k[2 * i + 2], k[2 * i + 3]);
        r1 ^= RoundF(l1, k[2 * i + 2], k[2 * i + 3]);
    }
    uint32_t t = l0;
    l0 = r0;
    r0 = t;
    t = l1;
    l1 = r1;
    r1 = t;
}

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
    DesBlocks(block, 1, schedule);
}

void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule)
{
    const uint32_t* k = schedule.words.data();
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        uint8_t* b = blocks + 8 * i;
        uint32_t l0 = Load32Be(b), r0 = Load32Be(b + 4);
        uint32_t l1 = Load32Be(b + 8), r1 = Load32Be(b + 12);
        InitialPermutation(l0, r0);
        InitialPermutation(l1, r1);
        Rounds2(l0, r0, l1, r1, k);
        FinalPermutation(l0, r0);
        FinalPermutation(l1, r1);
        Store32Be(b, l0);
        Store32Be(b + 4, r0);
        Store32Be(b + 8, l1);
        Store32Be(b + 12, r1);
    }
    for (; i < count; ++i) {
        uint8_t* b = blocks + 8 * i;
        uint32_t l = Load32Be(b), r = Load32Be(b + 4);
        InitialPermutation(l, r);
        Rounds(l, r, k);
        FinalPermutation(l, r);
        Store32Be(b, l);
        Store32Be(b + 4, r);
    }
}

} // namespace tessaro::engine
