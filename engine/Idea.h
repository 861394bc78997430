#pragma once

#include "VectorPath.h"

#include <array>
#include <cstddef>
#include <cstdint>

// IDEA as X. Lai and J. L. Massey define it (X. Lai, J. L. Massey and
// S. Murphy, "Markov Ciphers and Differential Cryptanalysis", EUROCRYPT '91,
// LNCS 547, pp. 17-38; X. Lai, "On the Design and Security of Block Ciphers",
// ETH Series in Information Processing, vol. 1, 1992): 128-bit key, 8-byte
// blocks read as four big-endian 16-bit words. The direction lives in the
// subkeys: one block routine serves both.
namespace tessaro::engine {

inline constexpr int kIdeaRounds = 8;
inline constexpr int kIdeaMaxRounds = 8;

// 6 x R + 4 subkeys; 52 for the 8 rounds the stream processor uses.
struct IdeaSchedule
{
    std::array<uint16_t, 6 * kIdeaMaxRounds + 4> keys{};
};

// Multiplication modulo 65537, the word 0 standing for 65536.
uint16_t IdeaMul(uint16_t a, uint16_t b);

// Multiplicative inverse modulo 65537; 0 and 1 are their own inverses.
uint16_t IdeaInv(uint16_t x);

// True for the round counts the schedule has room for: 1 to 8.
constexpr bool IsIdeaRounds(int rounds)
{
    return rounds >= 1 && rounds <= kIdeaMaxRounds;
}

// Direction 0 gives the encryption subkeys, any other value the decryption
// subkeys. A count IsIdeaRounds refuses leaves `schedule` untouched.
void IdeaKeySchedule(int rounds, int direction, const uint8_t key[16], IdeaSchedule& schedule);

// One IDEA operation on the block in place; a count IsIdeaRounds refuses
// leaves the block as it is.
void IdeaBlock(int rounds, uint8_t block[8], const IdeaSchedule& schedule);

// CBC encryption of `count` consecutive blocks in place with an encryption
// schedule made for the same `rounds`; `chain` is the chaining value, carried
// from call to call. A count IsIdeaRounds refuses leaves everything as it is.
void IdeaCbcEncrypt(int rounds, uint8_t* blocks, size_t count, uint8_t chain[8],
                    const IdeaSchedule& schedule);

// `count` consecutive blocks in place (ECB), many side by side with the
// widest vector path this processor offers; a count IsIdeaRounds refuses
// leaves them as they are.
void IdeaBlocks(int rounds, uint8_t* blocks, size_t count, const IdeaSchedule& schedule);
// The same on `path` (or the widest supported path below it).
void IdeaBlocks(int rounds, uint8_t* blocks, size_t count, const IdeaSchedule& schedule,
                VectorPath path);

} // namespace tessaro::engine
