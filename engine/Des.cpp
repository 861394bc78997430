#include "Des.h"

#include "BlockWord.h"
#include "DesBitsliced.h"
#include "DesRounds.h"
#include "DesTables.h"
#include "TargetRegion.h"
#include "base/ByteOrder.h"

#include <cstring>
#include <utility>

namespace tessaro::engine {
namespace {

using namespace des_rounds;
using base::ReadBe32;
using base::WriteBe32;

// The 16 rounds on W blocks side by side. One block's rounds form a chain of
// dependent table lookups; several chains keep the loads and the arithmetic
// units busy. The inner loops are unrolled so that the halves stay in
// registers at -O2 as well.
template <int W> inline void Blocks(uint8_t* b, const uint64_t* k)
{
    uint64_t l[W], r[W];
#pragma GCC unroll 8
    for (int j = 0; j < W; ++j) {
        uint32_t hl = ReadBe32(b + 8 * j), hr = ReadBe32(b + 8 * j + 4);
        InitialPermutation(hl, hr);
        l[j] = Widen(hl);
        r[j] = Widen(hr);
    }
    for (int i = 0; i < 16; i += 2) {
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            l[j] = Round(l[j], r[j], k[i]);
        }
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            r[j] = Round(r[j], l[j], k[i + 1]);
        }
    }
    // The halves leave the rounds exchanged.
#pragma GCC unroll 8
    for (int j = 0; j < W; ++j) {
        uint32_t hl = uint32_t(r[j]), hr = uint32_t(l[j]);
        FinalPermutation(hl, hr);
        WriteBe32(b + 8 * j, hl);
        WriteBe32(b + 8 * j + 4, hr);
    }
}

// Blocks per group of DesBlocks: four chains measured fastest on x86-64; with
// more, the halves and temporaries no longer fit its 16 general registers.
constexpr size_t kGroupBlocks = 4;

// Below this many blocks, a bitsliced group padded out costs more than the
// table rounds.
constexpr size_t kMinBitslicedBlocks = 96;

} // namespace

void DesKeySchedule(int direction, const uint8_t key[8], DesSchedule& schedule)
{
    using namespace des_tables;
    // Key preparation: bit 7 of each byte becomes the odd-parity bit of bits 0-6.
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t low = key[i] & 0x7f;
        const uint8_t parity = (__builtin_popcount(low) & 1) ? 0 : 0x80;
        k = (k << 8) | uint8_t(low | parity);
    }
    // PC-1 into C (28 bits) and D (28 bits).
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | uint32_t((k >> (64 - kPc1[i])) & 1);
        d = (d << 1) | uint32_t((k >> (64 - kPc1[28 + i])) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kRotations[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        const uint64_t cd = (uint64_t(c) << 28) | d;
        uint64_t subkey = 0;
        for (int i = 0; i < 48; ++i) {
            subkey = (subkey << 1) | ((cd >> (56 - kPc2[i])) & 1);
        }
        // Group g (0-based) of the subkey goes where Round looks up S-box g.
        uint64_t w0 = 0, w1 = 0;
        constexpr int kByteOf[4] = {0, 3, 2, 1};
        for (int g = 0; g < 8; ++g) {
            const uint64_t group = (subkey >> (42 - 6 * g)) & 63;
            const int shift = 8 * kByteOf[g / 2];
            if (g % 2 == 0) {
                w0 |= group << shift;
            } else {
                w1 |= group << shift;
            }
        }
        const int slot = direction == 0 ? round : 15 - round;
        schedule.keys[slot] = w1 << 32 | w0;
    }
}

void DesBlock(uint8_t block[8], const DesSchedule& schedule)
{
    Blocks<1>(block, schedule.keys.data());
}

namespace {

// The plain block at `b` through the initial permutation, widened.
inline void Enter(const uint8_t* b, uint64_t& l, uint64_t& r)
{
    uint32_t hl = LoadBe32(b), hr = LoadBe32(b + 4);
    InitialPermutation(hl, hr);
    l = Widen(hl);
    r = Widen(hr);
}

// The halves as the rounds left them (exchanged) through the final
// permutation to `b`.
inline void Leave(uint64_t l, uint64_t r, uint8_t* b)
{
    uint32_t hl = uint32_t(r), hr = uint32_t(l);
    FinalPermutation(hl, hr);
    StoreBe32(b, hl);
    StoreBe32(b + 4, hr);
}

} // namespace

void DesCbcEncrypt(uint8_t* blocks, size_t count, uint8_t chain[8], const DesSchedule& schedule)
{
    if (count == 0) {
        return;
    }
    // The initial permutation is linear, and the final one its inverse: the
    // chaining value enters the next block's rounds as the halves the rounds
    // left, without leaving the permuted and widened form; only the plain
    // blocks are permuted on their way in and the cipher blocks on their way
    // out. Neither is waited for, but the processor only overlaps them with
    // the rounds when they come before the rounds in the instruction stream:
    // the rounds of one block fill its window. So each pass permutes the next
    // plain block and the previous cipher block first, then runs the rounds.
    const uint64_t* k = schedule.keys.data();
    uint64_t l, r, pl, pr;
    Enter(chain, l, r);
    std::swap(l, r); // as the rounds leave them
    Enter(blocks, pl, pr);
    for (size_t i = 0;; ++i) {
        uint64_t nl = r ^ pl, nr = l ^ pr;
        if (i + 1 < count) {
            Enter(blocks + 8 * (i + 1), pl, pr);
        }
        if (i > 0) {
            Leave(l, r, blocks + 8 * (i - 1));
        }
        Rounds(nl, nr, k);
        l = nl;
        r = nr;
        if (i + 1 == count) {
            break;
        }
    }
    Leave(l, r, blocks + 8 * (count - 1));
    std::memcpy(chain, blocks + 8 * (count - 1), 8);
}

void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule)
{
    DesBlocks(blocks, count, schedule, BestVectorPath());
}

void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule, VectorPath path)
{
    const uint64_t* k = schedule.keys.data();
    size_t i = 0;
#if TESSARO_X86_VECTOR
    // Bitsliced groups where AVX2 or more is at hand (on SSE2 alone they
    // barely beat the tables): the widest groups first, what is left over to
    // the narrower ones, the last few blocks to the tables.
    const VectorPath usable = UsableVectorPath(path);
    if (count >= kMinBitslicedBlocks && int(usable) >= int(VectorPath::Avx2)) {
        uint64_t key[des_bitsliced::kKeyWords];
        des_bitsliced::MakeKey(schedule, key);
        if (usable == VectorPath::Avx512) {
            i += des_bitsliced::Avx512Groups(blocks, count, key);
        }
        i += des_bitsliced::Avx2Groups(blocks + 8 * i, count - i, key);
        if (count - i >= kMinBitslicedBlocks) {
            des_bitsliced::Avx2Padded(blocks + 8 * i, count - i, key);
            i = count;
        }
        explicit_bzero(key, sizeof key);
    }
#else
    (void)path;
#endif
    for (; i + kGroupBlocks <= count; i += kGroupBlocks) {
        Blocks<kGroupBlocks>(blocks + 8 * i, k);
    }
    for (; i < count; ++i) {
        Blocks<1>(blocks + 8 * i, k);
    }
}

} // namespace tessaro::engine
