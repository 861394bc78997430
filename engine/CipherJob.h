#pragma once

#include <array>
#include <cstdint>
#include <string.h>

namespace tessaro::engine {

inline constexpr int kEcb = 1;
inline constexpr int kCbc = 2;

// What the cancel command asks of a running stream (CipherJob::Cancel).
enum class CancelRequest : int32_t
{
    None = 0,     // go on
    StopAll = 1,  // stop the whole run
    SkipFile = 2, // give up this file and go on with the next
};

// What one call of ProcessStream does. The file job fills it anew for each
// file; `Cancel` is written from outside while a stream runs.
class CipherJob
{
public:
    CipherJob() = default;
    CipherJob(const CipherJob&) = default;
    CipherJob& operator=(const CipherJob&) = default;
    // The key material is a secret: every copy clears it when it goes.
    ~CipherJob() { explicit_bzero(Key.data(), Key.size()); }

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
    CancelRequest Cancel = CancelRequest::None;
    // Written by a decryption without header: the count byte of the last
    // block as deciphered (0 to 7 for a stream this program wrote with this
    // key), or -1 when the input held no block.
    int32_t CountByte = -1;
    // Written by every stream: the payload bytes it read from the input. On
    // encryption the input is read to its end, so a file that changed
    // length while it was read shows here.
    int64_t BytesRead = 0;
};

} // namespace tessaro::engine
