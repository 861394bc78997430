#include "Idea.h"

#include "IdeaRounds.h"
#include "SlicedDispatch.h"
#include "TargetRegion.h"
#include "base/ByteOrder.h"

#include <cstring>

#if TESSARO_X86_VECTOR
#include <immintrin.h>
#endif

namespace tessaro::engine {
namespace {

using idea_rounds::Crypt;
using idea_rounds::Mul;

using base::ReadBe16;
using base::WriteBe16;

void OneBlock(int rounds, uint8_t* b, const uint16_t* k)
{
    uint32_t x1 = ReadBe16(b), x2 = ReadBe16(b + 2), x3 = ReadBe16(b + 4), x4 = ReadBe16(b + 6);
    Crypt(rounds, x1, x2, x3, x4, k);
    WriteBe16(b, uint16_t(x1));
    WriteBe16(b + 2, uint16_t(x2));
    WriteBe16(b + 4, uint16_t(x3));
    WriteBe16(b + 6, uint16_t(x4));
}

// Many blocks at once (see IdeaSliced.inc), in a namespace per instruction
// set. Below kMinGroupBlocks blocks, a group padded out costs more than single
// blocks.
constexpr size_t kMinGroupBlocks = 3;

namespace portable {
// Four blocks side by side, which the compiler interleaves.
struct Lanes
{
    static constexpr size_t kLanes = 4;
    uint32_t w[4];
};

struct Subkey
{
    uint32_t key;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    for (int i = 0; i < 4; ++i) {
        a.w[i] ^= b.w[i];
    }
    return a;
}
inline Lanes operator+(Lanes a, Lanes b)
{
    for (int i = 0; i < 4; ++i) {
        a.w[i] = (a.w[i] + b.w[i]) & 0xffff;
    }
    return a;
}
inline Lanes Mul(Lanes a, Subkey k)
{
    for (int i = 0; i < 4; ++i) {
        a.w[i] = idea_rounds::Mul(a.w[i], k.key);
    }
    return a;
}
inline Subkey MakeSubkey(uint16_t k)
{
    return {k};
}
inline Lanes SplatLanes(uint16_t k)
{
    return {{k, k, k, k}};
}
inline void Load(const uint8_t* blocks, Lanes x[4])
{
    for (int w = 0; w < 4; ++w) {
        for (int j = 0; j < 4; ++j) {
            x[w].w[j] = ReadBe16(blocks + 8 * j + 2 * w);
        }
    }
}
inline void Store(uint8_t* blocks, const Lanes x[4])
{
    for (int w = 0; w < 4; ++w) {
        for (int j = 0; j < 4; ++j) {
            WriteBe16(blocks + 8 * j + 2 * w, uint16_t(x[w].w[j]));
        }
    }
}

#include "IdeaSliced.inc"
} // namespace portable

#if TESSARO_X86_VECTOR
// The x86 paths hold a group in four registers, lane j of register w holding
// word w of block j. Mul is IdeaMul in every lane: lo - hi, plus 1 when
// hi > lo; a zero product means a factor stood for 65536, and then the result
// is 1 - a - k.
//
// The transposition: word i of register v, v = 0..3, i = 0..7, read as the
// 5-bit number (v, i), moves with each step to the number rotated left by one.
// Word w of block j starts at number (j, w) (j of 3 bits, w of 2); three steps
// take it to (w, j): register w, lane j. Two more make the five of a full
// turn. The wider registers unpack within each 128-bit part, so each part
// holds a transposition of its own; the rounds need no more than that every
// block keeps the same lane in all four vectors.
namespace sse2 {
// Eight blocks in the 16-bit words of 128-bit registers.
struct Lanes
{
    static constexpr size_t kLanes = 8;
    __m128i v;
};

struct Subkey
{
    __m128i key, oneMinusKey;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm_xor_si128(a.v, b.v)};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_epi16(a.v, b.v)};
}
inline Lanes Mul(Lanes a, const Subkey& k)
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
inline Subkey MakeSubkey(uint16_t k)
{
    return {_mm_set1_epi16(short(k)), _mm_set1_epi16(short(1 - k))};
}
inline Lanes SplatLanes(uint16_t k)
{
    return {_mm_set1_epi16(short(k))};
}

// The blocks hold their words high byte first.
inline __m128i SwapBytes(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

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

inline void Load(const uint8_t* blocks, Lanes x[4])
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
inline void Store(uint8_t* blocks, const Lanes x[4])
{
    __m128i r[4] = {x[0].v, x[1].v, x[2].v, x[3].v};
    for (int step = 0; step < 2; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 16 * v), SwapBytes(r[v]));
    }
}

