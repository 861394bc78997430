#pragma once

#include "VectorPath.h"

#include <array>
#include <cstddef>
#include <cstdint>

// DES as FIPS 46 defines it, with this program's key preparation: bit 7 of
// every key byte is replaced by the odd-parity bit of its seven low bits.
// The direction lives in the schedule: one block routine serves both.
namespace tessaro::engine {

// The 16 round subkeys in the order the rounds use them. Each 48-bit subkey is
// one word whose bytes hold its eight 6-bit groups where the round function
// looks them up: bytes 0, 3, 2, 1 of the low half hold groups 1, 3, 5, 7, the
// same bytes of the high half groups 2, 4, 6, 8 (see DesRounds.h).
struct DesSchedule
{
    std::array<uint64_t, 16> keys{};
};

// Direction 0 gives subkeys 1 to 16 (encryption), any other value 16 to 1.
void DesKeySchedule(int direction, const uint8_t key[8], DesSchedule& schedule);

// One DES operation on the block in place.
void DesBlock(uint8_t block[8], const DesSchedule& schedule);

// CBC encryption of `count` consecutive blocks in place with an encryption
// schedule; `chain` is the chaining value, carried from call to call.
void DesCbcEncrypt(uint8_t* blocks, size_t count, uint8_t chain[8], const DesSchedule& schedule);

// `count` consecutive blocks in place (ECB), several side by side where it
// can, with the widest vector path this processor offers.
void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule);
// The same on `path` (or the widest supported path below it).
void DesBlocks(uint8_t* blocks, size_t count, const DesSchedule& schedule, VectorPath path);

} // namespace tessaro::engine
