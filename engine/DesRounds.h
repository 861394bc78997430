#pragma once

#include "DesTables.h"

#include "ForceInline.h"

#include <cstdint>

// The table rounds of DES, shared by the block routines of Des.cpp and the
// chained (CBC) encryption. A half block h lives rotated left by kHalfRotation
// bits and widened to 64 bits: the low word holds h, the high word h rotated
// left by 4 more. The low word then holds the inputs of S-boxes 1, 7, 5, 3 and
// the high word those of 2, 8, 6, 4, each in the low six bits of a byte, so
// one XOR with the round's subkey yields all eight table indexes. Widening is
// linear: the round function's output is widened through its tables, and XOR
// of widened halves is the widened XOR.
namespace tessaro::engine::des_rounds {

inline constexpr int kHalfRotation = 5;

constexpr uint32_t Rotl(uint32_t x, int s)
{
    return (x << s) | (x >> ((32 - s) & 31));
}

constexpr uint64_t Widen(uint32_t h)
{
    return uint64_t(Rotl(h, 4)) << 32 | h;
}

// Combined S-box and P tables: t[j][x] is P applied to the output of S-box
// j + 1 for the 6-bit input x & 63 (its first bit most significant), placed
// in the 32-bit word whose most significant bit is bit 1 of the half block,
// rotated like the halves and widened. The rounds index with whole bytes whose
// two top bits do not belong to the S-box input, so each table repeats its 64
// entries four times: no masking is needed.
struct SpTables
{
    uint64_t t[8][256];
};

constexpr SpTables MakeSpTables()
{
    using namespace des_tables;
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
            sp.t[j][x] = Widen(Rotl(p, kHalfRotation));
        }
    }
    return sp;
}

inline constexpr SpTables kSp = MakeSpTables();

// A value the compiler must take as it is. GCC re-associates a run of XORs
// into one serial chain, one XOR after another; a chained encryption waits for
// every step of it. Values passed through here keep the tree written below.
TESSARO_FORCE_INLINE uint64_t Opaque(uint64_t x)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

// l ^ f(R, K) on the widened halves `l` and `h` with the round's subkey `k`
// (see DesSchedule), given as `lk` = l ^ k' and `x` = h ^ k; returns
// l ^ f(R, K) ^ k', with k' the subkey of the next round that reads the
// result: that round's table indexes, without an XOR of its own. The table
// words are XORed as a tree: the lookups of a round all start together, and
// the XORs after the last one are few.
TESSARO_FORCE_INLINE uint64_t KeyedRound(uint64_t lk, uint64_t x)
{
    const auto& t = kSp.t;
    // Bytes 0, 1 and 7 are at hand first: no shift before the lookup. Byte 3
    // takes a shift of the low 32-bit word and no mask: the lookups of a
    // round all start together, and every instruction before them delays
    // some.
    const uint64_t early = Opaque(lk ^ Opaque(t[0][x & 255] ^ t[6][(x >> 8) & 255]));
    const uint64_t a = Opaque(t[4][(x >> 16) & 255] ^ t[2][uint32_t(x) >> 24]);
    const uint64_t b = Opaque(t[1][(x >> 32) & 255] ^ t[7][(x >> 40) & 255]);
    const uint64_t c = Opaque(t[5][(x >> 48) & 255] ^ t[3][x >> 56]);
    return Opaque(early ^ a) ^ Opaque(b ^ c);
}

// l ^ f(R, K) for h = R, k = K.
TESSARO_FORCE_INLINE uint64_t Round(uint64_t l, uint64_t h, uint64_t k)
{
    return KeyedRound(l, h ^ k);
}

// The 16 rounds on one block; the halves leave them exchanged. Each round
// hands the next its input with the next subkey already XORed in (see
// KeyedRound); the plain halves are recovered beside the chain. Unrolled: no
// loop branch between one block's rounds and the next block's.
TESSARO_FORCE_INLINE void Rounds(uint64_t& l, uint64_t& r, const uint64_t* k)
{
    uint64_t xr = r ^ k[0];
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        const uint64_t xl = KeyedRound(l ^ k[i + 1], xr);
        l = xl ^ k[i + 1];
        const uint64_t next = i + 2 < 16 ? k[i + 2] : 0;
        xr = KeyedRound(r ^ next, xl);
        r = xr ^ next;
    }
}

// The initial permutation as a series of bit-group exchanges between the two
// halves (the well-known decomposition of IP); leaves both halves rotated left
// by kHalfRotation bits, not yet widened.
TESSARO_FORCE_INLINE void InitialPermutation(uint32_t& l, uint32_t& r)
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
TESSARO_FORCE_INLINE void FinalPermutation(uint32_t& l, uint32_t& r)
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

