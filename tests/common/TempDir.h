#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A directory of its own for one test, removed with everything in it.
namespace tessaro::test {

// Removes `name` in the directory `parent` with everything under it. It walks
// by descriptors, so a tree deeper than the path limit goes too, and gives
// each directory back its owner's permissions first, so a test may leave
// directories it made unreadable or read-only.
inline void RemoveTreeAt(int parent, const char* name)
{
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    ::fchmodat(parent, name, 0700, 0);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string n = entry->d_name;
                if (n != "." && n != "..") {
                    names.push_back(n);
                }
            }
            for (const std::string& n : names) {
                RemoveTreeAt(::dirfd(dir), n.c_str());
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Makes the directory `top` in `base` with a chain of subdirectories under it
// whose deepest path is longer than the system's path limit, and a file
// "bottom.txt" at its end. Returns false when it could not.
inline bool MakeDeepDirectory(const std::filesystem::path& base, const std::string& top)
{
    const std::string level(200, 'd');
    if (::mkdir((base / top).c_str(), 0755) != 0) {
        return false;
    }
    int fd = ::open((base / top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t length = (base / top).native().size();
    bool ok = fd >= 0;
    while (ok && length <= size_t(PATH_MAX) + level.size()) {
        ok = ::mkdirat(fd, level.c_str(), 0755) == 0;
        const int next = ok ? ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        ok = ok && fd >= 0;
        length += 1 + level.size();
    }
    if (ok) {
        const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok = file >= 0 && ::write(file, "x", 1) == 1;
        if (file >= 0) {
            ::close(file);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// Sets the umask for the lifetime of the object.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-test-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempDir() { RemoveTreeAt(AT_FDCWD, m_path.c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const auto p = m_path / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }

private:
    std::filesystem::path m_path;
};

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `n` pseudo-random bytes: the same bytes for the same `variant`.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t variant)
{
    std::mt19937 rng(variant);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = uint8_t(rng());
    }
    return v;
}

// `n` bytes of text made of a few words, Japanese among them, that compresses
// well: the same text for the same `variant`.
inline std::vector<uint8_t> CompressibleText(size_t n, uint32_t variant)
{
    std::vector<uint8_t> v;
    std::mt19937 rng(variant);
    const char* words[] = {"暗号 ", "report ", "data ", "FEAL ", "\n"};
    while (v.size() < n) {
        const std::string w = words[rng() % 5];
        v.insert(v.end(), w.begin(), w.end());
    }
    v.resize(n);
    return v;
}

} // namespace tessaro::test
