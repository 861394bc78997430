#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The container file ".QAV": its magic, versions, flag and algorithm bits and
// the field offsets of a version-1 header. All numbers little-endian.
namespace tessaro::container::qav {

inline constexpr size_t kMagicSize = 5;
inline constexpr std::string_view kMagicV1 = "QAV01";
inline constexpr std::string_view kMagicV2 = "QAV02";
inline constexpr std::string_view kMagicV3 = "QAV03";

// Field offsets of a version-1 header.
enum Offset : size_t
{
    kOffsetMagic = 0,
    kOffsetFlags = 5,
    kOffsetFealRounds = 6,
    kOffsetChainMode = 7,
    kOffsetAlgorithms = 8,
    kOffsetKeyCheck = 9, // 2 bytes
    kOffsetFixed1 = 11,
    kOffsetFixed2 = 12,
    kOffsetDataLength = 13, // signed 32-bit
    kOffsetTimeStamp = 17,  // signed 32-bit, seconds since 1970 (UTC)
    kOffsetReserved = 21,   // 4 bytes
    kOffsetNameLength = 25,
    kOffsetName = 26, // NameLength bytes, then the payload
};

// The header size of a version-1 header with an empty name.
inline constexpr size_t kFixedHeaderSize = kOffsetName;
inline constexpr size_t kMaxNameLength = 255;

// Bits of the flags byte.
enum Flag : uint8_t
{
    kFlagKeyCheck = 0x01,     // a key check value is stored
    kFlagBit1 = 0x02,         // no meaning; written as 1, read and kept
    kFlagFileName = 0x04,     // the file name is stored
    kFlagNameEncrypted = 0x08 // the stored name is enciphered
};
// A flags byte at or above this value uses features this version does not know.
inline constexpr uint8_t kFlagsUnknownFrom = 0x10;

// Bits of the algorithms byte.
enum Algorithm : uint8_t
{
    kAlgorithmFeal = 0x01,
    kAlgorithmDes = 0x02,
    kAlgorithmIdea = 0x04,
    kAlgorithmFourth = 0x08 // never set
};

// Values of the chain mode byte.
enum ChainMode : uint8_t
{
    kChainEcb = 1,
    kChainCbc = 2
};

// Values written into the two fixed bytes.
inline constexpr uint8_t kFixedValue = 1;

// The largest plain length a header can record (signed 32-bit).
inline constexpr int64_t kMaxDataLength = INT32_MAX;

// The extension of a container and the one a headerless decryption merges.
inline constexpr std::string_view kContainerExtension = ".QAV";
inline constexpr std::string_view kBareExtension = ".";

// Type texts of the registration list, by the type code of ReadForDisplay.
inline constexpr int kTypeCodeContainer = 0;
inline constexpr int kTypeCodeOther = 3;
inline constexpr std::string_view kTypeTextContainer = "QAV01";
inline constexpr std::string_view kTypeTextOther = "   ";

} // namespace tessaro::container::qav