#include "IdeaSliced.inc"
} // namespace sse2

TESSARO_TARGET_BEGIN("avx2")
namespace avx2 {
// Sixteen blocks in the 16-bit words of 256-bit registers.
struct Lanes
{
    static constexpr size_t kLanes = 16;
    __m256i v;
};

struct Subkey
{
    __m256i key, oneMinusKey;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm256_xor_si256(a.v, b.v)};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm256_add_epi16(a.v, b.v)};
}
inline Lanes Mul(Lanes a, const Subkey& k)
{
    const __m256i lo = _mm256_mullo_epi16(a.v, k.key);
    const __m256i hi = _mm256_mulhi_epu16(a.v, k.key);
    const __m256i flip = _mm256_set1_epi16(short(0x8000));
    const __m256i hiAbove =
        _mm256_cmpgt_epi16(_mm256_xor_si256(hi, flip), _mm256_xor_si256(lo, flip));
    const __m256i product = _mm256_sub_epi16(_mm256_sub_epi16(lo, hi), hiAbove);
    const __m256i zero = _mm256_cmpeq_epi16(_mm256_or_si256(lo, hi), _mm256_setzero_si256());
    const __m256i fix = _mm256_and_si256(zero, _mm256_sub_epi16(k.oneMinusKey, a.v));
    return {_mm256_add_epi16(product, fix)};
}
inline Subkey MakeSubkey(uint16_t k)
{
    return {_mm256_set1_epi16(short(k)), _mm256_set1_epi16(short(1 - k))};
}
inline Lanes SplatLanes(uint16_t k)
{
    return {_mm256_set1_epi16(short(k))};
}

// The blocks hold their words high byte first.
inline __m256i SwapBytes(__m256i x)
{
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                           0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(x, order);
}

inline void Interleave(__m256i x[4])
{
    const __m256i y0 = _mm256_unpacklo_epi16(x[0], x[2]);
    const __m256i y1 = _mm256_unpackhi_epi16(x[0], x[2]);
    const __m256i y2 = _mm256_unpacklo_epi16(x[1], x[3]);
    const __m256i y3 = _mm256_unpackhi_epi16(x[1], x[3]);
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
}

inline void Load(const uint8_t* blocks, Lanes x[4])
{
    __m256i r[4];
    for (int v = 0; v < 4; ++v) {
        r[v] = SwapBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32 * v)));
    }
    for (int step = 0; step < 3; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        x[v].v = r[v];
    }
}
inline void Store(uint8_t* blocks, const Lanes x[4])
{
    __m256i r[4] = {x[0].v, x[1].v, x[2].v, x[3].v};
    for (int step = 0; step < 2; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + 32 * v), SwapBytes(r[v]));
    }
}

#include "IdeaSliced.inc"
} // namespace avx2
TESSARO_TARGET_END

TESSARO_TARGET_BEGIN("avx512f,avx512bw")
namespace avx512 {
// Thirty-two blocks in the 16-bit words of 512-bit registers.
struct Lanes
{
    static constexpr size_t kLanes = 32;
    __m512i v;
};

struct Subkey
{
    __m512i key, oneMinusKey;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm512_xor_si512(a.v, b.v)};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm512_add_epi16(a.v, b.v)};
}
// With unsigned compares into masks, and the corrections made under them.
inline Lanes Mul(Lanes a, const Subkey& k)
{
    const __m512i lo = _mm512_mullo_epi16(a.v, k.key);
    const __m512i hi = _mm512_mulhi_epu16(a.v, k.key);
    const __mmask32 hiAbove = _mm512_cmpgt_epu16_mask(hi, lo);
    __m512i product = _mm512_sub_epi16(lo, hi);
    product = _mm512_mask_sub_epi16(product, hiAbove, product, _mm512_set1_epi16(-1));
    const __m512i either = _mm512_or_si512(lo, hi);
    const __mmask32 zero = _mm512_testn_epi16_mask(either, either);
    return {_mm512_mask_sub_epi16(product, zero, k.oneMinusKey, a.v)};
}
inline Subkey MakeSubkey(uint16_t k)
{
    return {_mm512_set1_epi16(short(k)), _mm512_set1_epi16(short(1 - k))};
}
inline Lanes SplatLanes(uint16_t k)
{
    return {_mm512_set1_epi16(short(k))};
}

