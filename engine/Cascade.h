#pragma once

#include "CipherJob.h"
#include "Des.h"
#include "Feal.h"
#include "Idea.h"

#include <cstddef>
#include <cstdint>

namespace tessaro::engine {

// The schedules of one stream and the cascade that applies them: on
// encryption FEAL-N, then DES, then IDEA; on decryption the reverse, each only
// when its flag is set.
class Cascade final
{
public:
    // Computes the schedules of the ciphers the job's flags choose, from its
    // key and direction; the others stay zeroed and are never read. The
    // ciphers run on `path` (or the widest supported path below it).
    explicit Cascade(const CipherJob& job, VectorPath path = BestVectorPath());
    // Clears the schedules: they give the key away.
    ~Cascade();
    Cascade(const Cascade&) = delete;
    Cascade& operator=(const Cascade&) = delete;

    // Transforms `blocks` 8-byte blocks of `data` in place in the job's chain
    // mode. `chain` is the chaining value, carried from call to call.
    void Transform(uint8_t* data, size_t blocks, uint8_t chain[8]) const;

private:
    void EncryptBlocks(uint8_t* data, size_t blocks) const;
    void DecryptBlocks(uint8_t* data, size_t blocks) const;
    void EncryptChained(uint8_t* data, size_t blocks, uint8_t chain[8]) const;

    VectorPath m_path;
    int m_direction;
    int m_chainMode;
    int m_rounds;
    bool m_feal, m_des, m_idea;
    FealSchedule m_fealSchedule;
    DesSchedule m_desSchedule;
    IdeaSchedule m_ideaSchedule;
};

} // namespace tessaro::engine
