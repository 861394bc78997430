#include "DirectoryScan.h"

#include "FileStartReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace tessaro::container {
namespace {

constexpr size_t kPulseEntries = 256;

struct DirCloser
{
    void operator()(DIR* d) const { ::closedir(d); }
};

uint32_t AttributesOf(const std::string& name, const struct stat& st)
{
    uint32_t attrib = 0;
    if (!name.empty() && name[0] == '.') {
        attrib |= kAttrHidden;
    }
    if (S_ISDIR(st.st_mode)) {
        attrib |= kAttrDirectory;
    } else if (!S_ISREG(st.st_mode)) {
        attrib |= kAttrSystem;
    } else {
        attrib |= kAttrArchive;
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        attrib |= kAttrReadOnly;
    }
    return attrib;
}

// The names in `dir` but "." and "..", sorted: 0, or the errno of a failed
// read. `pulse`, when set, is called every few hundred names.
[[nodiscard]] int SortedNames(DIR* dir, std::vector<std::string>& names,
                              const std::function<void()>& pulse)
{
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
            if (pulse && names.size() % kPulseEntries == 0) {
                pulse();
                errno = 0; // readdir tells its end from an error by errno alone
            }
        }
    }
    if (errno != 0) {
        return errno;
    }
    std::sort(names.begin(), names.end());
    if (pulse && names.size() >= kPulseEntries) {
        pulse(); // the sort of many names takes a while too
    }
    return 0;
}

// The status of one entry of a directory.
struct EntryStatus
{
    struct stat st;
    int error = 0;
    bool linkedDirectory = false;
};

// The status of entries `from` to `to` (not included), each looked up by its
// name in the open directory `fd` (no walk of the whole path for each
// entry). A link is followed to a file, never to a directory.
void StatusOfEntries(int fd, const std::vector<std::string>& names, size_t from, size_t to,
                     std::vector<EntryStatus>& entries)
{
    for (size_t i = from; i < to; ++i) {
        EntryStatus& e = entries[i];
        if (::fstatat(fd, names[i].c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
            e.error = errno;
            continue;
        }
        if (S_ISLNK(e.st.st_mode)) {
            if (::fstatat(fd, names[i].c_str(), &e.st, 0) != 0) {
                e.error = errno;
                continue;
            }
            e.linkedDirectory = S_ISDIR(e.st.st_mode);
        }
    }
}

// Whether an entry with `attrib` is collected as a file under `mask`.
bool CollectedAsFile(uint32_t attrib, uint32_t mask)
{
    const uint32_t special = attrib & (kAttrHidden | kAttrSystem | kAttrDirectory);
    return (special == 0 || (special & mask) != 0) && (attrib & kAttrDirectory) == 0;
}

// The first `size` bytes of the regular files among entries `from` to `to`
// (not included) that a walk with `mask` collects, by the index of their
// names; those shorter than that are not opened, nor is a FIFO or device.
void ReadStarts(FileStartReader& reader, int fd, const std::vector<std::string>& names, size_t from,
                size_t to, const std::vector<EntryStatus>& entries, uint32_t mask, size_t size,
                std::vector<FileStart>& starts)
{
    std::vector<const char*> toRead;
    std::vector<size_t> at;
    for (size_t i = from; i < to; ++i) {
        const EntryStatus& e = entries[i];
        if (e.error != 0 || e.linkedDirectory || !S_ISREG(e.st.st_mode) ||
            e.st.st_size < off_t(size) || !CollectedAsFile(AttributesOf(names[i], e.st), mask)) {
            continue;
        }
        toRead.push_back(names[i].c_str());
        at.push_back(i);
    }
    if (toRead.empty()) {
        return;
    }
    std::vector<FileStart> read;
    reader.Read(fd, toRead, size, read);
    for (size_t k = 0; k < at.size(); ++k) {
        starts[at[k]] = read[k];
    }
}

} // namespace

size_t DirToFileEntry::Search(const std::string& directory, uint32_t mask)
{
    m_mask = mask;
    std::unique_ptr<FileStartReader> reader;
    if (m_startSize > 0) {
        reader = std::make_unique<FileStartReader>();
    }
    m_reader = reader.get();
    m_result = SearchDir(directory);
    m_reader = nullptr;
    return m_entries.size();
}