// The blocks hold their words high byte first.
inline __m512i SwapBytes(__m512i x)
{
    // Byte indexes 1, 0, 3, 2, ... 15, 14 within each 128-bit part.
    const long long low = 0x0607040502030001, high = 0x0e0f0c0d0a0b0809;
    const __m512i order = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    return _mm512_shuffle_epi8(x, order);
}

inline void Interleave(__m512i x[4])
{
    const __m512i y0 = _mm512_unpacklo_epi16(x[0], x[2]);
    const __m512i y1 = _mm512_unpackhi_epi16(x[0], x[2]);
    const __m512i y2 = _mm512_unpacklo_epi16(x[1], x[3]);
    const __m512i y3 = _mm512_unpackhi_epi16(x[1], x[3]);
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
}

inline void Load(const uint8_t* blocks, Lanes x[4])
{
    __m512i r[4];
    for (int v = 0; v < 4; ++v) {
        r[v] = SwapBytes(_mm512_loadu_si512(blocks + 64 * v));
    }
    for (int step = 0; step < 3; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        x[v].v = r[v];
    }
}
inline void Store(uint8_t* blocks, const Lanes x[4])
{
    __m512i r[4] = {x[0].v, x[1].v, x[2].v, x[3].v};
    for (int step = 0; step < 2; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 4; ++v) {
        _mm512_storeu_si512(blocks + 64 * v, SwapBytes(r[v]));
    }
}

#include "IdeaSliced.inc"
} // namespace avx512
TESSARO_TARGET_END
#endif

// The routines above for SlicedDispatch.
struct SlicedPaths
{
    static constexpr size_t kMinGroupBlocks = engine::kMinGroupBlocks;
    static void OneBlock(int rounds, uint8_t* block, const uint16_t* key)
    {
        engine::OneBlock(rounds, block, key);
    }
#if TESSARO_X86_VECTOR
    static size_t Avx512Groups(int rounds, uint8_t* blocks, size_t count, const uint16_t* key)
    {
        return avx512::SlicedGroups(rounds, blocks, count, key);
    }
    static size_t Avx2Groups(int rounds, uint8_t* blocks, size_t count, const uint16_t* key)
    {
        return avx2::SlicedGroups(rounds, blocks, count, key);
    }
    static void Sse2Blocks(int rounds, uint8_t* blocks, size_t count, const uint16_t* key)
    {
        sse2::SlicedBlocks(rounds, blocks, count, key);
    }
#endif
    static void PortableBlocks(int rounds, uint8_t* blocks, size_t count, const uint16_t* key)
    {
        portable::SlicedBlocks(rounds, blocks, count, key);
    }
};

} // namespace

uint16_t IdeaMul(uint16_t a, uint16_t b)
{
    return uint16_t(Mul(a, b));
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
        ek[i] = ReadBe16(key + 2 * i);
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

void IdeaCbcEncrypt(int rounds, uint8_t* blocks, size_t count, uint8_t chain[8],
                    const IdeaSchedule& schedule)
{
    if (!IsIdeaRounds(rounds) || count == 0) {
        return;
    }
    // The words of each cipher block enter the next block's rounds as they
    // are: one XOR per word with the next plain block.
    const uint16_t* k = schedule.keys.data();
    uint32_t x1 = ReadBe16(chain), x2 = ReadBe16(chain + 2), x3 = ReadBe16(chain + 4),
             x4 = ReadBe16(chain + 6);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* b = blocks + 8 * i;
        x1 ^= ReadBe16(b);
        x2 ^= ReadBe16(b + 2);
        x3 ^= ReadBe16(b + 4);
        x4 ^= ReadBe16(b + 6);
        Crypt(rounds, x1, x2, x3, x4, k);
        WriteBe16(b, uint16_t(x1));
        WriteBe16(b + 2, uint16_t(x2));
        WriteBe16(b + 4, uint16_t(x3));
        WriteBe16(b + 6, uint16_t(x4));
    }
    std::memcpy(chain, blocks + 8 * (count - 1), 8);
}

void IdeaBlocks(int rounds, uint8_t* blocks, size_t count, const IdeaSchedule& schedule)
{
    IdeaBlocks(rounds, blocks, count, schedule, BestVectorPath());
}

void IdeaBlocks(int rounds, uint8_t* blocks, size_t count, const IdeaSchedule& schedule,
                VectorPath path)
{
    if (!IsIdeaRounds(rounds)) {
        return;
    }
    SlicedDispatch<SlicedPaths>(rounds, blocks, count, schedule.keys.data(), path);
}

} // namespace tessaro::engine
