#pragma once

#include <cstdint>
#include <cstring>
#include <endian.h>

// An 8-byte block as one 64-bit word, byte i in bits 8i to 8i + 7 whatever
// the processor's byte order: the form in which the chained routines carry a
// block between XORs and ciphers.
namespace tessaro::engine {

inline uint64_t LoadBlock(const uint8_t* b)
{
    uint64_t x;
    std::memcpy(&x, b, 8);
    return le64toh(x);
}

inline void StoreBlock(uint8_t* b, uint64_t x)
{
    x = htole64(x);
    std::memcpy(b, &x, 8);
}

// Big-endian 32-bit words, as DES reads its blocks: one load and one byte swap.
inline uint32_t LoadBe32(const uint8_t* b)
{
    uint32_t x;
    std::memcpy(&x, b, 4);
    return be32toh(x);
}

inline void StoreBe32(uint8_t* b, uint32_t x)
{
    x = htobe32(x);
    std::memcpy(b, &x, 4);
}

} // namespace tessaro::engine
