#pragma once

#include "ForceInline.h"

#include <cstdint>
#include <cstring>
#include <endian.h>

// The rounds of FEAL-N on one block, shared by the single-block routine and
// the chained (CBC) encryption. Every byte of both halves lives in a variable
// of its own: the chain from one round to the next is then only the byte
// operations (a rotation of a byte is one instruction), which is all a block
// of a chained run waits for.
namespace tessaro::engine::feal_rounds {

constexpr uint8_t Rot2(uint8_t x)
{
    return static_cast<uint8_t>((x << 2) | (x >> 6));
}
constexpr uint8_t S0(uint8_t a, uint8_t b)
{
    return Rot2(static_cast<uint8_t>(a + b));
}
constexpr uint8_t S1(uint8_t a, uint8_t b)
{
    return Rot2(static_cast<uint8_t>(a + b + 1));
}

// A byte the compiler must take as it is: it would otherwise re-associate
// the sums and XORs below into an order in which a round waits longer for
// the byte that comes last.
TESSARO_FORCE_INLINE uint8_t Opaque(uint8_t x)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

// l ^= f(r, (k0, k1)), with u1 = r0 ^ r1 ^ k0 and u2 = r2 ^ r3 ^ k1 given;
// leaves in u1 and u2 the same sums of the new l and the next round's
// subkeys (nk0, nk1). A round waits for u2, and everything that does not
// depend on it is done beside it: the sums with one more are formed early,
// and the next sums come from this round's t1 and t2 rather than from the
// new bytes of l, a step sooner.
TESSARO_FORCE_INLINE void ByteRound(uint8_t& l0, uint8_t& l1, uint8_t& l2, uint8_t& l3, uint8_t r0,
                                    uint8_t r3, uint8_t& u1, uint8_t& u2, uint8_t nk0, uint8_t nk1)
{
    const uint8_t next1 = Opaque(l0 ^ l1 ^ nk0);
    const uint8_t next2 = Opaque(l2 ^ l3 ^ nk1);
    const uint8_t r3One = Opaque(uint8_t(r3 + 1));
    const uint8_t t1 = Rot2(uint8_t(Opaque(uint8_t(u1 + 1)) + u2));
    const uint8_t t2 = Rot2(uint8_t(u2 + t1));
    const uint8_t a0 = Rot2(uint8_t(r0 + t1));
    const uint8_t a3 = Rot2(uint8_t(r3One + t2));
    l0 ^= a0;
    l1 ^= t1;
    l2 ^= t2;
    l3 ^= a3;
    u1 = Opaque(next1 ^ t1) ^ a0;
    u2 = Opaque(next2 ^ t2) ^ a3;
}

TESSARO_FORCE_INLINE uint64_t OpaqueWord(uint64_t x)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

// The halves between the input step and the output step.
struct Halves
{
    uint8_t l0, l1, l2, l3, r0, r1, r2, r3;
};

// The block to the halves after the input step: the input subkeys XORed
// in, then R ^= L. `b(i)` gives byte i of the block.
template <class Bytes>
TESSARO_FORCE_INLINE Halves EnterBytes(const Bytes& b, const uint8_t* s, int rounds)
{
    const uint8_t* in = s + 2 * rounds;
    Halves h;
    h.l0 = b(0) ^ in[0];
    h.l1 = b(1) ^ in[1];
    h.l2 = b(2) ^ in[2];
    h.l3 = b(3) ^ in[3];
    h.r0 = b(4) ^ in[4] ^ h.l0;
    h.r1 = b(5) ^ in[5] ^ h.l1;
    h.r2 = b(6) ^ in[6] ^ h.l2;
    h.r3 = b(7) ^ in[7] ^ h.l3;
    return h;
}

// The same from the block as 8 bytes in a word (byte i in bits 8i..8i+7).
TESSARO_FORCE_INLINE Halves Enter(uint64_t block, const uint8_t* s, int rounds)
{
    return EnterBytes([block](int i) { return uint8_t(block >> (8 * i)); }, s, rounds);
}

// Rounds i and i + 1 of the N rounds, the halves trading roles instead of
// places.
TESSARO_FORCE_INLINE void RoundPair(Halves& h, const uint8_t* s, int i, uint8_t& u1, uint8_t& u2)
{
    // The last round's "next" subkeys are the input subkeys that follow the
    // round subkeys: read, never used.
    ByteRound(h.l0, h.l1, h.l2, h.l3, h.r0, h.r3, u1, u2, s[2 * i + 2], s[2 * i + 3]);
    ByteRound(h.r0, h.r1, h.r2, h.r3, h.l0, h.l3, u1, u2, s[2 * i + 4], s[2 * i + 5]);
}

// The N rounds (N even).
TESSARO_FORCE_INLINE void Rounds(Halves& h, const uint8_t* s, int rounds)
{
    uint8_t u1 = h.r0 ^ h.r1 ^ s[0], u2 = h.r2 ^ h.r3 ^ s[1];
#pragma GCC unroll 2
    for (int i = 0; i < rounds; i += 2) {
        RoundPair(h, s, i, u1, u2);
    }
}

// The output step: exchange the halves, R ^= L, the output subkeys; back
// to a word as Enter takes it. The bytes are joined as a tree (a compiler
// left to itself shifts them in one after another), and with no loop, whose
// exit the processor would mispredict once a block.
TESSARO_FORCE_INLINE uint64_t Leave(const Halves& h, const uint8_t* s, int rounds)
{
    uint64_t out;
    std::memcpy(&out, s + 2 * rounds + 8, 8);
    out = le64toh(out);
    const auto pair = [](uint8_t a, uint8_t b) { return OpaqueWord(a | uint64_t(b) << 8); };
    const uint64_t w0 = pair(h.r0, h.r1), w1 = pair(h.r2, h.r3);
    const uint64_t w2 = pair(h.l0 ^ h.r0, h.l1 ^ h.r1), w3 = pair(h.l2 ^ h.r2, h.l3 ^ h.r3);
    const uint64_t low = OpaqueWord(w0 | w1 << 16), high = OpaqueWord(w2 | w3 << 16);
    return (low | high << 32) ^ out;
}

// Byte i of the output step's result, alone: for a next stage that takes
// the block byte by byte, without the join of Leave.
TESSARO_FORCE_INLINE uint8_t OutputByte(const Halves& h, const uint8_t* s, int rounds, int i)
{
    const uint8_t* out = s + 2 * rounds + 8;
    const uint8_t r[4] = {h.r0, h.r1, h.r2, h.r3};
    const uint8_t l[4] = {h.l0, h.l1, h.l2, h.l3};
    return i < 4 ? uint8_t(r[i] ^ out[i]) : uint8_t(l[i - 4] ^ r[i - 4] ^ out[i]);
}

} // namespace tessaro::engine::feal_rounds
