#pragma once

#include "Des.h"
#include "TargetRegion.h"

#include <cstddef>
#include <cstdint>

// Bitsliced DES on x86 for DesBlocks: a group of 256 (AVX2) or 512 (AVX-512)
// blocks is transposed so that each register holds one bit of every block,
// and the rounds become Boolean operations on whole registers. The callers
// check first that the processor has the instruction set.
#if TESSARO_X86_VECTOR
namespace tessaro::engine::des_bitsliced {

inline constexpr size_t kAvx2Blocks = 256;
inline constexpr size_t kAvx512Blocks = 512;

// The 16 x 48 subkey bits, bit m (1..48) of round r as word 48 x r + m - 1,
// all zeros or all ones.
inline constexpr size_t kKeyWords = 16 * 48;
void MakeKey(const DesSchedule& schedule, uint64_t key[kKeyWords]);

// Transform the whole groups that `count` blocks hold; return how many blocks
// that was.
size_t Avx512Groups(uint8_t* blocks, size_t count, const uint64_t* key);
size_t Avx2Groups(uint8_t* blocks, size_t count, const uint64_t* key);

// Transforms fewer than kAvx2Blocks blocks as one group padded out.
void Avx2Padded(uint8_t* blocks, size_t count, const uint64_t* key);

} // namespace tessaro::engine::des_bitsliced
#endif
