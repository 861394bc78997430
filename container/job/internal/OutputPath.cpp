/*
 * Turns source paths and names stored in container headers into output paths. A name comes either
 * from HeaderlessOutputPath, which merges the source path into the output directory, or from
 * OutputNameFromHeader, which cleans the stored name and falls back to the container's own.
 * ResolveNameCollision takes a complete path and changes it until the name is free, the question
 * is declined or a limit is passed. Merging and renaming both rest on SplitPath and JoinPath.
 * Lengths are counted in bytes, not characters.
 */
#include "OutputPath.h"

#include "container/format/QavFormat.h"
#include "container/format/QavHeader.h"
#include "platform/Cp932.h"
#include "platform/NameText.h"
#include "platform/TildeName.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace tessaro::container {
namespace {

bool IsUtf8Continuation(char c)
{
    return (uint8_t(c) & 0xC0) == 0x80;
}

// The longest prefix of `text` of at most `limit` bytes that does not cut a
// UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, size_t limit)
{
    if (text.size() <= limit) {
        return text;
    }
    size_t n = limit;
    // text[n] is the first byte left out. If it continues a character, the cut falls inside that
    // character, so step back to its lead byte and leave that out too: "a" plus a two-byte
    // character with limit 2 goes from n = 2 to 1 and keeps "a".
    while (n > 0 && IsUtf8Continuation(text[n])) {
        --n;
    }
    return text.substr(0, n);
}

} // namespace

PathParts SplitPath(std::string_view path)
{
    PathParts parts;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    parts.directory.assign(path.substr(0, nameStart));
    const std::string_view rest = path.substr(nameStart);
    // The last dot splits, even at the front: "a.tar.gz" gives "a.tar" and ".gz", while ".cfg"
    // gives an empty name and the extension ".cfg".
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) {
        parts.name.assign(rest);
    } else {
        parts.name.assign(rest.substr(0, dot));
        parts.extension.assign(rest.substr(dot));
    }
    return parts;
}

std::string JoinPath(const PathParts& parts)
{
    std::string path = parts.drive;
    path += parts.directory;
    // An empty directory stays empty: a "/" alone would mean the root.
    if (!parts.directory.empty() && parts.directory.back() != '/') {
        path += '/';
    }
    path += parts.name;
    if (!parts.extension.empty()) {
        // Both "txt" and ".txt" are accepted. A lone ".", as SplitPath returns for "name.", is
        // kept, so splitting and joining give the same path back.
        if (parts.extension.front() != '.') {
            path += '.';
        }
        path += parts.extension;
    }
    return path;
}

void MergeOutputPath(const std::filesystem::path& source, std::filesystem::path& target,
                     std::string_view extension)
{
    const PathParts from = SplitPath(source.native());
    PathParts to = SplitPath(target.native());
    if (to.drive.empty()) {
        to.drive = from.drive;
    }
    // A target without directory lands beside the source: "b" with "/x/data.txt" and ".QAV"
    // becomes "/x/b.QAV".
    if (to.directory.empty()) {
        to.directory = from.directory;
    }
    if (to.name.empty()) {
        to.name = from.name;
    }
    if (to.extension.empty()) {
        to.extension.assign(extension);
    }
    target = JoinPath(to);
}

bool FitsFileSystemLimits(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    const size_t slash = text.rfind('/');
    const size_t nameBytes = slash == std::string::npos ? text.size() : text.size() - slash - 1;
    return nameBytes <= kMaxNameBytes && text.size() <= kMaxPathBytes;
}

std::string FitNameToLimit(std::string_view name)
{
    if (name.size() <= kMaxNameBytes) {
        return std::string(name);
    }
    const size_t dot = name.rfind('.');
    std::string_view extension;
    // Up to 32 bytes, dot included, count as an extension. A longer tail is treated as part of the
    // base and may be cut, so it cannot use up the room for the name.
    if (dot != std::string_view::npos && name.size() - dot <= 32) {
        extension = name.substr(dot);
    }
    const std::string_view base = name.substr(0, name.size() - extension.size());
    std::string fitted(Utf8Prefix(base, kMaxNameBytes - extension.size()));
    fitted += extension;
    return fitted;
}

