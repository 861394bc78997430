#include "Idea.h"

#include <cstring>

#if defined(__SSE2__) && !defined(TESSARO_PORTABLE_LANES)
#include <emmintrin.h>
#endif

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

void OneBlock(int rounds, uint8_t* b, const uint16_t* k)
{
    uint16_t x1 = Load16(b), x2 = Load16(b + 2), x3 = Load16(b + 4), x4 = Load16(b + 6);
    Crypt(rounds, x1, x2, x3, x4, k);
    Store16(b, x1);
    Store16(b + 2, x2);
    Store16(b + 4, x3);
    Store16(b + 6, x4);
}

// Many blocks at once: lane j of vector w holds word w of block j, so each
// operation of a round covers the whole group. A lane type provides ^, +
// (modulo 65536), Mul by a subkey in the form MakeSubkey prepares, Splat, and
// Load/Store, which read a group of kLanes blocks into four vectors and back.

#if defined(__SSE2__) && !defined(TESSARO_PORTABLE_LANES)
// SSE2 lanes: eight blocks in the 16-bit words of 128-bit registers.
struct Sse2Words
{
    static constexpr size_t kLanes = 8;
    __m128i v;
};

struct Sse2Subkey
{
    __m128i key, oneMinusKey;
};

inline Sse2Words operator^(Sse2Words a, Sse2Words b)
{
    return {_mm_xor_si128(a.v, b.v)};
}
inline Sse2Words operator+(Sse2Words a, Sse2Words b)
{
    return {_mm_add_epi16(a.v, b.v)};
}
// IdeaMul in every lane: lo - hi, plus 1 when hi > lo; a zero product means a
// factor stood for 65536, and then the result is 1 - a - k.
inline Sse2Words Mul(Sse2Words a, const Sse2Subkey& k)
{
    const __m128i lo = _mm_mullo_epi16(a.v, k.key);
    const __m128i hi = _mm_mulhi_epu16(a.v, k.key);
    // SSE2 compares signed words only: flipping the top bits orders them unsigned.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i hiAbove = _mm_cmpgt_epi16(_mm_xor_si128(hi, flip), _mm_xor_si128(lo, flip));
    const __m128i product = _mm_sub_epi16(_mm_sub_epi16(lo, hi), hiAbove);
    const __m128i zero = _mm_cmpeq_epi16(_mm_or_si128(lo, hi), _mm_setzero_si128());
    const __m128i fix = _mm_and_si128(zero, _mm_sub_epi16(k.oneMinusKey, a.v));
    return {_mm_add_epi16(product, fix)};
}
inline Sse2Subkey MakeSubkey(Sse2Words*, uint16_t k)
{
    return {_mm_set1_epi16(short(k)), _mm_set1_epi16(short(1 - k))};
}
inline Sse2Words Splat(Sse2Words*, uint16_t k)
{
    return {_mm_set1_epi16(short(k))};
}

// The blocks hold their words high byte first.
inline __m128i SwapBytes(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// One step of the transposition: word i of register v, v = 0..3, i = 0..7,
// read as the 5-bit number (v, i), moves to the number rotated left by one.
inline void Interleave(__m128i x[4])
{
    const __m128i y0 = _mm_unpacklo_epi16(x[0], x[2]);
    const __m128i y1 = _mm_unpackhi_epi16(x[0], x[2]);
    const __m128i y2 = _mm_unpacklo_epi16(x[1], x[3]);
    const __m128i y3 = _mm_unpackhi_epi16(x[1], x[3]);
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
}

// Word w of block j starts at number (j, w) (j of 3 bits, w of 2); three steps
// take it to (w, j): register w, lane j. Two more make the five of a full turn.
inline void Load(const uint8_t* blocks, Sse2Words x[4])
{
    __m128i r[4];
    for (int v = 0; v < 4; ++v) {
        r[v] = SwapBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * v)));
    }
    for (int step = 0; step < 3; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        x[v].v = r[v];
    }
}
inline void Store(uint8_t* blocks, const Sse2Words x[4])
{
    __m128i r[4] = {x[0].v, x[1].v, x[2].v, x[3].v};
    for (int step = 0; step < 2; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 16 * v), SwapBytes(r[v]));
    }
}
using GroupLanes = Sse2Words;
using GroupSubkey = Sse2Subkey;
#else
// Portable lanes: four blocks side by side, which the compiler interleaves.
struct ScalarWords
{
    static constexpr size_t kLanes = 4;
    uint32_t w[4];
};

struct ScalarSubkey
{
    uint32_t key;
};

