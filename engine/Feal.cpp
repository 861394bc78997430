#include "Feal.h"

#include <cstring>
#include <string.h>

#if defined(__SSE2__) && !defined(TESSARO_PORTABLE_LANES)
#include <emmintrin.h>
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

// The halves are held as 32-bit words with block byte 0 (resp. 4) in the low
// byte, so the byte-wise round function works on shifts of one register.
inline uint32_t Load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// f(alpha, beta): alpha of 4 bytes in a word, beta the subkey's two bytes.
inline uint32_t F(uint32_t a, uint8_t b0, uint8_t b1)
{
    const uint8_t a0 = uint8_t(a), a1 = uint8_t(a >> 8), a2 = uint8_t(a >> 16),
                  a3 = uint8_t(a >> 24);
    uint8_t t1 = a1 ^ b0 ^ a0;
    uint8_t t2 = a2 ^ b1 ^ a3;
    t1 = S1(t1, t2);
    t2 = S0(t2, t1);
    const uint8_t o0 = S0(a0, t1);
    const uint8_t o3 = S1(a3, t2);
    return uint32_t(o0) | uint32_t(t1) << 8 | uint32_t(t2) << 16 | uint32_t(o3) << 24;
}

// One block, the two halves kept in registers.
inline void EncryptHalves(int rounds, uint32_t& l, uint32_t& r, const uint8_t* s)
{
    l ^= Load32(s + 2 * rounds);
    r ^= Load32(s + 2 * rounds + 4);
    r ^= l;
    for (int i = 0; i < rounds; ++i) {
        const uint32_t next = l ^ F(r, s[2 * i], s[2 * i + 1]);
        l = r;
        r = next;
    }
    // Exchange the halves, then R ^= L, then the output subkeys.
    const uint32_t left = r;
    const uint32_t right = l ^ r;
    l = left ^ Load32(s + 2 * rounds + 8);
    r = right ^ Load32(s + 2 * rounds + 12);
}

void OneBlock(int rounds, uint8_t* b, const uint8_t* s)
{
    uint32_t l = Load32(b), r = Load32(b + 4);
    EncryptHalves(rounds, l, r, s);
    Store32(b, l);
    Store32(b + 4, r);
}

// Many blocks at once, byte-sliced: lane j of vector k holds byte k of block
// j. The round function only XORs, adds and rotates bytes, never mixing
// lanes, so one vector operation does the work of a byte operation in every
// block of the group. A lane type provides ^, + (per byte, modulo 256), Rot2,
// Splat (a byte in every lane), and Load/Store, which transpose a group of
// kLanes blocks into eight vectors and back.

#if defined(__SSE2__) && !defined(TESSARO_PORTABLE_LANES)
// SSE2 lanes: sixteen blocks in the bytes of 128-bit registers.
struct Sse2Bytes
{
    static constexpr size_t kLanes = 16;
    __m128i v;
};

inline Sse2Bytes operator^(Sse2Bytes a, Sse2Bytes b)
{
    return {_mm_xor_si128(a.v, b.v)};
}
inline Sse2Bytes operator+(Sse2Bytes a, Sse2Bytes b)
{
    return {_mm_add_epi8(a.v, b.v)};
}
inline Sse2Bytes Rot2(Sse2Bytes a)
{
    // Doubling twice shifts every byte left by 2; the two top bits come down
    // through a 16-bit shift, the neighbour's bits masked off.
    const __m128i twice = _mm_add_epi8(a.v, a.v);
    const __m128i left = _mm_add_epi8(twice, twice);
    const __m128i right = _mm_and_si128(_mm_srli_epi16(a.v, 6), _mm_set1_epi8(3));
    return {_mm_or_si128(left, right)};
}
inline Sse2Bytes Splat(Sse2Bytes*, uint8_t b)
{
    return {_mm_set1_epi8(char(b))};
}

// One step of the transposition: byte i of register v, v = 0..7, i = 0..15,
// read as the 7-bit number (v, i), moves to the number rotated left by one.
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

// Byte k of block j starts at number (j, k) (j of 4 bits, k of 3); four steps
// take it to (k, j): register k, lane j. Three more steps make the seven of a
// full turn and bring it back.
inline void Load(const uint8_t* blocks, Sse2Bytes x[8])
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
inline void Store(uint8_t* blocks, const Sse2Bytes x[8])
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
using GroupLanes = Sse2Bytes;
#else
// Portable lanes: eight blocks in the bytes of 64-bit words.
struct SwarBytes
{
    static constexpr size_t kLanes = 8;
    uint64_t v;
};

