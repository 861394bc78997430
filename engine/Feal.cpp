#include "Feal.h"

#include "BlockWord.h"
#include "FealRounds.h"
#include "SlicedDispatch.h"
#include "TargetRegion.h"

#include <string.h>

#include <cstring>
#include <utility>

#if TESSARO_X86_VECTOR
#include <immintrin.h>
#endif

namespace tessaro::engine {
namespace {

using feal_rounds::S0;
using feal_rounds::S1;

// fK(alpha, beta) of the key schedule, both of 4 bytes.
void Fk(const uint8_t a[4], const uint8_t b[4], uint8_t out[4])
{
    uint8_t t1 = a[1] ^ a[0];
    uint8_t t2 = a[2] ^ a[3];
    t1 = S1(t1, t2 ^ b[0]);
    t2 = S0(t2, t1 ^ b[1]);
    out[0] = S0(a[0], t1 ^ b[2]);
    out[1] = t1;
    out[2] = t2;
    out[3] = S1(a[3], t2 ^ b[3]);
}

void OneBlock(int rounds, uint8_t* b, const uint8_t* s)
{
    feal_rounds::Halves h = feal_rounds::Enter(LoadBlock(b), s, rounds);
    feal_rounds::Rounds(h, s, rounds);
    StoreBlock(b, feal_rounds::Leave(h, s, rounds));
}

// Many blocks at once, byte-sliced (see FealSliced.inc), in a namespace per
// instruction set. Below kMinGroupBlocks blocks, a group padded out costs
// more than single blocks.
constexpr size_t kMinGroupBlocks = 4;

namespace portable {
// Eight blocks in the bytes of 64-bit words.
struct Lanes
{
    static constexpr size_t kLanes = 8;
    uint64_t v;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {a.v ^ b.v};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    // Add the low seven bits of every byte, then put the top bits in by XOR,
    // so that no carry crosses into the next byte.
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
    return {((a.v & kLow7) + (b.v & kLow7)) ^ ((a.v ^ b.v) & ~kLow7)};
}
inline Lanes Rot2(Lanes a)
{
    return {((a.v << 2) & 0xfcfcfcfcfcfcfcfc) | ((a.v >> 6) & 0x0303030303030303)};
}
inline Lanes SplatLanes(uint8_t b)
{
    return {uint64_t(b) * 0x0101010101010101};
}
inline void Load(const uint8_t* blocks, Lanes x[8])
{
    for (int k = 0; k < 8; ++k) {
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) {
            w |= uint64_t(blocks[8 * j + k]) << (8 * j);
        }
        x[k].v = w;
    }
}
inline void Store(uint8_t* blocks, const Lanes x[8])
{
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 8; ++j) {
            blocks[8 * j + k] = uint8_t(x[k].v >> (8 * j));
        }
    }
}

#include "FealSliced.inc"
} // namespace portable

