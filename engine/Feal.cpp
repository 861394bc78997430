#include "Feal.h"

#include "TargetRegion.h"
#include <string.h>

#include <cstring>
#include <utility>

#if TESSARO_X86_VECTOR
#include <immintrin.h>
#endif

namespace tessaro::engine {
namespace {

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

// l ^= f(r, (k0, k1)), every byte of both halves in a variable of its own:
// the chain from one round to the next is then only the byte operations (a
// rotation of a byte is one instruction), which is what a single block waits
// for in CBC encryption.
inline void ByteRound(uint8_t& l0, uint8_t& l1, uint8_t& l2, uint8_t& l3, uint8_t r0, uint8_t r1,
                      uint8_t r2, uint8_t r3, uint8_t k0, uint8_t k1)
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

void OneBlock(int rounds, uint8_t* b, const uint8_t* s)
{
    const uint8_t* in = s + 2 * rounds;
    uint8_t l0 = b[0] ^ in[0], l1 = b[1] ^ in[1], l2 = b[2] ^ in[2], l3 = b[3] ^ in[3];
    uint8_t r0 = b[4] ^ in[4] ^ l0, r1 = b[5] ^ in[5] ^ l1, r2 = b[6] ^ in[6] ^ l2,
            r3 = b[7] ^ in[7] ^ l3;
    // Two rounds per pass, the halves trading roles instead of places.
    int i = 0;
    for (; i + 2 <= rounds; i += 2) {
        ByteRound(l0, l1, l2, l3, r0, r1, r2, r3, s[2 * i], s[2 * i + 1]);
        ByteRound(r0, r1, r2, r3, l0, l1, l2, l3, s[2 * i + 2], s[2 * i + 3]);
    }
    if (i < rounds) {
        // An odd count: one more round, after which the halves trade places.
        ByteRound(l0, l1, l2, l3, r0, r1, r2, r3, s[2 * i], s[2 * i + 1]);
        std::swap(l0, r0);
        std::swap(l1, r1);
        std::swap(l2, r2);
        std::swap(l3, r3);
    }
    // Exchange the halves, then R ^= L, then the output subkeys.
    const uint8_t* out = s + 2 * rounds + 8;
    b[0] = r0 ^ out[0];
    b[1] = r1 ^ out[1];
    b[2] = r2 ^ out[2];
    b[3] = r3 ^ out[3];
    b[4] = l0 ^ r0 ^ out[4];
    b[5] = l1 ^ r1 ^ out[5];
    b[6] = l2 ^ r2 ^ out[6];
    b[7] = l3 ^ r3 ^ out[7];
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
    const uint8_t* s = schedule.bytes.data();
    if (count < kMinGroupBlocks) {
        for (size_t i = 0; i < count; ++i) {
            OneBlock(rounds, blocks + 8 * i, s);
        }
        return;
    }
#if TESSARO_X86_VECTOR
    // The widest groups first; what is left over goes to the narrower ones.
    size_t done = 0;
    switch (UsableVectorPath(path)) {
    case VectorPath::Avx512:
        done += avx512::SlicedGroups(rounds, blocks, count, s);
        [[fallthrough]];
    case VectorPath::Avx2:
        done += avx2::SlicedGroups(rounds, blocks + 8 * done, count - done, s);
        [[fallthrough]];
    case VectorPath::Sse2:
        sse2::SlicedBlocks(rounds, blocks + 8 * done, count - done, s);
        return;
    case VectorPath::Portable:
        break;
    }
#else
    (void)path;
#endif
    portable::SlicedBlocks(rounds, blocks, count, s);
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
