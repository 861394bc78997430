#include "Cascade.h"

#include "BlockWord.h"
#include "DesRounds.h"
#include "FealRounds.h"
#include "IdeaRounds.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace tessaro::engine {
namespace {

inline void Xor8(uint8_t* a, const uint8_t* b)
{
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    x ^= y;
    std::memcpy(a, &x, 8);
}

// Blocks handled per pass of CBC decryption: the stream processor's whole
// chunk of 20480 bytes, as in ECB, so that each cipher runs over many blocks
// at once, fills its widest registers (the bitsliced DES of AVX-512 takes 512
// blocks at a time) and prepares its keys once per chunk.
constexpr size_t kGroupBlocks = 2560;

// The schedules of a chained encryption.
struct ChainKeys
{
    int fealRounds;
    const uint8_t* feal;
    const uint64_t* des;
    const uint16_t* idea;
};

// IDEA's four words of a block (each below 65536, its two bytes in the
// order of the block).
struct IdeaWords
{
    uint32_t w1, w2, w3, w4;
};

// One block through the ciphers the template names, in the order of
// encryption, `b(j)` giving byte j of the block; inlined into the loop, so
// each stage hands the next its block in registers. Without IDEA the result
// is the block as a word of BlockWord.h, with IDEA its words.
template <bool Feal, bool Des, bool Idea, class Bytes>
TESSARO_FORCE_INLINE auto EncryptBlock(const Bytes& b, const ChainKeys& k)
{
    static_assert(Feal || Des, "a lone IDEA has a chained routine of its own");
    uint64_t x = 0;
    if constexpr (Feal) {
        feal_rounds::Halves h = feal_rounds::EnterBytes(b, k.feal, k.fealRounds);
        feal_rounds::Rounds(h, k.feal, k.fealRounds);
        if constexpr (Des) {
            // The permutations by byte tables take the block byte by byte:
            // FEAL's bytes go in as they are, without being joined.
            const auto fealByte = [&h, &k](int j) {
                return feal_rounds::OutputByte(h, k.feal, k.fealRounds, j);
            };
            x = des_rounds::byte_tables::BlockBytes(fealByte, k.des);
        } else {
            x = feal_rounds::Leave(h, k.feal, k.fealRounds);
        }
    } else if constexpr (Des) {
        x = des_rounds::byte_tables::BlockBytes(b, k.des);
    }
    if constexpr (Idea) {
        // IDEA's words are big-endian.
        const auto word = [x](int i) {
            return uint32_t(__builtin_bswap16(uint16_t(x >> (16 * i))));
        };
        IdeaWords y{word(0), word(1), word(2), word(3)};
        idea_rounds::Crypt(kIdeaRounds, y.w1, y.w2, y.w3, y.w4, k.idea);
        return y;
    } else {
        return x;
    }
}

// The words as the block in a word of BlockWord.h, joined as a tree: left
// to itself, the compiler shifts the words in one after another.
TESSARO_FORCE_INLINE uint64_t Join(const IdeaWords& y)
{
    const auto word2 = [](uint32_t a, uint32_t b) {
        return des_rounds::Opaque(__builtin_bswap16(uint16_t(a)) |
                                  uint64_t(__builtin_bswap16(uint16_t(b))) << 16);
    };
    return word2(y.w1, y.w2) | word2(y.w3, y.w4) << 32;
}

// Byte j of the block a word of BlockWord.h holds.
TESSARO_FORCE_INLINE uint8_t ByteOf(uint64_t x, int j)
{
    return uint8_t(x >> (8 * j));
}

// CBC encryption through two or three ciphers: each block is the plain block
// XOR the cipher block before it, taken through every stage.
template <bool Feal, bool Des, bool Idea>
void EncryptChained(const ChainKeys& k, uint8_t* data, size_t blocks, uint8_t chain[8])
{
    if constexpr (Idea) {
        // The cipher block stays in IDEA's words: the next block's first
        // stage takes its bytes from them, each a shift or a mask away, and
        // waits for no join (the join for the store runs beside).
        const uint64_t first = LoadBlock(chain);
        const auto word = [first](int i) {
            return uint32_t(__builtin_bswap16(uint16_t(first >> (16 * i))));
        };
        IdeaWords c{word(0), word(1), word(2), word(3)};
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* b = data + 8 * i;
            const uint64_t plain = LoadBlock(b);
            const auto byte = [&c, plain](int j) {
                const uint32_t w = j < 2 ? c.w1 : j < 4 ? c.w2 : j < 6 ? c.w3 : c.w4;
                return uint8_t((j % 2 == 0 ? w >> 8 : w) ^ ByteOf(plain, j));
            };
            c = EncryptBlock<Feal, Des, Idea>(byte, k);
            StoreBlock(b, Join(c));
        }
        StoreBlock(chain, Join(c));
    } else {
        uint64_t c = LoadBlock(chain);
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* b = data + 8 * i;
            const uint64_t x = LoadBlock(b) ^ c;
            if constexpr (Feal || Des) {
                c = EncryptBlock<Feal, Des, Idea>([x](int j) { return ByteOf(x, j); }, k);
            } else {
                // No cipher: the blocks are only chained.
                c = x;
            }
            StoreBlock(b, c);
        }
        StoreBlock(chain, c);
    }
}

} // namespace

