// The parts of the archiver on their own: the lh5 encoder against the lh5
// decoder of liblhasa, the Huffman code lengths, CRC-16, member paths and the
// "~" renaming.
#include "platform/TildeName.h"
#include "unlha/Crc16.h"
#include "unlha/Huffman.h"
#include "unlha/Lh5Encoder.h"
#include "unlha/MemberPath.h"

#include "platform/Cp932.h"

#include <lhasa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

namespace tessaro::unlha {
namespace {

// Decodes "-lh5-" data with liblhasa.
std::vector<uint8_t> Lh5Decode(const std::vector<uint8_t>& packed, size_t length)
{
    // The reading position of the callback. liblhasa hands the pointer back on each call, which is
    // how the state gets in without a capture.
    struct Source
    {
        const std::vector<uint8_t>* data;
        size_t pos = 0;
    } source{&packed};
    // Must not capture, or it would not convert to the function pointer that liblhasa takes. At
    // the end of the data n is 0, which tells the decoder that there is no more input.
    auto read = [](void* buf, size_t len, void* user) -> size_t {
        auto* s = static_cast<Source*>(user);
        const size_t n = std::min(len, s->data->size() - s->pos);
        std::memcpy(buf, s->data->data() + s->pos, n);
        s->pos += n;
        return n;
    };
    // An array and not a literal, because lha_decoder_for_name takes a pointer to non-const char.
    char method[] = "-lh5-";
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(method), read, &source, length);
    std::vector<uint8_t> out;
    if (decoder == nullptr) {
        return out;
    }
    uint8_t buffer[65536];
    // Ends early when the decoder has nothing more to give. The short result then fails the size
    // check of the test instead of looping for ever.
    while (out.size() < length) {
        const size_t n = lha_decoder_read(decoder, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    lha_decoder_free(decoder);
    return out;
}

// The variant is the seed: the same pair of arguments gives the same bytes, and different variants
// keep the blocks of one test from matching each other.
std::vector<uint8_t> Random(size_t n, uint32_t variant)
{
    std::mt19937 rng(variant);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

std::vector<uint8_t> Words(size_t n, uint32_t variant)
{
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ",
                                  "zeta ",  "eta ",  "theta\n", "iota ",  "kappa "};
    std::mt19937 rng(variant);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 10];
    }
    // The last word may run past n, so the text is cut to the exact size.
    s.resize(n);
    return {s.begin(), s.end()};
}

struct Lh5Case
{
    const char* label;
    std::function<std::vector<uint8_t>()> make;
};

// Names the case in test listings.
void PrintTo(const Lh5Case& c, std::ostream* os)
{
    *os << c.label;
}

// The small cases sit at the edges of the format: two equal bytes are too short for a match, which
// needs three, while "abcabca" can be coded as three literals and a match of 4 at distance 3.
const Lh5Case kLh5Cases[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"one_byte", [] { return std::vector<uint8_t>{0}; }},
    {"two_same_bytes",
     [] {
         return std::vector<uint8_t>{7, 7};
     }},
    {"short_repeat", [] { return std::vector<uint8_t>{'a', 'b', 'c', 'a', 'b', 'c', 'a'}; }},
    {"random_literals_only", [] { return Random(300000, 1); }},
    {"text_many_blocks", [] { return Words(3000000, 2); }},
    // 20 MiB of one byte: blocks made of a single symbol (match, length 256).
    {"zeros_single_symbol_blocks", [] { return std::vector<uint8_t>(20 << 20, 0); }},
    // A random block repeated at exactly the largest distance, and one byte
    // farther, where no match may reach.
    {"distance_8192",
     [] {
         auto v = Random(8192, 3);
         // The copy is needed because a vector must not be given a range of itself to insert:
         // growing it would invalidate the iterators.
         auto copy = v;
         v.insert(v.end(), copy.begin(), copy.end());
         return v;
     }},
    {"distance_8193",
     [] {
         // Each byte of the second half has its twin 8193 back, one more than the window of lh5
         // holds.
         auto v = Random(8193, 4);
         auto copy = v;
         v.insert(v.end(), copy.begin(), copy.end());
         return v;
     }},
    // Byte i appears about 1.6^i times, shuffled: code lengths over 16 bits
    // must be cut down.
    {"skewed_frequencies",
     [] {
         std::vector<uint8_t> v;
         double f = 1;
         for (int i = 0; i < 28; ++i, f *= 1.6) {
             // The counts are cut to whole numbers: 1, 1, 2, 4, 6 and so on up to about 324500 for
             // the last value.
             v.insert(v.end(), static_cast<size_t>(f), static_cast<uint8_t>(i));
         }
         // Unshuffled, each value would be one long run and go into matches, and the skew would
         // never reach the literal codes.
         std::shuffle(v.begin(), v.end(), std::mt19937(5));
         return v;
     }},
    {"runs_and_noise",
     [] {
         std::vector<uint8_t> v;
         std::mt19937 rng(6);
         // A round adds up to 2999 bytes of noise, 4999 of one value and 19999 of text, so the
         // kinds change at many different places within blocks. Any of the three may be empty.
         while (v.size() < 2000000) {
             const auto noise = Random(rng() % 3000, rng());
             v.insert(v.end(), noise.begin(), noise.end());
             v.insert(v.end(), rng() % 5000, static_cast<uint8_t>(rng()));
             const auto text = Words(rng() % 20000, rng());
             v.insert(v.end(), text.begin(), text.end());
         }
         return v;
     }},
};