std::string DirToFileEntry::PathOf(const FoundFile& file) const
{
    const std::string& dir = m_directories[file.dir];
    return dir.ends_with('/') ? dir + file.name : dir + "/" + file.name;
}

int DirToFileEntry::SearchDir(const std::string& directory)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) {
        const int error = errno;
        const bool missing = error == ENOENT || error == ENOTDIR;
        m_passedOver.push_back(
            {directory, missing ? PassOverReason::NotFound : PassOverReason::Unreadable, error});
        return missing ? 2 : -1;
    }
    std::vector<std::string> names;
    if (const int error = SortedNames(dir.get(), names, m_pulse); error != 0) {
        m_passedOver.push_back({directory, PassOverReason::Unreadable, error});
        return -1;
    }
    // The directory is closed before the walk goes down into its
    // subdirectories, so a deep tree holds one descriptor.
    // A few hundred entries at a time, with a pulse between them: a
    // directory of many thousand files lets the window paint meanwhile.
    std::vector<EntryStatus> entries(names.size());
    std::vector<FileStart> starts(m_reader ? names.size() : 0);
    for (size_t from = 0; from < names.size(); from += kPulseEntries) {
        if (from > 0 && m_pulse) {
            m_pulse();
        }
        const size_t to = std::min(from + kPulseEntries, names.size());
        StatusOfEntries(::dirfd(dir.get()), names, from, to, entries);
        if (m_reader) {
            ReadStarts(*m_reader, ::dirfd(dir.get()), names, from, to, entries, m_mask, m_startSize,
                       starts);
        }
    }
    dir.reset();
    // This directory's index in m_directories, once it holds a file.
    std::optional<uint32_t> dirIndex;

    const std::string prefix = directory.ends_with('/') ? directory : directory + "/";
    for (size_t i = 0; i < names.size(); ++i) {
        std::string& name = names[i];
        const struct stat& st = entries[i].st;
        if (m_pulse && ++m_visited % kPulseEntries == 0) {
            m_pulse();
        }
        if (const int error = entries[i].error; error != 0) {
            m_passedOver.push_back(
                {prefix + name,
                 error == ENOENT ? PassOverReason::NotFound : PassOverReason::Unreadable, error});
            continue;
        }
        if (entries[i].linkedDirectory) {
            if (m_mask & kAttrDirectory) {
                m_passedOver.push_back({prefix + name, PassOverReason::LinkedDirectory, 0});
            }
            continue;
        }
        const uint32_t attrib = AttributesOf(name, st);
        const uint32_t special = attrib & (kAttrHidden | kAttrSystem | kAttrDirectory);
        if (special != 0 && (special & m_mask) == 0) {
            continue;
        }
        if (attrib & kAttrDirectory) {
            // A hidden directory passes the mask by its hidden bit alone; it
            // is walked into only when the scan takes subdirectories.
            if ((m_mask & kAttrDirectory) == 0) {
                continue;
            }
            // A subdirectory that cannot be listed has been noted; the walk
            // goes on with the entries after it.
            if (SearchDir(prefix + name) == 1) {
                return 1;
            }
            continue;
        }
        FoundFile found;
        found.size = int64_t(st.st_size);
        found.attrib = attrib;
        found.time = int64_t(st.st_mtime);
        if (!starts.empty()) {
            found.start = starts[i];
        }
        try {
            if (!dirIndex) {
                m_directories.push_back(directory);
                dirIndex = uint32_t(m_directories.size() - 1);
            }
            found.dir = *dirIndex;
            found.name = std::move(name);
            m_entries.push_back(std::move(found));
        } catch (const std::bad_alloc&) {
            return 1;
        }
    }
    return 0;
}

std::string PassOverText(const PassedOverPath& passed)
{
    std::string text;
    switch (passed.reason) {
    case PassOverReason::NotFound:
        return "見つかりません";
    case PassOverReason::Unreadable:
        text = "読み取れません";
        break;
    case PassOverReason::NotRegular:
        return "通常のファイルではありません";
    case PassOverReason::LinkedDirectory:
        return "ディレクトリへのシンボリックリンクはたどりません";
    }
    if (passed.error != 0) {
        text += std::string(" (") + std::strerror(passed.error) + ")";
    }
    return text;
}

} // namespace tessaro::container
