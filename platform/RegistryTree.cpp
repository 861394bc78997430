/*
 * Keeps a tree of keys and values whose names match without regard to ASCII case, and converts
 * between UTF-8 text and the UTF-16LE bytes of registry strings. A key owns its subkeys in a map
 * under their folded names. Its values stand in a vector in the order they were added, beside an
 * index from folded name to place, and SetValue and RemoveValue must keep those two in step. The
 * tree itself does not check names: IsValidValueName and SplitKeyNames are there for callers to
 * use first.
 */
#include "RegistryTree.h"

#include <utility>

namespace tessaro::platform {

// Copies the whole subtree, as the subkeys are owned through unique_ptr. The value index can be
// copied as it is because it holds places, not pointers.
RegistryKey::RegistryKey(const RegistryKey& other)
    : m_name(other.m_name), m_values(other.m_values), m_valueIndex(other.m_valueIndex)
{
    for (const auto& [folded, sub] : other.m_subkeys) {
        m_subkeys.emplace(folded, std::make_unique<RegistryKey>(*sub));
    }
}

RegistryKey& RegistryKey::operator=(const RegistryKey& other)
{
    if (this != &other) {
        // The copy is complete before anything here is replaced. `other` may be a key below this
        // one, which replacing the subkeys directly would destroy halfway through.
        RegistryKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const RegistryKey* RegistryKey::FindSubKey(std::string_view name) const
{
    const auto it = m_subkeys.find(FoldName(name));
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

RegistryKey* RegistryKey::FindSubKey(std::string_view name)
{
    const auto it = m_subkeys.find(FoldName(name));
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

RegistryKey& RegistryKey::SubKey(std::string_view name)
{
    // A new slot starts out null and is filled at once. A key keeps its first spelling: asking for
    // "SETTINGS" after "Settings" returns the key named "Settings".
    auto& slot = m_subkeys[FoldName(name)];
    if (!slot) {
        slot = std::make_unique<RegistryKey>(std::string(name));
    }
    return *slot;
}

// Destroys everything below the subkey as well, so pointers into that subtree end here.
bool RegistryKey::RemoveSubKey(std::string_view name)
{
    return m_subkeys.erase(FoldName(name)) > 0;
}

std::vector<const RegistryKey*> RegistryKey::SubKeys() const
{
    std::vector<const RegistryKey*> keys;
    keys.reserve(m_subkeys.size());
    for (const auto& entry : m_subkeys) {
        keys.push_back(entry.second.get());
    }
    return keys;
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const
{
    const auto it = m_valueIndex.find(FoldName(name));
    // Points into m_values, so it may dangle once a value is added or removed.
    return it == m_valueIndex.end() ? nullptr : &m_values[it->second];
}

void RegistryKey::SetValue(RegistryValue value)
{
    // The place offered is the one push_back fills next: with two values stored, a new name gets
    // place 2. For a known name emplace changes nothing and returns the old entry.
    const auto [it, added] = m_valueIndex.emplace(FoldName(value.name), m_values.size());
    if (added) {
        m_values.push_back(std::move(value));
        return;
    }
    RegistryValue& existing = m_values[it->second];
    // The value keeps its place and the spelling of its name; type and data change.
    existing.type = value.type;
    existing.data = std::move(value.data);
}

bool RegistryKey::RemoveValue(std::string_view name)
{
    const auto it = m_valueIndex.find(FoldName(name));
    if (it == m_valueIndex.end()) {
        return false;
    }
    const size_t place = it->second;
    m_valueIndex.erase(it);
    m_values.erase(m_values.begin() + std::ptrdiff_t(place));
    // Closes the gap in the index: with values at 0, 1 and 2, removing the one at 1 moves the last
    // from 2 to 1, in the vector and here.
    for (auto& entry : m_valueIndex) {
        if (entry.second > place) {
            --entry.second;
        }
    }
    return true;
}

// An empty path gives this key itself; a missing step gives null, and nothing is created.
const RegistryKey* RegistryKey::Find(const std::vector<std::string>& path) const
{
    const RegistryKey* key = this;
    for (const std::string& name : path) {
        key = key->FindSubKey(name);
        if (!key) {
            return nullptr;
        }
    }
    return key;
}

RegistryKey* RegistryKey::Find(const std::vector<std::string>& path)
{
    // Casting const away is sound because this overload runs on a key that is not const.
    return const_cast<RegistryKey*>(std::as_const(*this).Find(path));
}

// Stricter than lookup: the spelling of key names counts, and so does the order of the values.
bool RegistryKey::operator==(const RegistryKey& other) const
{
    if (m_name != other.m_name || m_values != other.m_values ||
        m_subkeys.size() != other.m_subkeys.size()) {
        return false;
    }
    auto a = m_subkeys.begin();
    auto b = other.m_subkeys.begin();
    // The sizes are equal by now, so `b` cannot run past its end. Walking in step relies on both
    // maps listing the same folded names in the same order.
    for (; a != m_subkeys.end(); ++a, ++b) {
        if (a->first != b->first || !(*a->second == *b->second)) {
            return false;
        }
    }
    return true;
}

// Bytes outside A to Z stay as they are, so UTF-8 sequences remain whole, and accented letters
// that differ in case stay different names.
std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return folded;
}

namespace {

// Decodes the UTF-8 character at `text[i]`, advancing `i`; false for a
// malformed one.
bool NextCodePoint(std::string_view text, size_t& i, char32_t& cp)
{
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b0 = byte(i);
    size_t length;
    if (b0 < 0x80) {
        cp = b0;
        length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        cp = b0 & 0x1F;
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        cp = b0 & 0x0F;
        length = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        cp = b0 & 0x07;
        length = 4;
    } else {
        return false;
    }
    if (text.size() - i < length) {
        return false;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return false;
        }
        // Each following byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return false;
    }
    // Moved on success alone; after a failure `i` still marks the malformed character.
    i += length;
    return true;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::vector<uint8_t>& out, char16_t unit)
{
    out.push_back(uint8_t(unit & 0xFF));
    out.push_back(uint8_t(unit >> 8));
}

// Decodes UTF-16LE up to the first zero unit. `exact` is cleared when the
// data is not the plain form of a text: a lone surrogate, an odd byte, or
// anything but a single zero unit at the very end.
std::string DecodeUtf16(const std::vector<uint8_t>& data, bool& exact)
{
    std::string text;
    // An odd last byte is left out of `units`, so it shows up in `exact` and not in the text.
    exact = data.size() % 2 == 0;
    const size_t units = data.size() / 2;
    const auto unit = [&](size_t k) { return char16_t(data[2 * k] | (data[2 * k + 1] << 8)); };
    size_t k = 0;
    for (; k < units; ++k) {
        const char16_t u = unit(k);
        if (u == 0) {
            break;
        }
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
            unit(k + 1) <= 0xDFFF) {
            // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of
            // `k` skips the second half.
            AppendUtf8(text, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // The replacement character cannot be turned back into the lone surrogate, so the text
            // no longer stands for these bytes.
            AppendUtf8(text, 0xFFFD);
            exact = false;
        } else {
            AppendUtf8(text, u);
        }
    }
    // For 41 00 00 00 the loop stops at k = 1 of 2 units, which is exact. Empty data is not exact,
    // unlike the two zero bytes of an empty string.
    if (k + 1 != units) { // no terminating zero, or more after it
        exact = false;
    }
    return text;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    char32_t cp;
    while (i < text.size()) {
        if (!NextCodePoint(text, i, cp)) {
            return false;
        }
    }
    return true;
}

bool HasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // count as control characters.
        if (uint8_t(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// Well-formed UTF-8 of at most `maxUnits` UTF-16 code units (a character
// beyond U+FFFF counts two), as the Windows registry counts a name's length.
bool IsUtf8WithinUnits(std::string_view text, size_t maxUnits)
{
    // A UTF-16 unit never needs more than 3 bytes of UTF-8, so this bound turns away no name that
    // would fit.
    if (text.size() > 4 * maxUnits) {
        return false; // far too long already; no need to decode it
    }
    size_t i = 0;
    size_t units = 0;
    char32_t cp;
    while (i < text.size()) {
        if (!NextCodePoint(text, i, cp)) {
            return false;
        }
        units += cp > 0xFFFF ? 2 : 1;
        if (units > maxUnits) {
            return false;
        }
    }
    return true;
}

bool IsValidKeyName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos &&
           !HasControlCharacter(name) && IsUtf8WithinUnits(name, kMaxKeyNameLength);
}

// Unlike a key name, a value name may be empty or hold a backslash.
bool IsValidValueName(std::string_view name)
{
    return !HasControlCharacter(name) && IsUtf8WithinUnits(name, kMaxValueNameLength);
}

std::optional<std::vector<std::string>> SplitKeyNames(std::string_view path)
{
    std::vector<std::string> names;
    if (path.empty()) {
        return names;
    }
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.size() - start : end - start);
        // A doubled or trailing backslash yields an empty name, which is refused here. The depth
        // is tested before adding, so the list never exceeds kMaxKeyDepth names.
        if (!IsValidKeyName(name) || names.size() == kMaxKeyDepth) {
            return std::nullopt;
        }
        names.emplace_back(name);
        if (end == std::string_view::npos) {
            return names;
        }
        start = end + 1;
    }
}

std::optional<std::vector<uint8_t>> EncodeRegistryString(std::string_view text)
{
    std::vector<uint8_t> data;
    // UTF-8 never has fewer bytes than UTF-16 has units, so this is enough, with two bytes for the
    // final zero.
    data.reserve(2 * text.size() + 2);
    size_t i = 0;
    char32_t cp;
    while (i < text.size()) {
        // A zero character is refused because decoding would stop at it and lose the rest.
        if (!NextCodePoint(text, i, cp) || cp == 0) {
            return std::nullopt;
        }
        if (cp >= 0x10000) {
            // For 0x1F600 the remainder is 0xF600: its upper bits give D83D, its lower ten DE00.
            AppendUtf16(data, char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            AppendUtf16(data, char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            AppendUtf16(data, char16_t(cp));
        }
    }
    AppendUtf16(data, 0);
    return data;
}

// Takes damaged data too: it stops at the first zero and replaces lone surrogates, so the result
// may not encode back to the same bytes.
std::string DecodeRegistryString(const std::vector<uint8_t>& data)
{
    bool exact;
    return DecodeUtf16(data, exact);
}

// A text returned here gives the same bytes again through EncodeRegistryString, which is what lets
// AppendValue write it between quotes.
std::optional<std::string> PlainRegistryString(const std::vector<uint8_t>& data)
{
    bool exact;
    std::string text = DecodeUtf16(data, exact);
    if (!exact || HasControlCharacter(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace tessaro::platform