class Lh5RoundTrip : public ::testing::TestWithParam<Lh5Case>
{
};

TEST_P(Lh5RoundTrip, LiblhasaDecodesWhatTheEncoderWrites)
{
    const auto input = GetParam().make();
    const auto packed = Lh5Compress(input.data(), input.size());
    const auto output = Lh5Decode(packed, input.size());
    // Has to stop the test when the sizes differ, since the mismatch below reads input as far as
    // output goes. The contents are compared as a bool to keep gtest from printing large vectors.
    ASSERT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input)
        << "first difference at "
        << (std::mismatch(output.begin(), output.end(), input.begin()).first - output.begin());
}

INSTANTIATE_TEST_SUITE_P(Inputs, Lh5RoundTrip, ::testing::ValuesIn(kLh5Cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Lh5Encoder, OutputDoesNotDependOnHowTheInputIsFed)
{
    auto input = Words(400000, 9);
    const auto noise = Random(100000, 10);
    // Noise in the middle of the text makes the statistics change twice, so that block limits
    // moving with the size of the pieces would show in the output.
    input.insert(input.begin() + 200000, noise.begin(), noise.end());
    const auto whole = Lh5Compress(input.data(), input.size());
    std::vector<uint8_t> pieces;
    Lh5Encoder encoder([&pieces](const uint8_t* d, size_t n) {
        pieces.insert(pieces.end(), d, d + n);
        return true;
    });
    std::mt19937 rng(11);
    for (size_t at = 0; at < input.size();) {
        // A piece may have 0 bytes: such a Write must succeed and change nothing, and the loop
        // simply draws again.
        const size_t n = std::min<size_t>(input.size() - at, rng() % 70000);
        ASSERT_TRUE(encoder.Write(input.data() + at, n));
        at += n;
    }
    // Output may still be held back until here, so sizes and bytes are compared only after Finish.
    ASSERT_TRUE(encoder.Finish());
    EXPECT_EQ(encoder.CompressedSize(), pieces.size());
    EXPECT_TRUE(pieces == whole);
}

TEST(Lh5Encoder, CompressesRedundantDataAndBarelyGrowsNoise)
{
    const auto text = Words(1000000, 12);
    EXPECT_LT(Lh5Compress(text.data(), text.size()).size(), text.size() / 3);
    const auto noise = Random(1000000, 13);
    // The limit is 1005000 bytes, half a percent over the input.
    EXPECT_LT(Lh5Compress(noise.data(), noise.size()).size(), noise.size() * 1005 / 1000);
}

TEST(Lh5Encoder, StopsWhenTheSinkRefuses)
{
    const auto input = Random(500000, 14);
    int calls = 0;
    Lh5Encoder encoder([&calls](const uint8_t*, size_t) {
        ++calls;
        return false;
    });
    // The result is not looked at: the refusal has to be reported by Finish at the latest. The
    // single call shows that the sink is left alone once it has said no.
    encoder.Write(input.data(), input.size());
    EXPECT_FALSE(encoder.Finish());
    EXPECT_EQ(calls, 1);
}

TEST(Huffman, LengthsAreLimitedAndFormACompleteCode)
{
    // Fibonacci frequencies give a Huffman tree as deep as it can be.
    std::vector<uint32_t> freq(40);
    freq[0] = freq[1] = 1;
    // The largest value is 102334155 and the sum 267914295, so both fit 32 bits. Without a limit
    // the two rarest of the 40 symbols would get codes of 39 bits.
    for (size_t i = 2; i < freq.size(); ++i) {
        freq[i] = freq[i - 1] + freq[i - 2];
    }
    freq.push_back(0); // an unused symbol
    std::vector<uint8_t> len(freq.size());
    // The result counts the symbols in use, so it is 40 although the table has 41 entries.
    ASSERT_EQ(BuildCodeLengths(freq.data(), static_cast<int>(freq.size()), len.data()), 40);
    EXPECT_EQ(len.back(), 0);
    // Each code of length n takes 2^(16 - n) of 65536 shares. Lengths 1, 2, 2 give 32768 + 16384 +
    // 16384, exactly full. A larger sum could not be decoded, a smaller one would leave bit
    // patterns without a meaning.
    uint64_t kraft = 0;
    for (size_t i = 0; i + 1 < len.size(); ++i) {
        ASSERT_GE(len[i], 1);
        ASSERT_LE(len[i], 16);
        kraft += uint64_t{1} << (16 - len[i]);
    }
    EXPECT_EQ(kraft, uint64_t{1} << 16);
    // More frequent symbols never get longer codes.
    for (size_t i = 1; i + 1 < len.size(); ++i) {
        EXPECT_LE(len[i], len[i - 1]);
    }

    // Canonical codes: no code is the prefix of another.
    std::vector<uint16_t> codes(freq.size());
    BuildCanonicalCodes(len.data(), static_cast<int>(len.size()), codes.data());
    for (size_t a = 0; a + 1 < len.size(); ++a) {
        for (size_t b = 0; b + 1 < len.size(); ++b) {
            if (a != b && len[a] <= len[b]) {
                // Shifting the longer code right leaves its first len[a] bits: 101 against 10
                // becomes 10, which would be a prefix.
                ASSERT_NE(codes[b] >> (len[b] - len[a]), codes[a]) << a << " prefixes " << b;
            }
        }
    }
}

TEST(Huffman, RandomSkewedTablesStayCompleteAndLimited)
{
    std::mt19937 rng(16);
    for (int trial = 0; trial < 2000; ++trial) {
        // From 2 to 510 symbols.
        const int count = 2 + static_cast<int>(rng() % 509);
        std::vector<uint32_t> freq(count);
        for (auto& f : freq) {
            // Spread over many orders of magnitude, with unused symbols.
            const int shift = static_cast<int>(rng() % 24);
            // A quarter of the symbols is unused. The others lie between 1 and 2^shift, so at most
            // 8388608; a shift of 0 gives exactly 1.
            f = rng() % 4 == 0 ? 0 : 1 + (rng() & ((1u << shift) - 1));
        }
        // At least two symbols must be in use, since with fewer there is no complete code to
        // check.
        freq[0] = std::max<uint32_t>(freq[0], 1);
        freq[1] = std::max<uint32_t>(freq[1], 1);
        std::vector<uint8_t> len(count);
        const int used = BuildCodeLengths(freq.data(), count, len.data());
        uint64_t kraft = 0;
        for (int s = 0; s < count; ++s) {
            ASSERT_EQ(len[s] != 0, freq[s] != 0) << "trial " << trial;
            ASSERT_LE(len[s], 16) << "trial " << trial;
            if (len[s] != 0) {
                kraft += uint64_t{1} << (16 - len[s]);
            }
        }
        ASSERT_EQ(kraft, uint64_t{1} << 16) << "trial " << trial << ", " << used << " used";
    }
}

TEST(Huffman, FewerThanTwoSymbolsGetNoCodes)
{
    const uint32_t one[4] = {0, 5, 0, 0};
    // Left uninitialised on purpose of the check below: the function has to write all four zeros
    // itself. Even the one used symbol gets length 0, so a caller must treat a table with a single
    // symbol separately.
    uint8_t len[4];
    EXPECT_EQ(BuildCodeLengths(one, 4, len), 1);
    EXPECT_EQ(std::count(len, len + 4, 0), 4);
}

TEST(Crc16, KnownValues)
{
    const char* check = "123456789";
    // 0xBB3D is the usual check value of this CRC for these nine digits.
    EXPECT_EQ(ComputeCrc16(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
    // In pieces of every alignment, the same.
    const auto data = Random(1001, 15);
    const uint16_t whole = ComputeCrc16(data.data(), data.size());
    // The small splits start the second piece at odd addresses, and 1000 leaves it a single byte.
    for (size_t split : {1u, 3u, 4u, 5u, 500u, 1000u}) {
        Crc16 crc;
        crc.Update(data.data(), split);
        crc.Update(data.data() + split, data.size() - split);
        EXPECT_EQ(crc.Value(), whole) << split;
    }
}

// A name without "~" gets "~0" on the first step without using up the number, so the second step
// gives "~0" again. A name that already has a "~" starts counting at once. The number goes before
// the last extension, as "a.tar.gz" shows.
TEST(TildeName, SequenceOfAutomaticNames)
{
    struct Case
    {
        const char* start;
        std::vector<const char*> names;
    } cases[] = {
        {"report.QAV", {"report~0.QAV", "report~0.QAV", "report~1.QAV", "report~2.QAV"}},
        {"my~file.QAV", {"my~0.QAV", "my~1.QAV", "my~2.QAV"}},
        {"noext", {"noext~0", "noext~0", "noext~1"}},
        {"a.tar.gz", {"a.tar~0.gz", "a.tar~0.gz", "a.tar~1.gz"}},
        {"~x", {"~0", "~1"}},
    };
    for (const Case& c : cases) {
        std::string name = c.start;
        int counter = 0;
        for (const char* expected : c.names) {
            // Each result is the next input. The counter lives outside the function and has to
            // start at 0 for each new name.
            name = platform::NextTildeName(name, counter);
            EXPECT_EQ(name, expected) << "from " << c.start;
        }
    }
    // Twelve steps from a taken name reach two digits.
    std::string name = "f.txt";
    int counter = 0;
    // The first two steps both give ~0, so step k gives ~(k - 2) and the twelfth ~10.
    for (int i = 0; i < 12; ++i) {
        name = platform::NextTildeName(name, counter);
    }
    EXPECT_EQ(name, "f~10.txt");
}

// A level-2 header with the given file-name and directory headers.
std::vector<uint8_t> Level2(const std::string& name, const std::string& dir)
{
    // Apart from the level the fixed part stays zero, as the parser is given the length as an
    // argument and only the path is tested.
    std::vector<uint8_t> h(24, 0);
    h[20] = 2;
    auto ext = [&h](uint8_t type, const std::string& data) {
        // The size includes itself and the type. A name of 300 bytes gives 303, stored as 0x2F
        // 0x01.
        const size_t size = 3 + data.size();
        h.push_back(static_cast<uint8_t>(size));
        h.push_back(static_cast<uint8_t>(size >> 8));
        h.push_back(type);
        h.insert(h.end(), data.begin(), data.end());
    };
    ext(0x01, name);
    if (!dir.empty()) {
        ext(0x02, dir);
    }
    // A size of zero ends the chain.
    h.push_back(0);
    h.push_back(0);
    return h;
}

std::vector<uint8_t> Level0(const std::string& name)
{
    std::vector<uint8_t> h(22, 0);
    // The size leaves out the first two bytes of the header: "a.txt" gives 27 for 29 bytes in all.
    // It is a single byte, so names here must stay under 234 bytes.
    h[0] = static_cast<uint8_t>(22 + name.size());
    h[21] = static_cast<uint8_t>(name.size());
    for (char c : name) { // byte by byte: see AppendBytes in UnlhaTestSupport.h
        h.push_back(static_cast<uint8_t>(c));
    }
    h.push_back(0);
    h.push_back(0);
    return h;
}

// The expected parts are UTF-8 and hold directories first and the file name last. A level 2 name
// may start with a backslash, which is dropped, but a directory header that starts with 0xFF is an
// absolute path and refused.
TEST(MemberPath, NamesAreSplitAndHostileOnesRefused)
{
    const std::string hyo = platform::Utf8ToCp932("表"); // second byte is "\"
    struct Case
    {
        std::vector<uint8_t> header;
        bool ok;
        std::vector<std::string> parts;
    } cases[] = {
        {Level0("a.txt"), true, {"a.txt"}},
        {Level0("dir\\sub\\a.txt"), true, {"dir", "sub", "a.txt"}},
        {Level0(hyo + "\\" + hyo + ".txt"), true, {"表", "表.txt"}},
        {Level0("./a//b"), true, {"a", "b"}},
        {Level2("a.txt", "d1\xFF"
                         "d2\xFF"),
         true,
         {"d1", "d2", "a.txt"}},
        {Level2("\\a.txt", "d\xFF"), true, {"d", "a.txt"}},
        {Level2(hyo, hyo + "\xFF"), true, {"表", "表"}},
        // Control characters (line feeds, terminal escapes, DEL) become "_".
        {Level0("two\nlines.txt"), true, {"two_lines.txt"}},
        {Level2("\x1B[2Jx\x7F", "d\x01\xFF"), true, {"d_", "_[2Jx_"}},
        {Level0("..\\x"), false, {}},
        {Level0("a\\..\\..\\x"), false, {}},
        {Level0("\\abs"), false, {}},
        {Level0("/abs"), false, {}},
        {Level0("C:\\x"), false, {}},
        {Level2("..", ""), false, {}},
        {Level2("x", "\xFF"
                     "etc\xFF"),
         false,
         {}},
        {Level2("x", "a\xFF..\xFF"), false, {}},
        {Level2(std::string("a\0b", 3), ""), false, {}},
        {Level2(std::string(300, 'n'), ""), false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        std::string reason;
        const bool ok = ParseMemberPath(c.header.data(), c.header.size(), parts, reason);
        EXPECT_EQ(ok, c.ok) << reason << " for a header of " << c.header.size() << " bytes";
        if (c.ok) {
            EXPECT_EQ(parts, c.parts);
        } else {
            // A refusal must say why.
            EXPECT_FALSE(reason.empty());
        }
    }
    // A damaged chain of extended headers (a size past the end).
    auto damaged = Level2("a.txt", "");
    // The low byte of the first extended size was 8 and becomes 240, far past the end of this
    // header of 34 bytes.
    damaged[24] = 0xF0;
    std::vector<std::string> parts;
    std::string reason;
    EXPECT_FALSE(ParseMemberPath(damaged.data(), damaged.size(), parts, reason));
}

} // namespace
} // namespace tessaro::unlha