inline ScalarWords operator^(ScalarWords a, ScalarWords b)
{
    for (int i = 0; i < 4; ++i) {
        a.w[i] ^= b.w[i];
    }
    return a;
}
inline ScalarWords operator+(ScalarWords a, ScalarWords b)
{
    for (int i = 0; i < 4; ++i) {
        a.w[i] = (a.w[i] + b.w[i]) & 0xffff;
    }
    return a;
}
inline ScalarWords Mul(ScalarWords a, ScalarSubkey k)
{
    for (int i = 0; i < 4; ++i) {
        a.w[i] = Mul(a.w[i], k.key);
    }
    return a;
}
inline ScalarSubkey MakeSubkey(ScalarWords*, uint16_t k)
{
    return {k};
}
inline ScalarWords Splat(ScalarWords*, uint16_t k)
{
    return {{k, k, k, k}};
}
inline void Load(const uint8_t* blocks, ScalarWords x[4])
{
    for (int w = 0; w < 4; ++w) {
        for (int j = 0; j < 4; ++j) {
            x[w].w[j] = Load16(blocks + 8 * j + 2 * w);
        }
    }
}
inline void Store(uint8_t* blocks, const ScalarWords x[4])
{
    for (int w = 0; w < 4; ++w) {
        for (int j = 0; j < 4; ++j) {
            Store16(blocks + 8 * j + 2 * w, uint16_t(x[w].w[j]));
        }
    }
}

using GroupLanes = ScalarWords;
using GroupSubkey = ScalarSubkey;
#endif

// The rounds of Crypt on a group of blocks. `mul` holds each subkey for Mul,
// `add` the same subkeys splatted for addition.
template <typename V, typename K>
void SlicedGroup(int rounds, uint8_t* blocks, const K* mul, const V* add)
{
    V x[4];
    Load(blocks, x);
    V x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    for (int r = 0; r < rounds; ++r, mul += 6, add += 6) {
        x1 = Mul(x1, mul[0]);
        x2 = x2 + add[1];
        x3 = x3 + add[2];
        x4 = Mul(x4, mul[3]);
        V t2 = Mul(x1 ^ x3, mul[4]);
        const V t1 = Mul((x2 ^ x4) + t2, mul[5]);
        t2 = t1 + t2;
        x1 = x1 ^ t1;
        x4 = x4 ^ t2;
        t2 = t2 ^ x2;
        x2 = x3 ^ t1;
        x3 = t2;
    }
    x[0] = Mul(x1, mul[0]);
    x[1] = x3 + add[1];
    x[2] = x2 + add[2];
    x[3] = Mul(x4, mul[3]);
    Store(blocks, x);
}

// Below this many blocks, a group padded out costs more than single blocks.
constexpr size_t kMinGroupBlocks = 3;

template <typename V, typename K>
void SlicedBlocks(int rounds, uint8_t* blocks, size_t count, const uint16_t* k)
{
    constexpr size_t kLanes = V::kLanes;
    K mul[6 * kIdeaMaxRounds + 4];
    V add[6 * kIdeaMaxRounds + 4];
    for (int i = 0; i < 6 * rounds + 4; ++i) {
        mul[i] = MakeSubkey(static_cast<V*>(nullptr), k[i]);
        add[i] = Splat(static_cast<V*>(nullptr), k[i]);
    }
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        SlicedGroup(rounds, blocks + 8 * i, mul, add);
    }
    const size_t rest = count - i;
    if (rest >= kMinGroupBlocks) {
        uint8_t group[8 * kLanes] = {};
        std::memcpy(group, blocks + 8 * i, 8 * rest);
        SlicedGroup(rounds, group, mul, add);
        std::memcpy(blocks + 8 * i, group, 8 * rest);
        return;
    }
    for (; i < count; ++i) {
        OneBlock(rounds, blocks + 8 * i, k);
    }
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
    if (!IsIdeaRounds(rounds)) {
        return;
    }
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
    if (!IsIdeaRounds(rounds)) {
        return;
    }
    OneBlock(rounds, block, schedule.keys.data());
}

void IdeaBlocks(int rounds, uint8_t* blocks, size_t count, const IdeaSchedule& schedule)
{
    if (!IsIdeaRounds(rounds)) {
        return;
    }
    if (count < kMinGroupBlocks) {
        for (size_t i = 0; i < count; ++i) {
            OneBlock(rounds, blocks + 8 * i, schedule.keys.data());
        }
        return;
    }
    SlicedBlocks<GroupLanes, GroupSubkey>(rounds, blocks, count, schedule.keys.data());
}

} // namespace tessaro::engine
