#pragma once

#include <bit>

// Constants of the "-lh5-" method.
namespace tessaro::unlha::lh5 {

constexpr int kDictSize = 8192; // the longest distance
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
// Literal/length table: bytes 0..255, then lengths 3..256 as 256..509.
constexpr int kNC = 256 + kMaxMatch - kMinMatch + 1;
constexpr int kNT = 16 + 3; // code-length table: three run codes, then lengths 1..16
constexpr int kNP = 14;     // distance table: bit lengths 0..13 of (distance - 1)
constexpr int kCBit = 9;    // width of the literal/length table's count
constexpr int kTBit = 5;
constexpr int kPBit = 4;
constexpr int kMaxBlockSymbols = 0xFFFF; // a block counts its symbols in 16 bits

// The distance symbol of (distance - 1): its bit length.
inline int PositionBits(unsigned offset)
{
    return std::bit_width(offset);
}

} // namespace tessaro::unlha::lh5
