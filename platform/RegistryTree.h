#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registry of the current user held in memory: a tree of keys under
// HKEY_CURRENT_USER, each with named values. A value keeps the type number
// and the data bytes the Windows registry would hold for it (a string as
// UTF-16LE with its terminating zero, an integer as four little-endian bytes),
// so that a value of a type this program never writes survives unchanged.
//
// Key and value names compare without regard to the case of ASCII letters, as
// in the Windows registry, and keep the spelling they were created with.
namespace tessaro::platform {

// Value types, numbered as the Windows registry numbers them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegString = 1;       // REG_SZ
inline constexpr uint32_t kRegExpandString = 2; // REG_EXPAND_SZ
inline constexpr uint32_t kRegBinary = 3;       // REG_BINARY
inline constexpr uint32_t kRegInteger = 4;      // REG_DWORD, little-endian

// The deepest key below HKEY_CURRENT_USER, and the longest key and value
// names (in UTF-16 code units), as in the Windows registry.
inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

struct RegistryValue
{
    std::string name; // UTF-8; "" is the key's default value
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

class RegistryKey final
{
public:
    explicit RegistryKey(std::string name = {}) : m_name(std::move(name)) {}
    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;
    RegistryKey(const RegistryKey& other);
    RegistryKey& operator=(const RegistryKey& other);

    const std::string& Name() const { return m_name; }

    // Subkeys, in the order of their names folded to lower case.
    const RegistryKey* FindSubKey(std::string_view name) const;
    RegistryKey* FindSubKey(std::string_view name);
    // The subkey of that name, created (empty) when it is missing.
    RegistryKey& SubKey(std::string_view name);
    bool RemoveSubKey(std::string_view name);
    std::vector<const RegistryKey*> SubKeys() const;
    bool HasSubKeys() const { return !m_subkeys.empty(); }

    // Values, in the order they were first set.
    const RegistryValue* FindValue(std::string_view name) const;
    // Sets the value of `value.name`; an existing value keeps its spelling
    // and its place.
    void SetValue(RegistryValue value);
    bool RemoveValue(std::string_view name);
    const std::vector<RegistryValue>& Values() const { return m_values; }

    // The key at `path` (names from this key down), or null.
    const RegistryKey* Find(const std::vector<std::string>& path) const;
    RegistryKey* Find(const std::vector<std::string>& path);

    // Same names (exactly spelt), values in the same order, same subkeys.
    bool operator==(const RegistryKey& other) const;

private:
    std::string m_name;
    std::vector<RegistryValue> m_values;
    std::map<std::string, size_t> m_valueIndex; // folded name -> place in m_values
    std::map<std::string, std::unique_ptr<RegistryKey>> m_subkeys; // by folded name
};

// `name` with the ASCII letters in lower case: the form in which names compare.
std::string FoldName(std::string_view name);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool IsValidUtf8(std::string_view text);

// True when `text` holds a control character (below 0x20, or 0x7F).
bool HasControlCharacter(std::string_view text);

// True for a name a key may bear: not empty, well-formed UTF-8 of at most
// kMaxKeyNameLength characters, no control character and no backslash.
bool IsValidKeyName(std::string_view name);

// The key names of a path "a\b\c" (no backslash at either end), or nothing
// when one of them is not a valid key name or the path is deeper than
// kMaxKeyDepth. An empty path gives no names.
std::optional<std::vector<std::string>> SplitKeyNames(std::string_view path);

// True for a name a value may bear: well-formed UTF-8 of at most
// kMaxValueNameLength characters without control characters ("" names the
// default value).
bool IsValidValueName(std::string_view name);

// The data of a string value holding `text` (UTF-8): UTF-16LE with a
// terminating zero. Nothing when `text` is not well-formed UTF-8 or holds a
// zero character.
std::optional<std::vector<uint8_t>> EncodeRegistryString(std::string_view text);

// The text of a string value's data, as the registry hands it out: UTF-16LE
// up to the first zero character (an odd last byte is ignored; a lone
// surrogate becomes U+FFFD).
std::string DecodeRegistryString(const std::vector<uint8_t>& data);

// The text of string data when it is exactly what EncodeRegistryString gives
// for some text without control characters; nothing otherwise.
std::optional<std::string> PlainRegistryString(const std::vector<uint8_t>& data);

} // namespace tessaro::platform
