#include "Lh5Block.h"

#include "Huffman.h"

#include <algorithm>
#include <cmath>

namespace tessaro::unlha::lh5 {
namespace {

// A Huffman table ready for writing.
template <int N> struct CodeTable
{
    uint8_t len[N] = {};
    uint16_t code[N] = {};
};

// Costs assumed for symbols the last block did not use.
constexpr uint8_t kUnusedCCost = 10;
constexpr uint8_t kUnusedPCost = 5;

// Table cost estimate, in bits: a fixed part and a share per used symbol.
constexpr double kTableBits = 80;
constexpr double kBitsPerCSymbol = 4.5;
constexpr double kBitsPerPSymbol = 3.5;

// n * log2(n) for every count a block can hold.
const std::vector<float>& NLogN()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(kMaxBlockSymbols + 2, 0.0f);
        for (size_t n = 2; n < t.size(); ++n) {
            t[n] = static_cast<float>(static_cast<double>(n) * std::log2(static_cast<double>(n)));
        }
        return t;
    }();
    return table;
}

// A code-length table (the code-length or distance table): the count, then
// each length in 3 bits, or for 7 and more as 7 followed by (length - 7) ones
// and a zero. After entry `special` - 1 a 2-bit count of following zeros.
template <int N> void WritePtLen(BitWriter& bits, const CodeTable<N>& t, int nbit, int special)
{
    int n = N;
    while (n > 0 && t.len[n - 1] == 0) {
        --n;
    }
    bits.Put(nbit, static_cast<uint32_t>(n));
    int i = 0;
    while (i < n) {
        const int len = t.len[i++];
        if (len <= 6) {
            bits.Put(3, static_cast<uint32_t>(len));
        } else {
            bits.Put(len - 3, (1u << (len - 3)) - 2);
        }
        if (i == special) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < n && t.len[i + zeros] == 0) {
                ++zeros;
            }
            bits.Put(2, static_cast<uint32_t>(zeros));
            i += zeros;
        }
    }
}

// Walks the literal/length code lengths in their run-length form, calling
// `put(symbol, extraBits, extraValue)` for each symbol of the code-length
// table: 0 one zero, 1 + 4 bits 3..18 zeros, 2 + 9 bits 20.. zeros, and
// length + 2 for a length.
template <typename Put> void WalkCLen(const uint8_t* cLen, int n, Put put)
{
    int i = 0;
    while (i < n) {
        const int len = cLen[i++];
        if (len != 0) {
            put(len + 2, 0, 0);
            continue;
        }
        int run = 1;
        while (i < n && cLen[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (int k = 0; k < run; ++k) {
                put(0, 0, 0);
            }
        } else if (run <= 18) {
            put(1, 4, run - 3);
        } else if (run == 19) {
            put(0, 0, 0);
            put(1, 4, 15);
        } else {
            put(2, kCBit, run - 20);
        }
    }
}

template <int N> int OnlySymbol(const uint32_t (&freq)[N])
{
    const int s =
        static_cast<int>(std::find_if(freq, freq + N, [](uint32_t f) { return f != 0; }) - freq);
    return s == N ? 0 : s;
}

} // namespace

void BitWriter::FlushBits()
{
    while (m_bits >= 8) {
        m_bits -= 8;
        m_out.push_back(static_cast<uint8_t>(m_acc >> m_bits));
    }
    if (m_bits > 0) {
        m_out.push_back(static_cast<uint8_t>(m_acc << (8 - m_bits)));
        m_bits = 0;
    }
}

CostModel::CostModel()
{
    std::fill(m_c, m_c + 256, uint8_t{8});
    std::fill(m_c + 256, m_c + kNC, uint8_t{7});
    std::fill(m_p, m_p + kNP, uint8_t{4});
}

void CostModel::Learn(const uint8_t* cLen, const uint8_t* pLen)
{
    for (int i = 0; i < kNC; ++i) {
        m_c[i] = cLen[i] != 0 ? cLen[i] : kUnusedCCost;
    }
    for (int i = 0; i < kNP; ++i) {
        m_p[i] = pLen[i] != 0 ? pLen[i] : kUnusedPCost;
    }
}

