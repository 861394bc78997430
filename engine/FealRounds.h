#pragma once

#include "ForceInline.h"

#include <cstdint>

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

// l ^= f(r, (k0, k1)).
TESSARO_FORCE_INLINE void ByteRound(uint8_t& l0, uint8_t& l1, uint8_t& l2, uint8_t& l3, uint8_t r0,
                                    uint8_t r1, uint8_t r2, uint8_t r3, uint8_t k0, uint8_t k1)
{
    uint8_t t1 = r1 ^ k0 ^ r0;
    uint8_t t2 = r2 ^ k1 ^ r3;
    t1 = S1(t1, t2);
    t2 = S0(t2, t1);
    l0 ^= S0(r0, t1);
    l1 ^= t1;
    l2 ^= t2;
    l3 ^= S1(r3, t2);
}

// The halves between the input step and the output step.
struct Halves
{
    uint8_t l0, l1, l2, l3, r0, r1, r2, r3;
};

// The block as 8 bytes in a word (byte i in bits 8i..8i+7) to the halves
// after the input step: the input subkeys XORed in, then R ^= L.
TESSARO_FORCE_INLINE Halves Enter(uint64_t block, const uint8_t* s, int rounds)
{
    const uint8_t* in = s + 2 * rounds;
    const auto b = [block](int i) { return uint8_t(block >> (8 * i)); };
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

// The N rounds (N even), two per pass, the halves trading roles instead of
// places.
TESSARO_FORCE_INLINE void Rounds(Halves& h, const uint8_t* s, int rounds)
{
#pragma GCC unroll 2
    for (int i = 0; i < rounds; i += 2) {
        ByteRound(h.l0, h.l1, h.l2, h.l3, h.r0, h.r1, h.r2, h.r3, s[2 * i], s[2 * i + 1]);
        ByteRound(h.r0, h.r1, h.r2, h.r3, h.l0, h.l1, h.l2, h.l3, s[2 * i + 2], s[2 * i + 3]);
    }
}

// The output step: exchange the halves, R ^= L, the output subkeys; back
// to a word as Enter takes it.
TESSARO_FORCE_INLINE uint64_t Leave(const Halves& h, const uint8_t* s, int rounds)
{
    const uint8_t* out = s + 2 * rounds + 8;
    const uint8_t b[8] = {uint8_t(h.r0 ^ out[0]),        uint8_t(h.r1 ^ out[1]),
                          uint8_t(h.r2 ^ out[2]),        uint8_t(h.r3 ^ out[3]),
                          uint8_t(h.l0 ^ h.r0 ^ out[4]), uint8_t(h.l1 ^ h.r1 ^ out[5]),
                          uint8_t(h.l2 ^ h.r2 ^ out[6]), uint8_t(h.l3 ^ h.r3 ^ out[7])};
    uint64_t block = 0;
    for (int i = 0; i < 8; ++i) {
        block |= uint64_t(b[i]) << (8 * i);
    }
    return block;
}

} // namespace tessaro::engine::feal_rounds
