#include "Cascade.h"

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

} // namespace

Cascade::Cascade(const CipherJob& job, VectorPath path)
    : m_path(UsableVectorPath(path)), m_direction(job.Direction), m_chainMode(job.ChainMode),
      m_rounds(job.FealRounds), m_feal(job.UseFeal), m_des(job.UseDes), m_idea(job.UseIdea)
{
    const int direction = job.Direction == 0 ? 0 : 1;
    FealKeySchedule(m_rounds, direction, job.Key.data(), m_fealSchedule);
    DesKeySchedule(direction, job.Key.data(), m_desSchedule);
    IdeaKeySchedule(kIdeaRounds, direction, job.Key.data(), m_ideaSchedule);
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
        // Each block depends on the one before: strictly one at a time,
        // straight through the single-block routines. The chaining value is
        // the block just written, so only the first block needs `chain`.
        const uint8_t* previous = chain;
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* b = data + 8 * i;
            Xor8(b, previous);
            if (m_feal) {
                FealBlock(m_rounds, b, m_fealSchedule);
            }
            if (m_des) {
                DesBlock(b, m_desSchedule);
            }
            if (m_idea) {
                IdeaBlock(kIdeaRounds, b, m_ideaSchedule);
            }
            previous = b;
        }
        if (blocks > 0) {
            std::memcpy(chain, previous, 8);
        }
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
