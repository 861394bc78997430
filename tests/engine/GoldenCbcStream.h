#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A CBC stream longer than two chunks, under FEAL-16, DES and IDEA with the
// key of the normal text "Tessaro", pinned by its bytes. The chaining value
// runs on across every chunk boundary: a chain started anew at a chunk would
// still decrypt to the same data, and only known bytes show it. Shared by the
// stream test and the command-line test, which makes the same payload as a
// container. Never change the expected values to make a test pass.
namespace tessaro::test::golden_cbc {

inline constexpr const char* kKeyText = "Tessaro";
// Three whole chunks and one block: a multiple of 8, so a stream with header
// has no filler and every byte is known.
inline constexpr size_t kLength = 3 * 20480 + 8;

inline std::vector<uint8_t> Plain()
{
    std::vector<uint8_t> plain(kLength);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = uint8_t(i * 7 + (i >> 8));
    }
    return plain;
}

// FNV-1a (64 bits) of the whole enciphered stream.
inline uint64_t Digest(const uint8_t* data, size_t size)
{
    uint64_t h = 0xCBF29CE484222325;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 0x100000001B3;
    }
    return h;
}
inline constexpr uint64_t kDigest = 0xA5CC61761D4698B4;

// The blocks on both sides of each chunk boundary, and the last one.
struct Block
{
    size_t offset;
    const char* hex;
};
inline constexpr std::array<Block, 5> kBlocks = {{{0, "3ADF7CED4B4037C9"},
                                                  {20472, "813825595D7202C4"},
                                                  {20480, "252FBB145BF3CD64"},
                                                  {40960, "6C2497B624249B2A"},
                                                  {61440, "1C94EE47D7ECD3A1"}}};

} // namespace tessaro::test::golden_cbc
