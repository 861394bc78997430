#include "Lh5Encoder.h"

#include "Lh5Block.h"
#include "Lh5Format.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace tessaro::unlha {
namespace {

using namespace lh5;

// Match finder: hash chains over the window, positions relative to the
// buffer (rebased when the buffer slides).
constexpr int kHashBits = 15;
constexpr int kRingSize = 1 << 14; // more than the window: chains inside it stay intact
constexpr int kRingMask = kRingSize - 1;
constexpr int32_t kBufSize = 1 << 18;
constexpr int kSlack = 16; // readable bytes past the data for word-wise compares
constexpr int32_t kNil = INT32_MIN / 2;
constexpr int kMinLookahead = kMaxMatch + 1;

// Search effort, in the manner of zlib's middle levels.
constexpr int kMaxChain = 128;  // chain links followed per search
constexpr int kGoodLength = 16; // after a match this long a quarter of that
constexpr int kMaxLazy = 32;    // a match this long is taken without looking further
constexpr int kNiceLength = 128;

// Parsing by estimated bits (CostModel): matches up to this length must cost
// less than their bytes as literals, and a byte not covered by a match is
// reckoned at this many bits when two choices cover different lengths.
constexpr int kCheckedMatchLength = 8;
constexpr int kBitsPerUncoveredByte = 5;

// Blocks are cut at multiples of this many symbols, where a cut is estimated
// to pay for the extra tables.
constexpr int kSplitStep = 1024;

inline uint32_t Hash3(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ((v & 0xFFFFFF) * 2654435761u) >> (32 - kHashBits);
}

inline int MatchLength(const uint8_t* a, const uint8_t* b, int maxLen)
{
    int len = 0;
    while (len < maxLen) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) {
            len += std::countr_zero(x ^ y) / 8;
            break;
        }
        len += 8;
    }
    return std::min(len, maxLen);
}

} // namespace

struct Lh5Encoder::State
{
    explicit State(Sink s)
        : sink(std::move(s)), buf(kBufSize + kSlack, 0), head(size_t{1} << kHashBits, kNil),
          prev(kRingSize, kNil), syms(kMaxBlockSymbols), offsets(kMaxBlockSymbols)
    {
    }

    Sink sink;
    bool failed = false;
    uint64_t written = 0;

    std::vector<uint8_t> buf;
    int32_t pos = 0; // next position to code
    int32_t end = 0; // end of the data in buf
    std::vector<int32_t> head;
    std::vector<int32_t> prev;

    // The match found at pos - 1, waiting for the look at pos.
    int matchLen = kMinMatch - 1;
    int matchDist = 0;
    bool matchAvailable = false;

    std::vector<uint16_t> syms;    // literal byte, or 256 + length - 3
    std::vector<uint16_t> offsets; // distance - 1, for matches
    int count = 0;
    BitWriter bits;
    CostModel costs;

    int32_t Insert(int32_t p)
    {
        const uint32_t h = Hash3(&buf[p]);
        const int32_t older = head[h];
        head[h] = p;
        prev[p & kRingMask] = older;
        return older;
    }

    // The best match at pos longer than `prevLen`, or kMinMatch - 1. Among
    // longer matches a farther one replaces a nearer only when its extra
    // bytes are worth its dearer distance.
    int LongestMatch(int32_t cur, int prevLen, int& bestDist) const
    {
        const uint8_t* scan = &buf[pos];
        const int maxLen = std::min(kMaxMatch, end - pos);
        int best = prevLen;
        int found = kMinMatch - 1;
        if (best >= maxLen) {
            return found;
        }
        const int nice = std::min(kNiceLength, maxLen);
        int chain = prevLen >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        const int32_t limit = pos - kDictSize;
        do {
            const uint8_t* m = &buf[cur];
            if (m[best] != scan[best] || m[best - 1] != scan[best - 1] || m[0] != scan[0] ||
                m[1] != scan[1]) {
                continue;
            }
            const int len = MatchLength(m, scan, maxLen);
            if (len <= best) {
                continue;
            }
            best = len;
            if (found >= kMinMatch &&
                costs.Match(len, pos - cur) >=
                    costs.Match(found, bestDist) + kBitsPerUncoveredByte * (len - found)) {
                continue;
            }
            found = len;
            bestDist = pos - cur;
            if (len >= nice) {
                break;
            }
        } while ((cur = prev[cur & kRingMask]) >= limit && --chain != 0);
        return found;
    }

    // Whether a short match at pos costs less than its bytes as literals.
    bool Worthwhile(int len, int dist) const
    {
        if (len > kCheckedMatchLength) {
            return true;
        }
        int literals = 0;
        for (int k = 0; k < len; ++k) {
            literals += costs.Literal(buf[pos + k]);
        }
        return costs.Match(len, dist) < literals;
    }

    // Whether the match at pos - 1 beats a literal there followed by the
    // match at pos, with uncovered bytes reckoned on either side.
    bool PreferPrevious(int prevLen, int prevDist) const
    {
        if (matchLen < kMinMatch) {
            return true;
        }
        const int a = costs.Match(prevLen, prevDist);
        const int b = costs.Literal(buf[pos - 1]) + costs.Match(matchLen, matchDist);
        const int extra = matchLen + 1 - prevLen;
        return extra >= 0 ? a + kBitsPerUncoveredByte * extra <= b
                          : a <= b - kBitsPerUncoveredByte * extra;
    }

