#include "PendingOutput.h"

#include "platform/FileIo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::container {
namespace {

constexpr std::string_view kTempInfix = ".tessaro-";
constexpr size_t kRandomLetters = 6;

std::string RandomLetters()
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLetters];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        std::random_device device;
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(device());
        }
    }
    std::string letters;
    for (unsigned char b : bytes) {
        letters += kAlphabet[b % (sizeof kAlphabet - 1)];
    }
    return letters;
}

// A hidden name beside `finalPath` that starts with as much of the final name
// as fits, so that a left-over file (after a crash) shows where it belongs.
std::filesystem::path TempPathFor(const std::filesystem::path& finalPath)
{
    const std::string name = finalPath.filename().native();
    const size_t room = platform::kMaxNameBytes - 1 - kTempInfix.size() - kRandomLetters;
    size_t n = std::min(name.size(), room);
    while (n > 0 && n < name.size() && (uint8_t(name[n]) & 0xC0) == 0x80) {
        --n;
    }
    const std::string tempName =
        "." + name.substr(0, n) + std::string(kTempInfix) + RandomLetters();
    return finalPath.parent_path() / tempName;
}

[[nodiscard]] int SyncDirectoryAt(const std::filesystem::path& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && rc == 0) {
        rc = errno;
    }
    return rc;
}

// Gives the unnamed file `fd` the name `to`: through the descriptor itself
// where the kernel lets the file's opener do that (Linux 6.10 on), else
// through its entry under /proc (`procPath`), which costs a walk through
// procfs for every file.
[[nodiscard]] int LinkUnnamed(int fd, const std::filesystem::path& procPath,
                              const std::filesystem::path& to)
{
    static std::atomic<bool> descriptorRefused{false};
    if (!descriptorRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        // An older kernel says ENOENT to an opener without the right to link
        // any descriptor; anything else is the link's own failure.
        if (errno != ENOENT) {
            return errno;
        }
    }
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno;
    }
    descriptorRefused.store(true, std::memory_order_relaxed);
    return 0;
}

} // namespace

std::filesystem::path DescriptorPath(int fd)
{
    // Once one descriptor's entry has been seen to open its own file, procfs
    // is known to be there for this process: the next ones are not looked up
    // again (two system calls less for every file of a run).
    static std::atomic<bool> procWorks{false};
    if (fd < 0) {
        return {};
    }
    std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    if (procWorks.load(std::memory_order_relaxed)) {
        return path;
    }
    struct stat viaPath, viaFd;
    if (::stat(path.c_str(), &viaPath) != 0 || ::fstat(fd, &viaFd) != 0 ||
        viaPath.st_dev != viaFd.st_dev || viaPath.st_ino != viaFd.st_ino) {
        return {};
    }
    procWorks.store(true, std::memory_order_relaxed);
    return path;
}

PendingOutput::PendingOutput(std::filesystem::path finalPath) : m_finalPath(std::move(finalPath)) {}

PendingOutput::~PendingOutput()
{
    Discard();
}

int PendingOutput::Create(mode_t mode, bool allowUnnamed)
{
    if (m_created) {
        return EEXIST;
    }
    const mode_t wanted = mode & 0666;
    // While it is written, the owner must be able to open it again by its
    // path (for the header, the stream and the read-back).
    const mode_t writeMode = wanted | S_IRUSR | S_IWUSR;
    std::filesystem::path directory = m_finalPath.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    int rc = allowUnnamed ? CreateUnnamed(directory, writeMode) : EOPNOTSUPP;
    if (rc != 0) {
        // The file system refuses unnamed files (or procfs is missing to open
        // one again): a hidden name instead.
        rc = CreateNamed(writeMode);
    }
    if (rc != 0) {
        return rc;
    }
    m_created = true;
    struct stat st;
    if (::fstat(m_fd.get(), &st) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    // The umask (or a default ACL) has taken its bits from the mode asked
    // for; the committed file keeps those of `wanted` that are left.
    m_openMode = st.st_mode & 07777;
    m_mode = m_openMode & wanted;
    m_device = st.st_dev;
    return 0;
}

int PendingOutput::CreateUnnamed(const std::filesystem::path& directory, mode_t writeMode)
{
    base::UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, writeMode));
    if (fd.get() < 0) {
        return errno;
    }
    std::filesystem::path path = DescriptorPath(fd.get());
    if (path.empty()) {
        return ENOENT;
    }
    m_fd = std::move(fd);
    m_tempPath = std::move(path);
    m_unnamed = true;
    return 0;
}

int PendingOutput::CreateNamed(mode_t writeMode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = TempPathFor(m_finalPath);
        base::UniqueFd fd(
            ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, writeMode));
        if (fd.get() >= 0) {
            m_fd = std::move(fd);
            m_tempPath = candidate;
            m_unnamed = false;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int PendingOutput::Sync(bool dropCache)
{
    if (!m_created || m_committed) {
        return EBADF;
    }
    // The stream wrote through descriptors of its own; syncing any descriptor
    // of the file writes all of its data.
    if (::fsync(m_fd.get()) != 0) {
        return errno;
    }
    if (dropCache) {
        ::posix_fadvise(m_fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    return 0;
}

int PendingOutput::Commit()
{
    if (!m_created || m_committed) {
        return EBADF;
    }
    if (m_mode != m_openMode && ::fchmod(m_fd.get(), m_mode) != 0) {
        return errno;
    }
    if (m_unnamed) {
        // A link never replaces an existing name.
        if (const int rc = LinkUnnamed(m_fd.get(), m_tempPath, m_finalPath); rc != 0) {
            return rc;
        }
    } else if (const int rc = RenameNoReplace(m_tempPath, m_finalPath); rc != 0) {
        return rc;
    }
    m_committed = true;
    m_fd.Reset();
    return 0;
}

int PendingOutput::SyncDirectory() const
{
    std::filesystem::path directory = m_finalPath.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    return SyncDirectoryAt(directory);
}

void PendingOutput::Discard()
{
    if (m_created && !m_committed && !m_unnamed) {
        ::unlink(m_tempPath.c_str());
    }
    m_fd.Reset();
    m_created = false;
}

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // The file system cannot rename without replacing: a hard link fails
    // when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
        return errno;
    }
    // Neither (exFAT and the like): the name is taken first by an empty file
    // of our own (O_EXCL fails when it exists), and the rename replaces only
    // that. Another program that creates the name meanwhile finds it taken,
    // so nobody's file is replaced.
    base::UniqueFd held(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (held.get() < 0) {
        return errno;
    }
    struct stat placeholder;
    const bool known = ::fstat(held.get(), &placeholder) == 0;
    held.Reset();
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return 0;
    }
    const int error = errno;
    // The empty file goes again, unless someone replaced it meanwhile.
    struct stat now;
    if (known && ::lstat(to.c_str(), &now) == 0 && now.st_dev == placeholder.st_dev &&
        now.st_ino == placeholder.st_ino) {
        ::unlink(to.c_str());
    }
    return error;
}

} // namespace tessaro::container