#if TESSARO_X86_VECTOR
// The x86 transposition: byte i of register v, v = 0..7, i = 0..15, read as the
// 7-bit number (v, i), moves with each step to the number rotated left by one.
// Byte k of block j starts at number (j, k) (j of 4 bits, k of 3); four steps
// take it to (k, j): register k, lane j. Three more steps make the seven of a
// full turn and bring it back. The wider registers unpack within each 128-bit
// part, so each part holds a transposition of its own: the blocks land in
// other lanes, but in the same lane of all eight vectors, which is all the
// rounds need.
namespace sse2 {
// Sixteen blocks in the bytes of 128-bit registers.
struct Lanes
{
    static constexpr size_t kLanes = 16;
    __m128i v;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm_xor_si128(a.v, b.v)};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_epi8(a.v, b.v)};
}
inline Lanes Rot2(Lanes a)
{
    // Doubling twice shifts every byte left by 2; the two top bits come down
    // through a 16-bit shift, the neighbour's bits masked off.
    const __m128i twice = _mm_add_epi8(a.v, a.v);
    const __m128i left = _mm_add_epi8(twice, twice);
    const __m128i right = _mm_and_si128(_mm_srli_epi16(a.v, 6), _mm_set1_epi8(3));
    return {_mm_or_si128(left, right)};
}
inline Lanes SplatLanes(uint8_t b)
{
    return {_mm_set1_epi8(char(b))};
}
inline void Interleave(__m128i x[8])
{
    __m128i y[8];
    for (int v = 0; v < 4; ++v) {
        y[2 * v] = _mm_unpacklo_epi8(x[v], x[v + 4]);
        y[2 * v + 1] = _mm_unpackhi_epi8(x[v], x[v + 4]);
    }
    for (int v = 0; v < 8; ++v) {
        x[v] = y[v];
    }
}
inline void Load(const uint8_t* blocks, Lanes x[8])
{
    __m128i r[8];
    for (int v = 0; v < 8; ++v) {
        r[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * v));
    }
    for (int step = 0; step < 4; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 8; ++v) {
        x[v].v = r[v];
    }
}
inline void Store(uint8_t* blocks, const Lanes x[8])
{
    __m128i r[8];
    for (int v = 0; v < 8; ++v) {
        r[v] = x[v].v;
    }
    for (int step = 0; step < 3; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 8; ++v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 16 * v), r[v]);
    }
}

#include "FealSliced.inc"
} // namespace sse2

TESSARO_TARGET_BEGIN("avx2")
namespace avx2 {
// Thirty-two blocks in the bytes of 256-bit registers.
struct Lanes
{
    static constexpr size_t kLanes = 32;
    __m256i v;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm256_xor_si256(a.v, b.v)};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm256_add_epi8(a.v, b.v)};
}
inline Lanes Rot2(Lanes a)
{
    const __m256i twice = _mm256_add_epi8(a.v, a.v);
    const __m256i left = _mm256_add_epi8(twice, twice);
    const __m256i right = _mm256_and_si256(_mm256_srli_epi16(a.v, 6), _mm256_set1_epi8(3));
    return {_mm256_or_si256(left, right)};
}
inline Lanes SplatLanes(uint8_t b)
{
    return {_mm256_set1_epi8(char(b))};
}
inline void Interleave(__m256i x[8])
{
    __m256i y[8];
    for (int v = 0; v < 4; ++v) {
        y[2 * v] = _mm256_unpacklo_epi8(x[v], x[v + 4]);
        y[2 * v + 1] = _mm256_unpackhi_epi8(x[v], x[v + 4]);
    }
    for (int v = 0; v < 8; ++v) {
        x[v] = y[v];
    }
}
inline void Load(const uint8_t* blocks, Lanes x[8])
{
    __m256i r[8];
    for (int v = 0; v < 8; ++v) {
        r[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32 * v));
    }
    for (int step = 0; step < 4; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 8; ++v) {
        x[v].v = r[v];
    }
}
inline void Store(uint8_t* blocks, const Lanes x[8])
{
    __m256i r[8];
    for (int v = 0; v < 8; ++v) {
        r[v] = x[v].v;
    }
    for (int step = 0; step < 3; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 8; ++v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + 32 * v), r[v]);
    }
}

#include "FealSliced.inc"
} // namespace avx2
TESSARO_TARGET_END