inline SwarBytes operator^(SwarBytes a, SwarBytes b)
{
    return {a.v ^ b.v};
}
inline SwarBytes operator+(SwarBytes a, SwarBytes b)
{
    // Add the low seven bits of every byte, then put the top bits in by XOR,
    // so that no carry crosses into the next byte.
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
    return {((a.v & kLow7) + (b.v & kLow7)) ^ ((a.v ^ b.v) & ~kLow7)};
}
inline SwarBytes Rot2(SwarBytes a)
{
    return {((a.v << 2) & 0xfcfcfcfcfcfcfcfc) | ((a.v >> 6) & 0x0303030303030303)};
}
inline SwarBytes Splat(SwarBytes*, uint8_t b)
{
    return {uint64_t(b) * 0x0101010101010101};
}
inline void Load(const uint8_t* blocks, SwarBytes x[8])
{
    for (int k = 0; k < 8; ++k) {
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) {
            w |= uint64_t(blocks[8 * j + k]) << (8 * j);
        }
        x[k].v = w;
    }
}
inline void Store(uint8_t* blocks, const SwarBytes x[8])
{
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 8; ++j) {
            blocks[8 * j + k] = uint8_t(x[k].v >> (8 * j));
        }
    }
}

using GroupLanes = SwarBytes;
#endif

// l ^= f(r, (b0, b1)), all four bytes of both halves in separate vectors.
template <typename V>
inline void SlicedRound(V& l0, V& l1, V& l2, V& l3, V r0, V r1, V r2, V r3, V b0, V b1, V one)
{
    V t1 = r1 ^ b0 ^ r0;
    V t2 = r2 ^ b1 ^ r3;
    t1 = Rot2(t1 + t2 + one);
    t2 = Rot2(t2 + t1);
    l0 = l0 ^ Rot2(r0 + t1);
    l1 = l1 ^ t1;
    l2 = l2 ^ t2;
    l3 = l3 ^ Rot2(r3 + t2 + one);
}

// One group of V::kLanes blocks; `keys` holds every schedule byte splatted.
template <typename V> void SlicedGroup(int rounds, uint8_t* blocks, const V* keys)
{
    V x[8];
    Load(blocks, x);
    const V* in = keys + 2 * rounds;
    V l0 = x[0] ^ in[0], l1 = x[1] ^ in[1], l2 = x[2] ^ in[2], l3 = x[3] ^ in[3];
    V r0 = x[4] ^ in[4] ^ l0, r1 = x[5] ^ in[5] ^ l1, r2 = x[6] ^ in[6] ^ l2,
      r3 = x[7] ^ in[7] ^ l3;
    const V one = Splat(static_cast<V*>(nullptr), 1);
    // Two rounds per pass, the halves trading roles instead of places; N is even.
    for (int i = 0; i < rounds; i += 2) {
        SlicedRound(l0, l1, l2, l3, r0, r1, r2, r3, keys[2 * i], keys[2 * i + 1], one);
        SlicedRound(r0, r1, r2, r3, l0, l1, l2, l3, keys[2 * i + 2], keys[2 * i + 3], one);
    }
    // Exchange the halves, then R ^= L, then the output subkeys.
    const V* out = keys + 2 * rounds + 8;
    x[0] = r0 ^ out[0];
    x[1] = r1 ^ out[1];
    x[2] = r2 ^ out[2];
    x[3] = r3 ^ out[3];
    x[4] = l0 ^ r0 ^ out[4];
    x[5] = l1 ^ r1 ^ out[5];
    x[6] = l2 ^ r2 ^ out[6];
    x[7] = l3 ^ r3 ^ out[7];
    Store(blocks, x);
}

// Below this many blocks, a group padded out costs more than single blocks.
constexpr size_t kMinGroupBlocks = 4;

template <typename V> void SlicedBlocks(int rounds, uint8_t* blocks, size_t count, const uint8_t* s)
{
    constexpr size_t kLanes = V::kLanes;
    V keys[2 * kFealMaxRounds + 16];
    for (int i = 0; i < 2 * rounds + 16; ++i) {
        keys[i] = Splat(static_cast<V*>(nullptr), s[i]);
    }
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        SlicedGroup(rounds, blocks + 8 * i, keys);
    }
    const size_t rest = count - i;
    if (rest >= kMinGroupBlocks) {
        uint8_t group[8 * kLanes] = {};
        std::memcpy(group, blocks + 8 * i, 8 * rest);
        SlicedGroup(rounds, group, keys);
        std::memcpy(blocks + 8 * i, group, 8 * rest);
        return;
    }
    for (; i < count; ++i) {
        OneBlock(rounds, blocks + 8 * i, s);
    }
}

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
    if (!IsFealRounds(rounds)) {
        return;
    }
    if (count < kMinGroupBlocks) {
        for (size_t i = 0; i < count; ++i) {
            OneBlock(rounds, blocks + 8 * i, schedule.bytes.data());
        }
        return;
    }
    SlicedBlocks<GroupLanes>(rounds, blocks, count, schedule.bytes.data());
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
