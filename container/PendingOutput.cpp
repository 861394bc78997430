/*
 * Gives an output file a random temporary name in the target directory, forces it to disk and
 * renames it into place. The calls belong in the order Create, writing through TempPath, Sync,
 * Commit, SyncDirectory. Two flags record whether the temporary file exists and whether it was
 * committed, and Discard, which the destructor also calls, goes by them. System call failures come
 * back as errno values.
 */
#include "PendingOutput.h"

#include "OutputPath.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/random.h>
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
        // The subtracted 1 leaves out the closing NUL, so 62 characters remain: byte 200 gives
        // index 14, the letter O.
        letters += kAlphabet[b % (sizeof kAlphabet - 1)];
    }
    return letters;
}

// A hidden name beside `finalPath` that starts with as much of the final name
// as fits, so that a left-over file (after a crash) shows where it belongs.
std::filesystem::path TempPathFor(const std::filesystem::path& finalPath)
{
    const std::string name = finalPath.filename().native();
    // Sets aside 16 bytes: the leading dot, 9 for the infix and 6 random letters.
    const size_t room = kMaxNameBytes - 1 - kTempInfix.size() - kRandomLetters;
    size_t n = std::min(name.size(), room);
    // Moves the cut back while the first dropped byte is a UTF-8 continuation byte, so that no
    // character is split. A name that fits whole skips the loop.
    while (n > 0 && n < name.size() && (uint8_t(name[n]) & 0xC0) == 0x80) {
        --n;
    }
    const std::string tempName =
        "." + name.substr(0, n) + std::string(kTempInfix) + RandomLetters();
    return finalPath.parent_path() / tempName;
}

int SyncPath(const std::filesystem::path& path, int flags, bool dropCache)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    // Dropping comes after a successful fsync because the kernel does not discard dirty pages on
    // this advice.
    if (rc == 0 && dropCache) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    if (::close(fd) != 0 && rc == 0) {
        rc = errno;
    }
    return rc;
}

} // namespace

PendingOutput::PendingOutput(std::filesystem::path finalPath) : m_finalPath(std::move(finalPath)) {}

PendingOutput::~PendingOutput()
{
    Discard();
}

int PendingOutput::Create()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = TempPathFor(m_finalPath);
        // O_EXCL makes the open fail if the name exists, even as a dangling link; the loop then
        // draws new letters.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_tempPath = candidate;
            // Set before the close, so that Discard still removes the file if closing fails.
            m_created = true;
            return ::close(fd) == 0 ? 0 : errno;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int PendingOutput::Sync(bool dropCache)
{
    return SyncPath(m_tempPath, O_RDONLY | O_NOFOLLOW, dropCache);
}

int PendingOutput::Commit()
{
    const int rc = RenameNoReplace(m_tempPath, m_finalPath);
    if (rc == 0) {
        // After a failed rename the flag stays false, and the temporary file is still Discard's to
        // remove.
        m_committed = true;
    }
    return rc;
}

int PendingOutput::SyncDirectory() const
{
    std::filesystem::path directory = m_finalPath.parent_path();
    // A bare file name has an empty parent path, which open would reject.
    if (directory.empty()) {
        directory = ".";
    }
    return SyncPath(directory, O_RDONLY | O_DIRECTORY, false);
}

void PendingOutput::Discard()
{
    if (m_created && !m_committed) {
        ::unlink(m_tempPath.c_str());
        // Makes a second call, such as the destructor's, do nothing.
        m_created = false;
    }
}

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These codes mean that the flag or the call is unsupported; others, such as EEXIST, are
    // final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // The file system cannot rename without replacing: a hard link fails
    // when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    // Link reports EPERM where the file system has no hard links, so that case falls through to
    // the last way.
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
        return errno;
    }
    // Neither (exFAT and the like): check, then rename. Only another program
    // creating the same name in between could be replaced.
    if (PathExists(to)) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace tessaro::container