void SymbolCounts::Add(const uint16_t* syms, const uint16_t* offsets, int count)
{
    for (int i = 0; i < count; ++i) {
        ++c[syms[i]];
        if (syms[i] >= 256) {
            ++p[PositionBits(offsets[i])];
        }
    }
}

void SymbolCounts::Add(const SymbolCounts& other)
{
    for (int i = 0; i < kNC; ++i) {
        c[i] += other.c[i];
    }
    for (int i = 0; i < kNP; ++i) {
        p[i] += other.p[i];
    }
}

double SymbolCounts::EstimateBits() const
{
    // Entropy of a table with counts f: N log N - sum f log f.
    const std::vector<float>& nlogn = NLogN();
    double bits = kTableBits;
    uint32_t n = 0;
    for (uint32_t f : c) {
        if (f != 0) {
            n += f;
            bits += kBitsPerCSymbol - nlogn[std::min<uint32_t>(f, kMaxBlockSymbols)];
        }
    }
    uint32_t np = 0;
    for (uint32_t f : p) {
        if (f != 0) {
            np += f;
            bits += kBitsPerPSymbol - nlogn[std::min<uint32_t>(f, kMaxBlockSymbols)];
        }
    }
    return bits + nlogn[std::min<uint32_t>(n, kMaxBlockSymbols)] +
           nlogn[std::min<uint32_t>(np, kMaxBlockSymbols)];
}

void WriteBlock(const uint16_t* syms, const uint16_t* offsets, int count, BitWriter& bits,
                CostModel& costs)
{
    if (count == 0) {
        return;
    }
    SymbolCounts freq;
    freq.Add(syms, offsets, count);

    CodeTable<kNC> c;
    CodeTable<kNT> t;
    CodeTable<kNP> p;
    bits.Put(16, static_cast<uint32_t>(count));

    // The literal/length table, sent through the code-length table. A block
    // of a single symbol could use the format's one-symbol form, but not every
    // decoder takes it; an unused second symbol makes two one-bit codes.
    if (BuildCodeLengths(freq.c, kNC, c.len) < 2) {
        freq.c[syms[0] == 0 ? 1 : 0] = 1;
        BuildCodeLengths(freq.c, kNC, c.len);
    }
    BuildCanonicalCodes(c.len, kNC, c.code);
    int n = kNC;
    while (n > 0 && c.len[n - 1] == 0) {
        --n;
    }
    uint32_t tFreq[kNT] = {};
    WalkCLen(c.len, n, [&](int sym, int, int) { ++tFreq[sym]; });
    if (BuildCodeLengths(tFreq, kNT, t.len) >= 2) {
        BuildCanonicalCodes(t.len, kNT, t.code);
        WritePtLen(bits, t, kTBit, 3);
    } else {
        // One code-length symbol: count 0, then the symbol; it takes no bits.
        bits.Put(kTBit, 0);
        bits.Put(kTBit, static_cast<uint32_t>(OnlySymbol(tFreq)));
    }
    bits.Put(kCBit, static_cast<uint32_t>(n));
    WalkCLen(c.len, n, [&](int sym, int extraBits, int extra) {
        bits.Put(t.len[sym], t.code[sym]);
        if (extraBits != 0) {
            bits.Put(extraBits, static_cast<uint32_t>(extra));
        }
    });

    // The distance table; no matches or one kind of distance uses the
    // one-symbol form.
    if (BuildCodeLengths(freq.p, kNP, p.len) >= 2) {
        BuildCanonicalCodes(p.len, kNP, p.code);
        WritePtLen(bits, p, kPBit, -1);
    } else {
        bits.Put(kPBit, 0);
        bits.Put(kPBit, static_cast<uint32_t>(OnlySymbol(freq.p)));
    }

    for (int i = 0; i < count; ++i) {
        const int sym = syms[i];
        bits.Put(c.len[sym], c.code[sym]);
        if (sym >= 256) {
            const unsigned offset = offsets[i];
            const int pb = PositionBits(offset);
            bits.Put(p.len[pb], p.code[pb]);
            if (pb > 1) {
                bits.Put(pb - 1, offset);
            }
        }
    }
    costs.Learn(c.len, p.len);
}

} // namespace tessaro::unlha::lh5
