/*
 * Header-only helpers that keep no state between calls: binary data becomes text that tests can
 * compare and print, and random bytes depend only on the caller's generator.
 */
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Hexadecimal text to bytes and back, for known-answer tables.
namespace tessaro::test {

inline std::vector<uint8_t> FromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    // Negative means no digit is waiting; 0 cannot mark that, being a digit itself.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue; // spaces group the digits
        }
        if (high < 0) {
            high = v;
        } else {
            // "4F" gives 4 << 4 | 15 = 0x4F; an unpaired last digit adds no byte.
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t size)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Needs contiguous uint8_t elements, as data() goes to the pointer overload.
template <typename Container> std::string ToHex(const Container& c)
{
    return ToHex(c.data(), c.size());
}

// `n` bytes drawn from `rng`.
inline std::vector<uint8_t> RandomFrom(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        // One draw per byte, low eight bits kept, so a fixed seed repeats the sequence.
        b = uint8_t(rng());
    }
    return out;
}

} // namespace tessaro::test
