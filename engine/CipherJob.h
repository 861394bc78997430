#pragma once

#include <array>
#include <cstdint>

namespace tessaro::engine {

inline constexpr int kEcb = 1;
inline constexpr int kCbc = 2;

// What one call of ProcessStream does. The file job fills it anew for each
// file; `Cancel` is written from outside while a stream runs.
class CipherJob
{
public:
    int32_t Direction = 0;    // 0 encrypt, 1 decrypt
    uint8_t HasHeader = 0;    // 1: the data part of a container with a header
    int32_t ChainMode = kEcb; // 1 ECB, 2 CBC, anything else: blocks left as they are
    std::array<uint8_t, 16> Key{};
    uint8_t UseFeal = 0;
    uint8_t UseDes = 0;
    uint8_t UseIdea = 0;
    int32_t FealRounds = 16; // 4, 8, 16, 32 or 64
    int64_t DataLength = 0;  // plain length (progress, end of decryption)
    int64_t DataOffset = 0;  // start of the payload when decrypting with header
    int32_t Cancel = 0;      // 0 go on, 1 stop the whole run, 2 skip this file
};

} // namespace tessaro::engine
