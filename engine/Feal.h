#pragma once

#include "VectorPath.h"

#include <array>
#include <cstddef>
#include <cstdint>

// FEAL-N with a 64-bit key (NTT), on 8-byte blocks, N = 4, 8, 16, 32 or 64.
// The direction lives in the schedule: one block routine serves both.
namespace tessaro::engine {

inline constexpr int kFealMaxRounds = 64;

// True for the round counts this program's FEAL-N takes: 4, 8, 16, 32, 64.
constexpr bool IsFealRounds(int rounds)
{
    return rounds == 4 || rounds == 8 || rounds == 16 || rounds == 32 || rounds == 64;
}

// N + 8 subkeys of 16 bits, each stored as its two bytes in order.
// Encryption order: K0..K(N-1), K(N)..K(N+3), K(N+4)..K(N+7).
// Decryption order: K(N-1)..K0, K(N+4)..K(N+7), K(N)..K(N+3).
struct FealSchedule
{
    std::array<uint8_t, 2 * kFealMaxRounds + 16> bytes{};
};

// Writes the schedule for `rounds` rounds; direction 0 encrypts, 1 decrypts.
// Any other direction, or a count IsFealRounds refuses, leaves `schedule`
// untouched.
void FealKeySchedule(int rounds, int direction, const uint8_t key[8], FealSchedule& schedule);

// Transforms one block in place with a schedule made for the same `rounds`;
// a count IsFealRounds refuses leaves the block as it is.
void FealBlock(int rounds, uint8_t block[8], const FealSchedule& schedule);

// CBC encryption of `count` consecutive blocks in place with an encryption
// schedule made for the same `rounds`; `chain` is the chaining value, carried
// from call to call. A count IsFealRounds refuses leaves everything as it is.
void FealCbcEncrypt(int rounds, uint8_t* blocks, size_t count, uint8_t chain[8],
                    const FealSchedule& schedule);

// Transforms `count` consecutive blocks in place (ECB), many side by side
// with the widest vector path this processor offers; a count IsFealRounds
// refuses leaves them as they are.
void FealBlocks(int rounds, uint8_t* blocks, size_t count, const FealSchedule& schedule);
// The same on `path` (or the widest supported path below it).
void FealBlocks(int rounds, uint8_t* blocks, size_t count, const FealSchedule& schedule,
                VectorPath path);

// FEAL-N in output feedback: each byte is byte 0 of the state after one more
// encryption of it. XORing the stream into data scrambles and unscrambles.
// `rounds` is one IsFealRounds takes (the callers' own constants).
class FealKeystream final
{
public:
    FealKeystream(int rounds, const uint8_t key[8], const std::array<uint8_t, 8>& initialBlock);
    // Clears the schedule and the state: they give the key away.
    ~FealKeystream();
    FealKeystream(const FealKeystream&) = delete;
    FealKeystream& operator=(const FealKeystream&) = delete;

    uint8_t Next();
    // XORs the next `count` keystream bytes into `data`.
    void Apply(uint8_t* data, size_t count);

private:
    int m_rounds;
    FealSchedule m_schedule;
    std::array<uint8_t, 8> m_state;
};

} // namespace tessaro::engine