bool IsUsableName(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

std::string StoredNameToOutputName(std::string_view cp932)
{
    // A C string ends at its first NUL.
    cp932 = cp932.substr(0, cp932.find('\0'));
    // A drive at the front.
    if (cp932.size() >= 2 && cp932[1] == ':' &&
        ((cp932[0] >= 'A' && cp932[0] <= 'Z') || (cp932[0] >= 'a' && cp932[0] <= 'z'))) {
        // Without this "C:name.txt", which has no separator, would keep its "C:".
        cp932.remove_prefix(2);
    }
    // What follows the last separator; the second byte of a double-byte
    // character is never one.
    size_t start = 0;
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto c = uint8_t(cp932[i]);
        if (platform::IsCp932LeadByte(c)) {
            // Skip the trail byte, which may have the value of a backslash: 0x95 0x5C is one
            // character, and a split there would lose the front of the name.
            ++i;
        } else if (c == '\\' || c == '/') {
            start = i + 1;
        }
    }
    std::string name = platform::Cp932ToUtf8(cp932.substr(std::min(start, cp932.size())));
    platform::ReplaceControlCharacters(name);
    // Decoding never yields a "/", but stay safe should a converter do so.
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string OutputNameFromHeader(std::string_view storedCp932,
                                 const std::filesystem::path& container)
{
    // Only the last component of the stored name counts, and never one
    // that would name the output directory or its parent.
    std::string name = StoredNameToOutputName(storedCp932);
    // A container "data.QAV" lends "data"; one called ".QAV" has an empty base name and ends at
    // "_".
    if (!IsUsableName(name)) {
        name = SplitPath(container.filename().native()).name;
    }
    if (!IsUsableName(name)) {
        name.assign(1, '_');
    }
    return FitNameToLimit(name);
}

std::string NameAfterHeaderTrip(std::string_view name, const std::filesystem::path& container)
{
    const std::string stored = platform::Utf8ToCp932(name);
    return OutputNameFromHeader(Cp932Prefix(stored, qav::kMaxNameLength), container);
}

int ResolveNameCollision(std::filesystem::path& path, bool autoRename,
                         const OutputNameQuestion& ask)
{
    return ResolveNameCollision(path, autoRename, ask, PathExists);
}

int ResolveNameCollision(std::filesystem::path& path, bool autoRename,
                         const OutputNameQuestion& ask, const NameTaken& taken)
{
    int counter = 0;
    // A generated name or an answer is tested again here, so kNameFree is returned only for a path
    // that `taken` has just refused to claim.
    while (taken(path)) {
        PathParts parts = SplitPath(path.native());
        if (autoRename) {
            const PathParts file =
                SplitPath(platform::NextTildeName(parts.name + parts.extension, counter));
            parts.name = file.name;
            parts.extension = file.extension;
            const std::filesystem::path renamed = JoinPath(parts);
            // Checked before `path` is assigned: on kNameTooLong the caller still has the last
            // name tried, which is taken.
            if (!FitsFileSystemLimits(renamed)) {
                return kNameTooLong;
            }
            path = renamed;
        } else {
            PathParts offered = parts;
            offered.drive.clear();
            offered.directory.clear();
            const std::optional<std::string> answer = ask ? ask(JoinPath(offered)) : std::nullopt;
            if (!answer) {
                return kNameSkipped;
            }
            const std::filesystem::path renamed = parts.drive + parts.directory + *answer;
            if (!FitsFileSystemLimits(renamed)) {
                return kNameTooLong;
            }
            path = renamed;
        }
    }
    return kNameFree;
}

std::filesystem::path FitLastComponent(const std::filesystem::path& path)
{
    const std::string name = path.filename().native();
    const std::string fitted = FitNameToLimit(name);
    return fitted == name ? path : path.parent_path() / fitted;
}

std::filesystem::path DirectoryTarget(const std::filesystem::path& directory)
{
    std::string text = directory.native();
    // Without the slash SplitPath would read the "out" of "/out" as a file name, and the merged
    // path would lie beside the directory instead of in it. An empty path must stay empty so that
    // the merge takes the source's directory.
    if (!text.empty() && text.back() != '/') {
        text += '/';
    }
    return text;
}

std::filesystem::path HeaderlessOutputPath(const std::filesystem::path& source,
                                           const std::filesystem::path& directory)
{
    std::filesystem::path output = DirectoryTarget(directory);
    MergeOutputPath(source, output, qav::kBareExtension);
    std::string name = output.filename().native();
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    // A name made of dots alone is empty by now and becomes "_".
    return output.parent_path() / (IsUsableName(name) ? name : "_");
}

} // namespace tessaro::container
