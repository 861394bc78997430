#include "DesBitsliced.h"

#include "DesTables.h"

#if TESSARO_X86_VECTOR
#include <cstring>
#include <immintrin.h>

namespace tessaro::engine::des_bitsliced {
namespace {

using namespace des_tables;

// The tables of the bitsliced rounds, derived from those of FIPS 46. A block loaded
// as a little-endian 64-bit word has FIPS 46 bit n (1 = the most significant
// bit of byte 0) at bit WordBit(n).
constexpr int WordBit(int n)
{
    return 8 * ((n - 1) / 8) + 7 - (n - 1) % 8;
}

// Where the bits of the two halves live: bit k + 1 of L0 (of R0) is input bit
// IP(k + 1) (IP(33 + k)), so it sits in vector WordBit of that.
struct HalfSlots
{
    uint8_t left[32], right[32];
};
constexpr HalfSlots MakeHalfSlots()
{
    HalfSlots h{};
    for (int k = 0; k < 32; ++k) {
        h.left[k] = uint8_t(WordBit(kIp[k]));
        h.right[k] = uint8_t(WordBit(kIp[32 + k]));
    }
    return h;
}
constexpr HalfSlots kHalfSlots = MakeHalfSlots();
constexpr const uint8_t* kLeftSlots = kHalfSlots.left;
constexpr const uint8_t* kRightSlots = kHalfSlots.right;

// For output bit o of S-box j: the bit of f (0-based) that P moves it to.
struct SboxTargets
{
    uint8_t bit[8][4];
};
constexpr SboxTargets MakeSboxTargets()
{
    SboxTargets t{};
    for (int i = 0; i < 32; ++i) {
        const int s = kP[i] - 1;
        t.bit[s / 4][s % 4] = uint8_t(i);
    }
    return t;
}
constexpr SboxTargets kSboxTargets = MakeSboxTargets();

// Truth tables for the tree of SboxOutput: for output bit o of S-box j and
// each setting c of its input bits 1, 5 and 6 (bit 0 of c = input 1, bit 1 =
// input 5, bit 2 = input 6), the output as a function of inputs 2, 3 and 4,
// with the row of the table at (input 2) x 4 + (input 3) x 2 + (input 4).
struct SboxLeaves
{
    uint8_t table[8][4][8];
};
constexpr SboxLeaves MakeSboxLeaves()
{
    SboxLeaves l{};
    for (int j = 0; j < 8; ++j) {
        for (int o = 0; o < 4; ++o) {
            for (int c = 0; c < 8; ++c) {
                uint8_t table = 0;
                for (int row = 0; row < 8; ++row) {
                    const int b1 = c & 1, b5 = (c >> 1) & 1, b6 = (c >> 2) & 1;
                    const int b2 = (row >> 2) & 1, b3 = (row >> 1) & 1, b4 = row & 1;
                    const int sboxRow = b1 * 2 + b6;
                    const int sboxCol = b2 * 8 + b3 * 4 + b4 * 2 + b5;
                    const int out = kSbox[j][sboxRow * 16 + sboxCol];
                    table = uint8_t(table | ((out >> (3 - o)) & 1) << row);
                }
                l.table[j][o][c] = table;
            }
        }
    }
    return l;
}
constexpr SboxLeaves kSboxLeaves = MakeSboxLeaves();

TESSARO_TARGET_BEGIN("avx2")
namespace avx2 {
// 256 blocks, one bit of each in a 256-bit register.
struct Lanes
{
    static constexpr size_t kBlocks = kAvx2Blocks;
    __m256i v;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm256_xor_si256(a.v, b.v)};
}
inline Lanes operator&(Lanes a, Lanes b)
{
    return {_mm256_and_si256(a.v, b.v)};
}
inline Lanes operator|(Lanes a, Lanes b)
{
    return {_mm256_or_si256(a.v, b.v)};
}
inline Lanes AndNot(Lanes a, Lanes b)
{
    return {_mm256_andnot_si256(a.v, b.v)};
}
inline Lanes Ones()
{
    return {_mm256_set1_epi32(-1)};
}
template <int S> inline Lanes Shl(Lanes a)
{
    return {_mm256_slli_epi64(a.v, S)};
}
template <int S> inline Lanes Shr(Lanes a)
{
    return {_mm256_srli_epi64(a.v, S)};
}
inline Lanes SplatWord(uint64_t w)
{
    return {_mm256_set1_epi64x(static_cast<long long>(w))};
}
inline Lanes LoadLanes(const uint8_t* p)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
inline void StoreLanes(uint8_t* p, Lanes a)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}

#include "DesGates.inc"

#include "DesBitsliced.inc"
} // namespace avx2
TESSARO_TARGET_END