Cascade::Cascade(const CipherJob& job, VectorPath path)
    : m_path(UsableVectorPath(path)), m_direction(job.Direction), m_chainMode(job.ChainMode),
      m_rounds(job.FealRounds), m_feal(job.UseFeal), m_des(job.UseDes), m_idea(job.UseIdea)
{
    // Only the ciphers of the cascade are scheduled: a run of many small
    // files keys a cascade for each. The others keep their zeroed
    // schedules, which nothing reads.
    const int direction = job.Direction == 0 ? 0 : 1;
    if (m_feal) {
        FealKeySchedule(m_rounds, direction, job.Key.data(), m_fealSchedule);
    }
    if (m_des) {
        DesKeySchedule(direction, job.Key.data(), m_desSchedule);
    }
    if (m_idea) {
        IdeaKeySchedule(kIdeaRounds, direction, job.Key.data(), m_ideaSchedule);
    }
}

Cascade::~Cascade()
{
    explicit_bzero(&m_fealSchedule, sizeof m_fealSchedule);
    explicit_bzero(&m_desSchedule, sizeof m_desSchedule);
    explicit_bzero(&m_ideaSchedule, sizeof m_ideaSchedule);
}

void Cascade::EncryptBlocks(uint8_t* data, size_t blocks) const
{
    if (m_feal) {
        FealBlocks(m_rounds, data, blocks, m_fealSchedule, m_path);
    }
    if (m_des) {
        DesBlocks(data, blocks, m_desSchedule, m_path);
    }
    if (m_idea) {
        IdeaBlocks(kIdeaRounds, data, blocks, m_ideaSchedule, m_path);
    }
}

void Cascade::DecryptBlocks(uint8_t* data, size_t blocks) const
{
    if (m_idea) {
        IdeaBlocks(kIdeaRounds, data, blocks, m_ideaSchedule, m_path);
    }
    if (m_des) {
        DesBlocks(data, blocks, m_desSchedule, m_path);
    }
    if (m_feal) {
        FealBlocks(m_rounds, data, blocks, m_fealSchedule, m_path);
    }
}

void Cascade::EncryptChained(uint8_t* data, size_t blocks, uint8_t chain[8]) const
{
    // Each block depends on the one before: strictly one at a time. A lone
    // cipher has a chained routine of its own, which keeps the block in its
    // own form from one block to the next; two or three go through one loop
    // that passes the block from stage to stage in registers.
    const ChainKeys k{m_rounds, m_fealSchedule.bytes.data(), m_desSchedule.keys.data(),
                      m_ideaSchedule.keys.data()};
    // A round count FEAL cannot take leaves its stage out, as in FealBlocks.
    const bool feal = m_feal && IsFealRounds(m_rounds);
    switch ((feal ? 1 : 0) | (m_des ? 2 : 0) | (m_idea ? 4 : 0)) {
    case 1:
        FealCbcEncrypt(m_rounds, data, blocks, chain, m_fealSchedule);
        break;
    case 2:
        DesCbcEncrypt(data, blocks, chain, m_desSchedule);
        break;
    case 4:
        IdeaCbcEncrypt(kIdeaRounds, data, blocks, chain, m_ideaSchedule);
        break;
    case 3:
        engine::EncryptChained<true, true, false>(k, data, blocks, chain);
        break;
    case 5:
        engine::EncryptChained<true, false, true>(k, data, blocks, chain);
        break;
    case 6:
        engine::EncryptChained<false, true, true>(k, data, blocks, chain);
        break;
    case 7:
        engine::EncryptChained<true, true, true>(k, data, blocks, chain);
        break;
    default:
        // No cipher: the blocks are only chained.
        engine::EncryptChained<false, false, false>(k, data, blocks, chain);
        break;
    }
}

void Cascade::Transform(uint8_t* data, size_t blocks, uint8_t chain[8]) const
{
    const bool encrypt = m_direction == 0;
    if (m_chainMode == kEcb) {
        // Every block on its own: each cipher may run over all of them.
        encrypt ? EncryptBlocks(data, blocks) : DecryptBlocks(data, blocks);
        return;
    }
    if (m_chainMode != kCbc) {
        return;
    }
    if (encrypt) {
        EncryptChained(data, blocks, chain);
        return;
    }
    // CBC decryption: decipher a group of blocks at once, then XOR each with
    // the cipher block before it (kept from before the transformation).
    uint8_t saved[8 * kGroupBlocks];
    for (size_t start = 0; start < blocks; start += kGroupBlocks) {
        const size_t n = std::min(kGroupBlocks, blocks - start);
        uint8_t* group = data + 8 * start;
        std::memcpy(saved, group, 8 * n);
        DecryptBlocks(group, n);
        Xor8(group, chain);
        for (size_t i = 1; i < n; ++i) {
            Xor8(group + 8 * i, saved + 8 * (i - 1));
        }
        std::memcpy(chain, saved + 8 * (n - 1), 8);
    }
}

} // namespace tessaro::engine
