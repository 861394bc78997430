#pragma once

#include <cstdint>

namespace tessaro::unlha {

// The longest code any table of the lh5 format may hold.
constexpr int kMaxCodeLength = 16;

// Fills `lengths[0..count)` with Huffman code lengths for the symbol
// frequencies `freq[0..count)`, none longer than `maxLength`. Unused symbols
// get 0. When two or more symbols are used the lengths form a complete prefix
// code (the decoders refuse anything else). Returns the number of symbols
// used; with fewer than two every length is 0 and the caller writes the
// format's single-symbol form instead.
int BuildCodeLengths(const uint32_t* freq, int count, uint8_t* lengths,
                     int maxLength = kMaxCodeLength);

// Canonical codes for `lengths`: shorter codes first, codes of one length in
// symbol order. This is the order in which the decoders rebuild their tables.
void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

} // namespace tessaro::unlha
