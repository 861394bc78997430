#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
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

enum KeyMaterialResult : int
{
    kKeyMaterialOk = 0,
    kKeyTextEmpty = 1,     // methods 0 to 2 with an empty text
    kKeyFileUnusable = 2,  // method 3: no name, cannot be opened, read error
    kKeyMethodInvalid = 3, // the method index is not 0 to 3 (no method chosen)
};

// `keyText` is the CP932 byte form of the key field. On any result but 0,
// `out` is left untouched.
int MakeKeyMaterial(int method, std::string_view keyText, const std::filesystem::path& keyFile,
                    KeyMaterial& out);

// The first two bytes of the FEAL-64 encryption of a fixed block under key
// material bytes 0 to 7.
void MakeKeyCheck(const KeyMaterial& key, KeyCheck& out);

} // namespace tessaro::engine
