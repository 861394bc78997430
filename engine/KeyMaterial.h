#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

// Key material (16 bytes) from what the user entered, and the two-byte key
// check value stored in a container header.
namespace tessaro::engine {

using KeyMaterial = std::array<uint8_t, 16>;
using KeyCheck = std::array<uint8_t, 2>;

// The four ways of entering a key (the index of the key input radio group).
enum class KeyInputMethod : int
{
    NormalText = 0, // the text scrambled with FEAL-8 under a fixed schedule
    DirectText = 1, // the bytes of the text themselves
    HexText = 2,    // the text read as hexadecimal digit pairs
    KeyFile = 3,    // sums over the bytes of a key file
};

enum class [[nodiscard]] KeyMaterialResult : int{
    Ok = 0,
    TextEmpty = 1,     // methods 0 to 2 with an empty text
    FileUnusable = 2,  // method 3: see KeyFileProblem
    MethodInvalid = 3, // the method index is not 0 to 3 (no method chosen)
    FileCancelled = 4, // method 3: the read was stopped from outside
};

// Why a key file gave no key.
enum class KeyFileProblem
{
    None,
    NoName,         // no file named
    CannotOpen,     // open failed (see `error`)
    NotRegularFile, // a directory, device, FIFO or socket: never read
    Empty,          // no bytes: the key would be all zeros
    TooLarge,       // more than kKeyFileMaxBytes
    ReadFailed,     // a read failed (see `error`)
    Cancelled,      // `goOn` said stop
};

// The most bytes a key file may hold. The key depends on every byte, so a
// larger file is refused rather than read in part: a key from its first
// bytes alone would not be the key an earlier, unbounded read gave.
inline constexpr uint64_t kKeyFileMaxBytes = uint64_t(1) << 30;

// How a key file is read, and what went wrong.
struct KeyFileRead
{
    // Called after every MiB read and at the end, with the bytes read so far
    // and the file's size; returning false stops the read.
    std::function<bool(uint64_t done, uint64_t size)> goOn;
    KeyFileProblem problem = KeyFileProblem::None;
    int error = 0; // errno of a failed open or read
};

// `keyText` is the CP932 byte form of the key field. A key file must be a
// regular file of 1 to kKeyFileMaxBytes bytes; `read`, when given, lets the
// caller stop a long read and tells why a file was refused. On any result
// but 0, `out` is left untouched.
KeyMaterialResult MakeKeyMaterial(KeyInputMethod method, std::string_view keyText,
                                  const std::filesystem::path& keyFile, KeyMaterial& out,
                                  KeyFileRead* read = nullptr);

// How many leading bytes of a key text reach the ciphers. FEAL-N, DES, the
// key check and the name keystream take key material bytes 0 to 7, IDEA
// bytes 0 to 15; the normal and direct methods make key byte i from text
// byte i (normal: two separate FEAL-8 blocks of 8), the hexadecimal method
// from text bytes 2i + 1 and 2i + 2. 0 for the key file method.
size_t KeyTextBytesUsed(KeyInputMethod method, bool idea);

// The first two bytes of the FEAL-64 encryption of a fixed block under key
// material bytes 0 to 7.
void MakeKeyCheck(const KeyMaterial& key, KeyCheck& out);

} // namespace tessaro::engine
