#pragma once

#include "ForceInline.h"

#include <cstdint>

// The IDEA rounds on one block, shared by the single-block routine and the
// chained (CBC) encryption. A block is four 16-bit words, each kept in a
// 32-bit variable whose upper half is zero. A chained run waits for three
// multiplications per round, one after another, so their latency is what
// counts: see Mul.
namespace tessaro::engine::idea_rounds {

// (a * k modulo 65537 + c) modulo 65536, the word 0 standing for 65536 in
// the product; a, k and c below 65536, and so is the result. The product of
// a and k (k = 0 taken as 65536, which still fits 32 bits) reduces as
// lo - hi, plus 1 where that borrows. A zero product means a stood for
// 65536: the product is then 1 - k, which enters the add-with-carry as part
// of its addend, chosen from a while the product is still being formed. The
// addend c rides on the same add-with-carry: a round that adds to a product
// (see Crypt) gets the sum for the price of the product. So nothing but the
// multiplication, one shift, the subtraction and the add-with-carry stands
// between a and the result.
TESSARO_FORCE_INLINE uint32_t MulAdd(uint32_t a, uint32_t k, uint32_t c)
{
    const uint32_t factor = k != 0 ? k : 65536;
    const uint32_t p = a * factor;
    const uint32_t hi = p >> 16;
    const uint32_t fix = ((a == 0 ? 1 - k : 0) + c) & 0xffff;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // 16-bit subtraction and add-with-carry on the low half, whose upper half
    // (zero) they leave alone; a compiler does not find this on its own.
    uint32_t r = p & 0xffff;
    __asm__("subw %w[hi], %w[r]\n\tadcw %w[fix], %w[r]"
            : [r] "+r"(r)
            : [hi] "r"(hi), [fix] "r"(fix)
            : "cc");
#else
    const uint32_t lo = p & 0xffff;
    const uint32_t r = (lo - hi + (lo < hi) + fix) & 0xffff;
#endif
    if (r > 0xffff) {
        __builtin_unreachable();
    }
    return r;
}

// a * k modulo 65537, the word 0 standing for 65536.
TESSARO_FORCE_INLINE uint32_t Mul(uint32_t a, uint32_t k)
{
    return MulAdd(a, k, 0);
}

// (a + b) modulo 65536 of two words below 65536.
TESSARO_FORCE_INLINE uint32_t Add(uint32_t a, uint32_t b)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // A 16-bit addition keeps the upper half zero without a masking step.
    __asm__("addw %w[b], %w[a]" : [a] "+r"(a) : [b] "r"(b) : "cc");
#else
    a = (a + b) & 0xffff;
#endif
    if (a > 0xffff) {
        __builtin_unreachable();
    }
    return a;
}

// The rounds and the output transformation on the words of one block.
TESSARO_FORCE_INLINE void Crypt(int rounds, uint32_t& x1, uint32_t& x2, uint32_t& x3, uint32_t& x4,
                                const uint16_t* k)
{
    // Unrolled where the count is known (the 8 rounds of every stream): no
    // loop branch between one block's rounds and the next block's.
#pragma GCC unroll 8
    for (int r = 0; r < rounds; ++r, k += 6) {
        x1 = Mul(x1, k[0]);
        x2 = Add(x2, k[1]);
        x3 = Add(x3, k[2]);
        x4 = Mul(x4, k[3]);
        // The chain runs through the product with k[4], the sum with
        // x2 ^ x4 and the product with k[5]: the sum rides on the first
        // product (see MulAdd), and the product alone is taken back out of
        // it beside the second.
        const uint32_t s = x2 ^ x4;
        const uint32_t sum = MulAdd(x1 ^ x3, k[4], s);
        const uint32_t t1 = Mul(sum, k[5]);
        uint32_t t2 = (sum - s) & 0xffff;
        t2 = Add(t1, t2);
        x1 ^= t1;
        x4 ^= t2;
        t2 ^= x2;
        x2 = x3 ^ t1;
        x3 = t2;
    }
    const uint32_t y1 = Mul(x1, k[0]);
    const uint32_t y2 = Add(x3, k[1]);
    const uint32_t y3 = Add(x2, k[2]);
    const uint32_t y4 = Mul(x4, k[3]);
    x1 = y1;
    x2 = y2;
    x3 = y3;
    x4 = y4;
}

} // namespace tessaro::engine::idea_rounds
