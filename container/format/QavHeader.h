#pragma once

#include "engine/KeyMaterial.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaro::container {

// Results of QavHeader::ReadHeader.
// (clang-format 14 would join the brace to the attribute)
// clang-format off
enum [[nodiscard]] ReadHeaderResult : int
{
    kReadHeaderOk = 0,           // a version-1 header was read into the object
    kReadHeaderCannotOpen = 1,   // the file cannot be opened
    kReadHeaderNoMagic = 2,      // no known magic: not a container
    kReadHeaderOtherVersion = 3, // "QAV02" or "QAV03": Version set, nothing else read
    kReadHeaderTruncated = 4,    // "QAV01", but the file ends inside the header: not a container
};
// clang-format on

// Results of QavHeader::WriteHeader.
// (clang-format 14 would join the brace to the attribute)
// clang-format off
enum [[nodiscard]] WriteHeaderResult : int
{
    kWriteHeaderOk = 0,
    kWriteHeaderFailed = 1, // cannot be created, or a write or the close failed
};
// clang-format on

// What makes a version-1 header, or the payload behind it, one this program
// never writes: a damaged container.
enum class HeaderDamage
{
    None,
    Flags,         // the key check, bit 1 or the name bit is clear
    FealRounds,    // not 4, 8, 16, 32 or 64
    ChainMode,     // not 1 (ECB) or 2 (CBC)
    Algorithms,    // a bit outside FEAL-N, DES and IDEA
    FixedBytes,    // the two fixed bytes are not 1
    Reserved,      // the reserved bytes are not zero
    NoName,        // a name length of 0
    DataLength,    // a negative length
    PayloadLength, // the payload is not the length rounded up to whole blocks
};

// The outcome of QavHeader::CheckHeader.
struct HeaderCheck
{
    HeaderDamage damage = HeaderDamage::None;
    std::string text; // what is wrong, for the user; empty when nothing is

    bool Damaged() const { return damage != HeaderDamage::None; }
};

// The in-memory container header. Reading leaves the object unchanged unless a
// whole version-1 header was read (or, for versions 2 and 3, sets `Version`
// alone). File names are held as their code page 932 bytes, as stored.
class QavHeader
{
public:
    QavHeader() = default;

    uint8_t Flags = 0;
    std::array<uint8_t, 8> Rounds = {16, 16, 8, 0, 0, 0, 0, 0}; // FEAL, DES, IDEA
    uint8_t ChainMode = 0;
    uint8_t Algorithms = 0;
    std::array<uint8_t, 4> KeyCheck = {0, 0, 0, 0}; // the first two are stored
    uint8_t Fixed1 = 0;
    uint8_t Fixed2 = 0;
    int32_t TimeStamp = 0; // seconds since 1970 (UTC)
    int32_t DataLength = 0;
    std::array<uint8_t, 4> Reserved = {0, 0, 0, 0};
    uint8_t NameLength = 0;
    int Version = 0;            // 0 none, 1, 2 or 3
    std::string FileName;       // plain name (CP932 bytes)
    std::string CryptedName;    // enciphered name, NameLength bytes
    bool HasKeyCheck = true;    // flag bit 0
    bool FlagBit1 = true;       // flag bit 1
    bool HasFileName = true;    // flag bit 2
    bool NameEncrypted = false; // flag bit 3

    // Reads the header at the start of `path`; a ReadHeaderResult.
    ReadHeaderResult ReadHeader(const std::filesystem::path& path);

    // Creates (or empties) `path` and writes a version-1 header from the
    // object, the name enciphered under `keyMaterial` when NameEncrypted is
    // set; a WriteHeaderResult. Rebuilds Flags from the four booleans.
    WriteHeaderResult WriteHeader(const std::filesystem::path& path,
                                  const engine::KeyMaterial& keyMaterial);

    // Sets (on) or clears bit `bit` (0 to 3) of Algorithms.
    void SetAlgorithm(int bit, bool on);

    // Replaces FileName and sets NameLength. A name longer than 255 bytes is
    // cut after the last whole character that fits.
    void SetFileName(std::string_view name);

    // The plain name; deciphers CryptedName first when NameEncrypted is set.
    const std::string& GetFileName(const engine::KeyMaterial& keyMaterial);

    // The file-name keystream: direction 0 enciphers FileName into
    // CryptedName, 1 deciphers CryptedName into FileName.
    void CryptFileName(int direction, const engine::KeyMaterial& keyMaterial);

    // 26 + NameLength for a version-1 header, else 0.
    int HeaderSize() const;

    // Checks a version-1 header read from a file of `fileSize` bytes against
    // what this program writes, the first fault found. Flag bits 4 to 7 are
    // not looked at: they mark the features of a later version, which the
    // file job asks the user about.
    HeaderCheck CheckHeader(int64_t fileSize) const;

    // The version-1 header's bytes, the name enciphered first when
    // NameEncrypted is set; rebuilds Flags from the four booleans.
    std::string HeaderBytes(const engine::KeyMaterial& keyMaterial);
};

// The longest prefix of the CP932 bytes `cp932` of at most `limit` bytes that
// does not cut a double-byte character in two.
std::string_view Cp932Prefix(std::string_view cp932, size_t limit);

} // namespace tessaro::container