// The block as two big-endian words (l, r) in, the same out: one whole DES
// operation.
TESSARO_FORCE_INLINE void Block(uint32_t& l, uint32_t& r, const uint64_t* k)
{
    InitialPermutation(l, r);
    uint64_t wl = Widen(l), wr = Widen(r);
    Rounds(wl, wr, k);
    l = uint32_t(wr);
    r = uint32_t(wl);
    FinalPermutation(l, r);
}

// The initial and final permutations by byte tables, for the cascade, where
// DES stands between other ciphers and both permutations lie on the path
// from one block to the next: eight loads side by side and a tree of ORs
// take fewer steps than the exchanges of InitialPermutation, each waiting
// for the one before. Both permutations move the eight bits of an input byte
// to one place in each output byte, and another input byte's bits to the
// same places shifted within the byte: one table of 256 words serves all
// eight input bytes, each with its shift. Words are numbered as in FIPS 46:
// bit 1 is the most significant.
namespace byte_tables {

constexpr uint64_t Ip(uint64_t in)
{
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i) {
        out |= (in >> (64 - des_tables::kIp[i]) & 1) << (63 - i);
    }
    return out;
}

constexpr uint64_t Fp(uint64_t in)
{
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i) {
        out |= (in >> (63 - i) & 1) << (64 - des_tables::kIp[i]);
    }
    return out;
}

struct PermutationTables
{
    // ip[v]: the initial permutation of the block whose first byte is v, all
    // others zero, as L << 32 | R. Block byte j contributes ip[byte] << j.
    uint64_t ip[256];
    // fp[v]: the final permutation of R16 << 32 | L16 whose fifth byte is v,
    // all others zero, as the bytes of the block in memory order (byte i in
    // bits 8i to 8i + 7, see BlockWord.h). Input byte m contributes
    // fp[byte] >> (2m + 1) for m < 4, fp[byte] >> (2m - 8) for the others.
    uint64_t fp[256];
};

constexpr PermutationTables MakePermutationTables()
{
    PermutationTables t{};
    for (int v = 0; v < 256; ++v) {
        t.ip[v] = Ip(uint64_t(v) << 56);
        // The shifts stay within bytes, so the byte order may change first.
        t.fp[v] = __builtin_bswap64(Fp(uint64_t(v) << 24));
    }
    return t;
}

inline constexpr PermutationTables kPermutation = MakePermutationTables();

// The block through the initial permutation: L << 32 | R. `b(j)` gives
// byte j of the block.
template <class Bytes> TESSARO_FORCE_INLINE uint64_t InitialPermutationBytes(const Bytes& b)
{
    const uint64_t* t = kPermutation.ip;
    const auto at = [&](int j) { return t[b(j)] << j; };
    const uint64_t p = Opaque(at(0) | at(1)), q = Opaque(at(2) | at(3));
    const uint64_t r = Opaque(at(4) | at(5)), s = Opaque(at(6) | at(7));
    return Opaque(p | q) | Opaque(r | s);
}

// R16 << 32 | L16 through the final permutation: the bytes of the block in
// memory order.
TESSARO_FORCE_INLINE uint64_t FinalPermutation(uint64_t w)
{
    const uint64_t* t = kPermutation.fp;
    const auto at = [&](int m) {
        return t[w >> (56 - 8 * m) & 255] >> (m < 4 ? 2 * m + 1 : 2 * m - 8);
    };
    const uint64_t a = Opaque(at(0) | at(1)), b = Opaque(at(2) | at(3));
    const uint64_t c = Opaque(at(4) | at(5)), d = Opaque(at(6) | at(7));
    return Opaque(a | b) | Opaque(c | d);
}

// One whole DES operation on the block, `b(j)` giving byte j, the result as
// the bytes of the block in memory order (see BlockWord.h), the form the
// cascade hands from stage to stage. The table rounds take the halves
// rotated left by kHalfRotation bits.
template <class Bytes> TESSARO_FORCE_INLINE uint64_t BlockBytes(const Bytes& b, const uint64_t* k)
{
    const uint64_t ip = InitialPermutationBytes(b);
    uint64_t l = Widen(Rotl(uint32_t(ip >> 32), kHalfRotation));
    uint64_t r = Widen(Rotl(uint32_t(ip), kHalfRotation));
    Rounds(l, r, k);
    // The halves leave the rounds exchanged: r holds R16, l holds L16.
    const uint32_t high = Rotl(uint32_t(r), 32 - kHalfRotation);
    const uint32_t low = Rotl(uint32_t(l), 32 - kHalfRotation);
    return FinalPermutation(uint64_t(high) << 32 | low);
}

// The same on the block in memory order.
TESSARO_FORCE_INLINE uint64_t Block(uint64_t x, const uint64_t* k)
{
    return BlockBytes([x](int j) { return uint8_t(x >> (8 * j)); }, k);
}

} // namespace byte_tables

} // namespace tessaro::engine::des_rounds