    void Emit(int sym, int offset)
    {
        syms[count] = static_cast<uint16_t>(sym);
        offsets[count] = static_cast<uint16_t>(offset);
        if (++count == kMaxBlockSymbols) {
            FlushSymbols();
        }
    }

    // Codes positions until fewer than kMinLookahead bytes are left, or all of
    // them when `flush` is set. One step of lazy evaluation: a match found at
    // a position is held back until the next position has been searched too.
    void Process(bool flush)
    {
        while (true) {
            const int32_t lookahead = end - pos;
            if (lookahead == 0 || (!flush && lookahead < kMinLookahead)) {
                break;
            }
            int32_t candidate = kNil;
            if (lookahead >= kMinMatch) {
                candidate = Insert(pos);
            }
            const int prevLen = matchLen;
            const int prevDist = matchDist;
            matchLen = kMinMatch - 1;
            if (candidate >= pos - kDictSize && prevLen < kMaxLazy) {
                matchLen = LongestMatch(candidate, prevLen, matchDist);
                if (matchLen >= kMinMatch && !Worthwhile(matchLen, matchDist)) {
                    matchLen = kMinMatch - 1;
                }
            }
            if (prevLen >= kMinMatch && PreferPrevious(prevLen, prevDist)) {
                Emit(256 + prevLen - kMinMatch, prevDist - 1);
                const int32_t stop = pos - 1 + prevLen;
                for (int32_t p = pos + 1; p < stop; ++p) {
                    if (end - p >= kMinMatch) {
                        Insert(p);
                    }
                }
                pos = stop;
                matchAvailable = false;
                matchLen = kMinMatch - 1;
            } else if (matchAvailable) {
                Emit(buf[pos - 1], 0);
                ++pos;
            } else {
                matchAvailable = true;
                ++pos;
            }
        }
        if (flush && matchAvailable) {
            Emit(buf[pos - 1], 0);
            matchAvailable = false;
        }
    }

    // Moves the window to the front of the buffer to make room for input.
    void Slide()
    {
        const int32_t delta = pos - kDictSize - 8;
        if (delta <= 0) {
            return;
        }
        std::memmove(buf.data(), buf.data() + delta, static_cast<size_t>(end - delta));
        pos -= delta;
        end -= delta;
        auto rebase = [delta](int32_t& v) { v = v - delta >= 0 ? v - delta : kNil; };
        std::for_each(head.begin(), head.end(), rebase);
        std::for_each(prev.begin(), prev.end(), rebase);
    }

    // Writes the collected symbols as one or more blocks. Going through them
    // in steps of kSplitStep, a block ends before a step whose symbols are
    // estimated to code smaller with tables of their own.
    void FlushSymbols()
    {
        SymbolCounts current;
        int start = 0;
        for (int at = 0; at < count; at += kSplitStep) {
            const int stepEnd = std::min(count, at + kSplitStep);
            SymbolCounts step;
            step.Add(&syms[at], &offsets[at], stepEnd - at);
            if (at > start) {
                SymbolCounts joined = current;
                joined.Add(step);
                if (current.EstimateBits() + step.EstimateBits() < joined.EstimateBits()) {
                    WriteBlock(&syms[start], &offsets[start], at - start, bits, costs);
                    start = at;
                    current = step;
                } else {
                    current = joined;
                }
            } else {
                current = step;
            }
        }
        WriteBlock(&syms[start], &offsets[start], count - start, bits, costs);
        count = 0;
        Drain();
    }

    void Drain()
    {
        auto& out = bits.Bytes();
        if (!out.empty() && !failed) {
            failed = !sink(out.data(), out.size());
            written += out.size();
        }
        out.clear();
    }
};

Lh5Encoder::Lh5Encoder(Sink sink) : m_state(std::make_unique<State>(std::move(sink))) {}

Lh5Encoder::~Lh5Encoder() = default;

bool Lh5Encoder::Write(const uint8_t* data, size_t size)
{
    State& s = *m_state;
    while (size > 0 && !s.failed) {
        if (s.end == kBufSize) {
            s.Slide();
        }
        const size_t n = std::min(size, static_cast<size_t>(kBufSize - s.end));
        std::memcpy(&s.buf[s.end], data, n);
        s.end += static_cast<int32_t>(n);
        data += n;
        size -= n;
        s.Process(false);
    }
    return !s.failed;
}

bool Lh5Encoder::Finish()
{
    State& s = *m_state;
    s.Process(true);
    s.FlushSymbols();
    s.bits.FlushBits();
    s.Drain();
    return !s.failed;
}

uint64_t Lh5Encoder::CompressedSize() const
{
    return m_state->written;
}

std::vector<uint8_t> Lh5Compress(const uint8_t* input, size_t size)
{
    std::vector<uint8_t> out;
    Lh5Encoder encoder([&out](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
    });
    encoder.Write(input, size);
    encoder.Finish();
    return out;
}

} // namespace tessaro::unlha
