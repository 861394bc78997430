#include "Feal.h"

#include <cstring>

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

} // namespace

void FealKeySchedule(int rounds, int direction, const uint8_t key[8], FealSchedule& schedule)
{
    if (direction != 0 && direction != 1) {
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
    FealBlocks(rounds, block, 1, schedule);
}

void FealBlocks(int rounds, uint8_t* blocks, size_t count, const FealSchedule& schedule)
{
    const uint8_t* s = schedule.bytes.data();
    for (size_t i = 0; i < count; ++i) {
        uint8_t* b = blocks + 8 * i;
        uint32_t l = Load32(b), r = Load32(b + 4);
        EncryptHalves(rounds, l, r, s);
        Store32(b, l);
        Store32(b + 4, r);
    }
}

FealKeystream::FealKeystream(int rounds, const uint8_t key[8],
                             const std::array<uint8_t, 8>& initialBlock)
    : m_rounds(rounds), m_state(initialBlock)
{
    FealKeySchedule(rounds, 0, key, m_schedule);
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