TESSARO_TARGET_BEGIN("avx512f,avx512bw")
namespace avx512 {
// Sixty-four blocks in the bytes of 512-bit registers.
struct Lanes
{
    static constexpr size_t kLanes = 64;
    __m512i v;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm512_xor_si512(a.v, b.v)};
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm512_add_epi8(a.v, b.v)};
}
inline Lanes Rot2(Lanes a)
{
    // Both 16-bit shifts, then per bit: the left shift's where the mask has
    // ones (0xfc in every byte), the right shift's elsewhere (0xe4 selects).
    const __m512i left = _mm512_slli_epi16(a.v, 2);
    const __m512i right = _mm512_srli_epi16(a.v, 6);
    return {_mm512_ternarylogic_epi32(left, right, _mm512_set1_epi8(char(0xfc)), 0xe4)};
}
inline Lanes SplatLanes(uint8_t b)
{
    return {_mm512_set1_epi8(char(b))};
}
inline void Interleave(__m512i x[8])
{
    __m512i y[8];
    for (int v = 0; v < 4; ++v) {
        y[2 * v] = _mm512_unpacklo_epi8(x[v], x[v + 4]);
        y[2 * v + 1] = _mm512_unpackhi_epi8(x[v], x[v + 4]);
    }
    for (int v = 0; v < 8; ++v) {
        x[v] = y[v];
    }
}
inline void Load(const uint8_t* blocks, Lanes x[8])
{
    __m512i r[8];
    for (int v = 0; v < 8; ++v) {
        r[v] = _mm512_loadu_si512(blocks + 64 * v);
    }
    for (int step = 0; step < 4; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 8; ++v) {
        x[v].v = r[v];
    }
}
inline void Store(uint8_t* blocks, const Lanes x[8])
{
    __m512i r[8];
    for (int v = 0; v < 8; ++v) {
        r[v] = x[v].v;
    }
    for (int step = 0; step < 3; ++step) {
        Interleave(r);
    }
    for (int v = 0; v < 8; ++v) {
        _mm512_storeu_si512(blocks + 64 * v, r[v]);
    }
}

#include "FealSliced.inc"
} // namespace avx512
TESSARO_TARGET_END
#endif

// The routines above for SlicedDispatch.
struct SlicedPaths
{
    static constexpr size_t kMinGroupBlocks = engine::kMinGroupBlocks;
    static void OneBlock(int rounds, uint8_t* block, const uint8_t* key)
    {
        engine::OneBlock(rounds, block, key);
    }
#if TESSARO_X86_VECTOR
    static size_t Avx512Groups(int rounds, uint8_t* blocks, size_t count, const uint8_t* key)
    {
        return avx512::SlicedGroups(rounds, blocks, count, key);
    }
    static size_t Avx2Groups(int rounds, uint8_t* blocks, size_t count, const uint8_t* key)
    {
        return avx2::SlicedGroups(rounds, blocks, count, key);
    }
    static void Sse2Blocks(int rounds, uint8_t* blocks, size_t count, const uint8_t* key)
    {
        sse2::SlicedBlocks(rounds, blocks, count, key);
    }
#endif
    static void PortableBlocks(int rounds, uint8_t* blocks, size_t count, const uint8_t* key)
    {
        portable::SlicedBlocks(rounds, blocks, count, key);
    }
};

} // namespace

void FealKeySchedule(int rounds, int direction, const uint8_t key[8], FealSchedule& schedule)
{
    // The schedule and its working copy have room for 64 rounds; a count
    // from a damaged header must not reach past them.
    if ((direction != 0 && direction != 1) || !IsFealRounds(rounds)) {
        return;
    }
    const int subkeys = rounds + 8;
    uint8_t generated[2 * kFealMaxRounds + 16];
    uint8_t a[4], b[4], d[4] = {0, 0, 0, 0};
    std::memcpy(a, key, 4);
    std::memcpy(b, key + 4, 4);
    for (int i = 0; i < rounds / 2 + 4; ++i) {
        uint8_t bd[4], nb[4];
        for (int k = 0; k < 4; ++k) {
            bd[k] = b[k] ^ d[k];
        }
        Fk(a, bd, nb);
        std::memcpy(d, a, 4);
        std::memcpy(a, b, 4);
        std::memcpy(b, nb, 4);
        std::memcpy(generated + 4 * i, nb, 4);
    }
    uint8_t* out = schedule.bytes.data();
    if (direction == 0) {
        std::memcpy(out, generated, 2 * size_t(subkeys));
        return;
    }
    for (int i = 0; i < rounds; ++i) {
        const int from = rounds - 1 - i;
        out[2 * i] = generated[2 * from];
        out[2 * i + 1] = generated[2 * from + 1];
    }
    std::memcpy(out + 2 * rounds, generated + 2 * (rounds + 4), 8);
    std::memcpy(out + 2 * rounds + 8, generated + 2 * rounds, 8);
}