TESSARO_TARGET_BEGIN("avx512f,avx512bw")
namespace avx512 {
// 512 blocks, one bit of each in a 512-bit register; any function of three
// inputs is one vpternlog.
struct Lanes
{
    static constexpr size_t kBlocks = kAvx512Blocks;
    __m512i v;
};

inline Lanes operator^(Lanes a, Lanes b)
{
    return {_mm512_xor_si512(a.v, b.v)};
}
inline Lanes operator&(Lanes a, Lanes b)
{
    return {_mm512_and_si512(a.v, b.v)};
}
template <int T> inline Lanes Ternlog(Lanes a, Lanes b, Lanes c)
{
    return {_mm512_ternarylogic_epi64(a.v, b.v, c.v, T)};
}
// s ? a : b in every bit.
inline Lanes Mux(Lanes s, Lanes a, Lanes b)
{
    return Ternlog<0xca>(s, a, b);
}
// The shifts are written with an all-ones mask: GCC 12 warns about the
// undefined merge value of the unmasked forms (a false positive of GCC 12).
template <int S> inline Lanes Shl(Lanes a)
{
    return {_mm512_maskz_slli_epi64(0xff, a.v, S)};
}
template <int S> inline Lanes Shr(Lanes a)
{
    return {_mm512_maskz_srli_epi64(0xff, a.v, S)};
}
inline Lanes SplatWord(uint64_t w)
{
    return {_mm512_set1_epi64(static_cast<long long>(w))};
}
inline Lanes LoadLanes(const uint8_t* p)
{
    return {_mm512_loadu_si512(p)};
}
inline void StoreLanes(uint8_t* p, Lanes a)
{
    _mm512_storeu_si512(p, a.v);
}

#include "DesBitsliced.inc"
} // namespace avx512
TESSARO_TARGET_END

} // namespace

// The schedule holds group g of six bits in byte kByteOf[g / 2] of half g % 2
// of its round's word (see DesKeySchedule): gathered back into the 48-bit subkey, its
// bits are spread out from the most significant one.
void MakeKey(const DesSchedule& schedule, uint64_t key[kKeyWords])
{
    constexpr int kByteOf[4] = {0, 3, 2, 1};
    for (int r = 0; r < 16; ++r) {
        uint64_t subkey = 0;
        for (int g = 0; g < 8; ++g) {
            const uint32_t word = uint32_t(schedule.keys[r] >> (32 * (g % 2)));
            subkey = subkey << 6 | ((word >> (8 * kByteOf[g / 2])) & 63);
        }
        for (int m = 0; m < 48; ++m) {
            key[48 * r + m] = 0 - ((subkey >> (47 - m)) & 1);
        }
    }
}

size_t Avx512Groups(uint8_t* blocks, size_t count, const uint64_t* key)
{
    return avx512::BitslicedGroups(blocks, count, key);
}

size_t Avx2Groups(uint8_t* blocks, size_t count, const uint64_t* key)
{
    return avx2::BitslicedGroups(blocks, count, key);
}

void Avx2Padded(uint8_t* blocks, size_t count, const uint64_t* key)
{
    avx2::BitslicedPadded(blocks, count, key);
}

} // namespace tessaro::engine::des_bitsliced
#endif
