#include "Idea.h"

namespace tessaro::engine {
namespace {

// Branch-free form of IdeaMul: a product of two non-zero words is never 0
// modulo 2^32, so a zero product means that one factor stood for 65536.
inline uint16_t Mul(uint32_t a, uint32_t b)
{
    const uint32_t p = a * b;
    const uint32_t hi = p >> 16, lo = p & 0xffff;
    const uint32_t r1 = lo - hi + (lo < hi);
    const uint32_t r2 = 1 - a - b;
    const uint32_t mask = 0u - uint32_t(p != 0);
    return uint16_t((r1 & mask) | (r2 & ~mask));
}

inline void Crypt(int rounds, uint16_t& x1, uint16_t& x2, uint16_t& x3, uint16_t& x4,
                  const uint16_t* k)
{
    for (int r = 0; r < rounds; ++r, k += 6) {
        x1 = Mul(x1, k[0]);
        x2 = uint16_t(x2 + k[1]);
        x3 = uint16_t(x3 + k[2]);
        x4 = Mul(x4, k[3]);
        uint16_t t2 = Mul(x1 ^ x3, k[4]);
        const uint16_t t1 = Mul(uint16_t((x2 ^ x4) + t2), k[5]);
        t2 = uint16_t(t1 + t2);
        x1 ^= t1;
        x4 ^= t2;
        t2 ^= x2;
        x2 = x3 ^ t1;
        x3 = t2;
    }
    const uint16_t y1 = Mul(x1, k[0]);
    const uint16_t y2 = uint16_t(x3 + k[1]);
    const uint16_t y3 = uint16_t(x2 + k[2]);
    const uint16_t y4 = Mul(x4, k[3]);
    x1 = y1;
    x2 = y2;
    x3 = y3;
    x4 = y4;
}

inline uint16_t Load16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
inline void Store16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

} // namespace

uint16_t IdeaMul(uint16_t a, uint16_t b)
{
    return Mul(a, b);
}

uint16_t IdeaInv(uint16_t x)
{
    if (x <= 1) {
        return x;
    }
    // Extended Euclid on 65537 and x.
    int64_t t0 = 0, t1 = 1, r0 = 65537, r1 = x;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        const int64_t r2 = r0 - q * r1;
        r0 = r1;
        r1 = r2;
        const int64_t t2 = t0 - q * t1;
        t0 = t1;
        t1 = t2;
    }
    if (t0 < 0) {
        t0 += 65537;
    }
    return uint16_t(t0);
}

void IdeaKeySchedule(int rounds, int direction, const uint8_t key[16], IdeaSchedule& schedule)
{
    const int count = 6 * rounds + 4;
    uint16_t ek[6 * kIdeaMaxRounds + 4 + 8];
    for (int i = 0; i < 8; ++i) {
        ek[i] = Load16(key + 2 * i);
    }
    // Each further group of eight is the 128-bit key rotated left by 25 bits.
    for (int i = 8; i < count; ++i) {
        const int base = i - i % 8 - 8;
        const int a = base + (i + 1) % 8, b = base + (i + 2) % 8;
        ek[i] = uint16_t(ek[a] << 9 | ek[b] >> 7);
    }
    if (direction == 0) {
        for (int i = 0; i < count; ++i) {
            schedule.keys[i] = ek[i];
        }
        return;
    }
    // Inversion: taken in reverse order of use; the two addition subkeys are
    // exchanged in every round but the first and in the output step.
    uint16_t* dk = schedule.keys.data();
    for (int r = 0; r <= rounds; ++r) {
        const uint16_t* e = ek + 6 * (rounds - r);
        const bool swap = r != 0 && r != rounds;
        dk[6 * r] = IdeaInv(e[0]);
        dk[6 * r + 1] = uint16_t(-(swap ? e[2] : e[1]));
        dk[6 * r + 2] = uint16_t(-(swap ? e[1] : e[2]));
        dk[6 * r + 3] = IdeaInv(e[3]);
        if (r < rounds) {
            // The multiply-add pair of the encryption round before.
            const uint16_t* m = ek + 6 * (rounds - r - 1);
            dk[6 * r + 4] = m[4];
            dk[6 * r + 5] = m[5];
        }
    }
}

void IdeaBlock(int rounds, uint8_t block[8], const IdeaSchedule& schedule)
{
    IdeaBlocks(rounds, block, 1, schedule);
}

void IdeaBlocks(int rounds, uint8_t* blocks, size_t count, const IdeaSchedule& schedule)
{
    const uint16_t* k = schedule.keys.data();
    for (size_t i = 0; i < count; ++i) {
        uint8_t* b = blocks + 8 * i;
        uint16_t x1 = Load16(b), x2 = Load16(b + 2), x3 = Load16(b + 4), x4 = Load16(b + 6);
        Crypt(rounds, x1, x2, x3, x4, k);
        Store16(b, x1);
        Store16(b + 2, x2);
        Store16(b + 4, x3);
        Store16(b + 6, x4);
    }
}

} // namespace tessaro::engine