void FealBlock(int rounds, uint8_t block[8], const FealSchedule& schedule)
{
    if (!IsFealRounds(rounds)) {
        return;
    }
    OneBlock(rounds, block, schedule.bytes.data());
}

void FealCbcEncrypt(int rounds, uint8_t* blocks, size_t count, uint8_t chain[8],
                    const FealSchedule& schedule)
{
    if (!IsFealRounds(rounds) || count == 0) {
        return;
    }
    // The input and output steps are XORs: the cipher block a block's rounds
    // leave enters the next block's rounds with one XOR per byte, from the
    // plain block and the input and output subkeys, prepared while the rounds
    // before still run. With the block's halves (L, R) after the input step
    // and (l, r) as the rounds leave them, the cipher block is (r, l ^ r)
    // XOR the output subkeys, so the next L = A ^ r and R = A ^ B ^ l, with
    // (A, B) the next plain block XOR both input and output subkeys.
    const uint8_t* s = schedule.bytes.data();
    const uint64_t whitening = LoadBlock(s + 2 * rounds) ^ LoadBlock(s + 2 * rounds + 8);
    feal_rounds::Halves h = feal_rounds::Enter(LoadBlock(blocks) ^ LoadBlock(chain), s, rounds);
    for (size_t i = 0;; ++i) {
        feal_rounds::Rounds(h, s, rounds);
        uint8_t* b = blocks + 8 * i;
        const uint64_t out = feal_rounds::Leave(h, s, rounds);
        if (i + 1 == count) {
            StoreBlock(b, out);
            StoreBlock(chain, out);
            return;
        }
        const uint64_t next = LoadBlock(b + 8) ^ whitening;
        StoreBlock(b, out);
        const auto a = [next](int j) { return uint8_t(next >> (8 * j)); };
        const auto ab = [next](int j) {
            return uint8_t((next >> (8 * j)) ^ (next >> (8 * j + 32)));
        };
        feal_rounds::Halves n;
        n.l0 = a(0) ^ h.r0;
        n.l1 = a(1) ^ h.r1;
        n.l2 = a(2) ^ h.r2;
        n.l3 = a(3) ^ h.r3;
        n.r0 = ab(0) ^ h.l0;
        n.r1 = ab(1) ^ h.l1;
        n.r2 = ab(2) ^ h.l2;
        n.r3 = ab(3) ^ h.l3;
        h = n;
    }
}

void FealBlocks(int rounds, uint8_t* blocks, size_t count, const FealSchedule& schedule)
{
    FealBlocks(rounds, blocks, count, schedule, BestVectorPath());
}

void FealBlocks(int rounds, uint8_t* blocks, size_t count, const FealSchedule& schedule,
                VectorPath path)
{
    if (!IsFealRounds(rounds)) {
        return;
    }
    SlicedDispatch<SlicedPaths>(rounds, blocks, count, schedule.bytes.data(), path);
}

FealKeystream::FealKeystream(int rounds, const uint8_t key[8],
                             const std::array<uint8_t, 8>& initialBlock)
    : m_rounds(rounds), m_state(initialBlock)
{
    FealKeySchedule(rounds, 0, key, m_schedule);
}

FealKeystream::~FealKeystream()
{
    explicit_bzero(&m_schedule, sizeof m_schedule);
    explicit_bzero(m_state.data(), m_state.size());
}

uint8_t FealKeystream::Next()
{
    FealBlock(m_rounds, m_state.data(), m_schedule);
    return m_state[0];
}

void FealKeystream::Apply(uint8_t* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        data[i] ^= Next();
    }
}

} // namespace tessaro::engine
