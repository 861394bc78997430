#include "ScratchDirectory.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::container {
namespace {

constexpr std::string_view kPrefix = "tessaro-";
constexpr size_t kRandomLetters = 6; // what mkdtemp puts in place of "XXXXXX"
constexpr const char* kLockName = "tessaro.lock";
// Deeper than anything a run makes; a tree deeper than this is not ours.
constexpr int kMaxDepth = 8;

bool IsAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "tessaro-" and six letters or digits, as mkdtemp makes it.
bool IsPrivateName(std::string_view name)
{
    if (name.size() != kPrefix.size() + kRandomLetters || !name.starts_with(kPrefix)) {
        return false;
    }
    for (char c : name.substr(kPrefix.size())) {
        if (!IsAlphanumeric(c)) {
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes everything inside the directory `dirFd`, never following a
// symbolic link. False when something could not be removed.
bool EmptyDirectory(int dirFd, int depth)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            base::UniqueFd sub(
                ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (depth >= kMaxDepth || sub.get() < 0 || !EmptyDirectory(sub.get(), depth + 1) ||
                ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR) != 0) {
                ok = false;
            }
        } else if (::unlinkat(dirFd, entry->d_name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

// Removes the directory `name` under `baseFd` if it is a dead run's.
bool RemoveIfDead(int baseFd, const char* name)
{
    base::UniqueFd dir(
        ::openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat dirStat;
    if (dir.get() < 0 || ::fstat(dir.get(), &dirStat) != 0 || dirStat.st_uid != ::geteuid() ||
        (dirStat.st_mode & 07777) != 0700) {
        return false;
    }
    base::UniqueFd lock(
        ::openat(dir.get(), kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat lockStat;
    if (lock.get() < 0 || ::fstat(lock.get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode) ||
        lockStat.st_uid != ::geteuid()) {
        return false;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return false; // a live run holds it
    }
    // Still the directory that was examined, under its name.
    struct stat named;
    if (::fstatat(baseFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, dirStat)) {
        return false;
    }
    return EmptyDirectory(dir.get(), 0) && ::unlinkat(baseFd, name, AT_REMOVEDIR) == 0;
}

} // namespace

PrivateScratch::~PrivateScratch()
{
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

int PrivateScratch::Create(const std::filesystem::path& base)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = (base / (std::string(kPrefix) + "XXXXXX")).native();
        if (!::mkdtemp(pattern.data())) {
            return errno;
        }
        const std::filesystem::path path = pattern;
        base::UniqueFd lock(::open((path / kLockName).c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (lock.get() < 0) {
            const int error = errno;
            ::rmdir(path.c_str());
            return error;
        }
        // A run starting at the same moment may take the new directory for a
        // dead one before the lock is held, and remove it: then the lock
        // cannot be had, or the directory is no longer there, and another is
        // made.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                continue;
            }
            const int error = errno; // no locks on this file system
            ::unlink((path / kLockName).c_str());
            ::rmdir(path.c_str());
            return error;
        }
        struct stat viaFd, viaPath;
        if (::fstat(lock.get(), &viaFd) == 0 && ::stat((path / kLockName).c_str(), &viaPath) == 0 &&
            SameFile(viaFd, viaPath)) {
            m_path = path;
            m_lock = std::move(lock);
            return 0;
        }
    }
    return EAGAIN;
}

int RemoveDeadScratchDirectories(const std::filesystem::path& base)
{
    base::UniqueFd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.get() < 0) {
        return 0;
    }
    const int listFd = ::dup(baseFd.get());
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsPrivateName(entry->d_name) && RemoveIfDead(baseFd.get(), entry->d_name)) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

} // namespace tessaro::container
