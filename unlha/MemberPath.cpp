#include "MemberPath.h"

#include "base/ByteOrder.h"
#include "platform/Cp932.h"
#include "platform/NameText.h"

#include <cctype>

namespace tessaro::unlha {
namespace {

constexpr size_t kMaxNameBytes = 255;

// A size field of 2 or 4 bytes.
uint32_t ReadLe(const uint8_t* p, int bytes)
{
    return bytes == 2 ? base::ReadLe16(p) : base::ReadLe32(p);
}

bool IsTrailByte(uint8_t b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Walks the chain of extended headers that starts with a size field at
// `offset`, keeping the file name (0x01) and directory name (0x02).
bool ReadExtendedNames(const uint8_t* raw, size_t size, size_t offset, int sizeField,
                       std::string& name, bool& haveName, std::string& directory)
{
    while (offset + sizeField <= size) {
        const size_t length = ReadLe(raw + offset, sizeField);
        if (length == 0) {
            return true;
        }
        if (length < static_cast<size_t>(sizeField) + 1 || length > size - offset) {
            return false;
        }
        const uint8_t type = raw[offset + sizeField];
        const auto* data = reinterpret_cast<const char*>(raw + offset + sizeField + 1);
        const size_t dataLength = length - sizeField - 1;
        if (type == 0x01) {
            name.assign(data, dataLength);
            haveName = true;
        } else if (type == 0x02) {
            directory.assign(data, dataLength);
        }
        offset += length;
    }
    // The chain must end with a zero size inside the header.
    return false;
}

// Splits CP932 bytes at separators; `dirSeparator` adds 0xFF. Returns true
// when the text starts with a separator (an absolute path).
bool SplitParts(const std::string& text, bool dirSeparator, std::vector<std::string>& parts)
{
    bool absolute = false;
    std::string part;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (platform::IsCp932LeadByte(b) && i + 1 < text.size() &&
            IsTrailByte(static_cast<uint8_t>(text[i + 1]))) {
            part += text[i];
            part += text[++i];
            continue;
        }
        if (b == '/' || b == '\\' || (dirSeparator && b == 0xFF)) {
            absolute = absolute || i == 0;
            parts.push_back(std::move(part));
            part.clear();
            continue;
        }
        part += text[i];
    }
    parts.push_back(std::move(part));
    return absolute;
}

} // namespace

bool ParseMemberPath(const uint8_t* raw, size_t size, std::vector<std::string>& components,
                     std::string& reason)
{
    components.clear();
    if (size < 22) {
        reason = "header too short";
        return false;
    }
    const int level = raw[20];
    std::string name;
    std::string directory;
    bool haveName = false;
    bool chainOk = true;
    if (level == 0 || level == 1) {
        const size_t nameLength = raw[21];
        if (22 + nameLength > size) {
            reason = "header too short for its name";
            return false;
        }
        name.assign(reinterpret_cast<const char*>(raw + 22), nameLength);
        haveName = true;
        if (level == 1) {
            // The base header (its first byte counts all but the first two)
            // ends with the size of the first extended header.
            const size_t baseEnd = static_cast<size_t>(raw[0]) + 2;
            chainOk = baseEnd >= 2 &&
                      ReadExtendedNames(raw, size, baseEnd - 2, 2, name, haveName, directory);
        }
    } else if (level == 2) {
        chainOk = ReadExtendedNames(raw, size, 24, 2, name, haveName, directory);
    } else if (level == 3) {
        chainOk = ReadExtendedNames(raw, size, 28, 4, name, haveName, directory);
    } else {
        reason = "unknown header level";
        return false;
    }
    if (!chainOk) {
        reason = "damaged extended header";
        return false;
    }
    if (name.find('\0') != std::string::npos || directory.find('\0') != std::string::npos) {
        reason = "NUL byte in the name";
        return false;
    }

    // A name that starts with a separator is absolute unless a directory
    // comes before it ("dir" and "\name" make dir/name).
    std::vector<std::string> parts;
    const bool directoryAbsolute = !directory.empty() && SplitParts(directory, true, parts);
    const bool nameAbsolute = !name.empty() && SplitParts(name, false, parts);
    if (directoryAbsolute || (directory.empty() && nameAbsolute)) {
        reason = "absolute path";
        return false;
    }
    if (!parts.empty() && parts.front().size() >= 2 && parts.front()[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(parts.front()[0]))) {
        reason = "path with a drive";
        return false;
    }
    for (const std::string& part : parts) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            reason = "path with \"..\"";
            return false;
        }
        std::string utf8 = platform::Cp932ToUtf8(part);
        platform::ReplaceControlCharacters(utf8);
        if (utf8.size() > kMaxNameBytes) {
            reason = "name part too long";
            return false;
        }
        components.push_back(std::move(utf8));
    }
    return true;
}

} // namespace tessaro::unlha
