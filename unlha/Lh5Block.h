#pragma once

#include "Lh5Format.h"

#include <cstdint>
#include <vector>

namespace tessaro::unlha::lh5 {

// Most significant bit first, as the lh5 decoders read.
class BitWriter final
{
public:
    void Put(int count, uint32_t value)
    {
        m_acc = (m_acc << count) | (value & ((uint64_t{1} << count) - 1));
        m_bits += count;
        if (m_bits >= 32) {
            m_bits -= 32;
            const auto word = static_cast<uint32_t>(m_acc >> m_bits);
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                      static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            m_out.insert(m_out.end(), bytes, bytes + 4);
        }
    }
    // Completes the last byte with zero bits.
    void FlushBits();
    std::vector<uint8_t>& Bytes() { return m_out; }

private:
    uint64_t m_acc = 0;
    int m_bits = 0;
    std::vector<uint8_t> m_out;
};

// Bits a symbol is expected to cost, taken from the code lengths of the last
// block written (rough defaults before the first). The parser weighs matches
// against literals with it.
class CostModel final
{
public:
    CostModel();
    void Learn(const uint8_t* cLen, const uint8_t* pLen);
    int Literal(uint8_t byte) const { return m_c[byte]; }
    int Match(int length, int distance) const
    {
        const int pb = PositionBits(static_cast<unsigned>(distance - 1));
        return m_c[256 + length - kMinMatch] + m_p[pb] + (pb > 1 ? pb - 1 : 0);
    }

private:
    uint8_t m_c[kNC];
    uint8_t m_p[kNP];
};

// Symbol counts of a stretch of symbols, and the size in bits a block of them
// is estimated to take (entropy of both tables plus a rough table cost). Used
// to decide where one block should end and the next begin.
struct SymbolCounts
{
    uint32_t c[kNC] = {};
    uint32_t p[kNP] = {};

    void Add(const uint16_t* syms, const uint16_t* offsets, int count);
    void Add(const SymbolCounts& other);
    double EstimateBits() const;
};

// Writes one block: the symbol count, the three tables and the symbols
// (`syms`: a byte, or 256 + length - 3; `offsets`: distance - 1 of each
// match). Teaches `costs` the new code lengths.
void WriteBlock(const uint16_t* syms, const uint16_t* offsets, int count, BitWriter& bits,
                CostModel& costs);

} // namespace tessaro::unlha::lh5
