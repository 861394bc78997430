// Preloaded into tessaro-cli by the tests (LD_PRELOAD) to make the operating
// system misbehave on demand, as a full disk or a failing device would. Each
// behaviour is switched on by an environment variable:
//   TESSARO_SHIM_FSYNC_ERRNO=<n>  every fsync, fdatasync and syncfs fails with
//                                 errno n
//   TESSARO_SHIM_LOG=<file>       appends a line to <file> for every sync
//                                 ("fsync <file>", "syncfs <file>"), every
//                                 name given ("link <new name>", "rename
//                                 <new name>"), every removal ("unlink
//                                 <name>") and every gathered write
//                                 ("writev <file>"), in the order they
//                                 happen; the
//                                 file of a descriptor is named as /proc
//                                 shows it
//   TESSARO_SHIM_NO_TMPFILE=1     opening an unnamed file (O_TMPFILE) fails
//                                 with EOPNOTSUPP, as on a file system
//                                 without them; said once on standard error
//   TESSARO_SHIM_OLD_LINKAT=1     linking a descriptor itself (linkat with
//                                 AT_EMPTY_PATH) fails with ENOENT, as before
//                                 Linux 6.10 for a process without
//                                 CAP_DAC_READ_SEARCH; said once on standard
//                                 error
//   TESSARO_SHIM_SIGINT_AT=...    raises SIGINT once: "fadvise" when a
//                                 written file's pages are dropped (just
//                                 before it is read back), "wipe" at the first
//                                 write of the wipe pattern, "bigread" at
//                                 the first read of 1 MiB or more by offset
//   TESSARO_SHIM_RESIZE_AT_FARREAD=<n>
//                                 at the first read by offset from 1 MiB
//                                 into a file (a long read under way), the
//                                 file being read is cut or grown to n bytes,
//                                 as another program writing it meanwhile
//                                 would
//   TESSARO_SHIM_CREATE_AT_FARREAD=<path>
//                                 at that first far read, another program's
//                                 file is created under <path>
//   TESSARO_SHIM_FIFO_AT=<name>   the first time, once a directory listing
//                                 has ended (closedir), that the program
//                                 opens a file whose last name is <name>
//                                 (open, openat or fopen), the file is
//                                 replaced by a FIFO just before, as if it
//                                 became one after it was listed
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool Enabled(const char* name, const char* value = nullptr)
{
    const char* set = std::getenv(name);
    return set != nullptr && *set != '\0' && (value == nullptr || std::strcmp(set, value) == 0);
}

template <typename Fn> Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Set once a directory listing has ended.
bool g_listed = false;

// Replaces the file `path` by a FIFO once, if it bears the name asked for and
// a listing is over.
void SwapInFifo(const char* path)
{
    static bool swapped = false;
    const char* name = std::getenv("TESSARO_SHIM_FIFO_AT");
    if (swapped || !g_listed || name == nullptr || *name == '\0' || path == nullptr) {
        return;
    }
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, name) != 0) {
        return;
    }
    swapped = true;
    ::unlink(path);
    ::mkfifo(path, 0600);
}

bool RefuseUnnamed(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE || !Enabled("TESSARO_SHIM_NO_TMPFILE")) {
        return false;
    }
    static bool told = false;
    if (!told) {
        told = true;
        static const char kText[] = "shim: unnamed file refused\n";
        ::write(2, kText, sizeof kText - 1);
    }
    errno = EOPNOTSUPP;
    return true;
}

// One line to the log, written at once (a killed program loses nothing).
void Log(const char* what, const char* name)
{
    const char* path = std::getenv("TESSARO_SHIM_LOG");
    if (path == nullptr || *path == '\0') {
        return;
    }
    static int fd = -1;
    if (fd < 0) {
        fd = Next<int (*)(const char*, int, ...)>("open")(
            path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    char line[8192];
    const int n = std::snprintf(line, sizeof line, "%s %s\n", what, name);
    if (fd >= 0 && n > 0) {
        ::write(fd, line, std::min(size_t(n), sizeof line - 1));
    }
}

void LogDescriptor(const char* what, int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char name[4096];
    const ssize_t n = ::readlink(link, name, sizeof name - 1);
    name[n > 0 ? n : 0] = '\0';
    Log(what, name);
}

int FailedSync()
{
    const char* value = std::getenv("TESSARO_SHIM_FSYNC_ERRNO");
    if (value == nullptr || *value == '\0') {
        return 0;
    }
    errno = std::atoi(value);
    return -1;
}

void RaiseOnce(const char* at)
{
    static bool raised = false;
    if (!raised && Enabled("TESSARO_SHIM_SIGINT_AT", at)) {
        raised = true;
        ::raise(SIGINT);
    }
}

mode_t ModeOf(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int))
                                                                      : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (RefuseUnnamed(flags)) {
        return -1;
    }
    SwapInFifo(path);
    return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (RefuseUnnamed(flags)) {
        return -1;
    }
    SwapInFifo(path);
    return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (RefuseUnnamed(flags)) {
        return -1;
    }
    SwapInFifo(path);
    return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int closedir(DIR* dir)
{
    g_listed = true;
    return Next<int (*)(DIR*)>("closedir")(dir);
}

FILE* fopen(const char* path, const char* mode)
{
    SwapInFifo(path);
    return Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    SwapInFifo(path);
    return Next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

int fsync(int fd)
{
    if (FailedSync() != 0) {
        return -1;
    }
    const int rc = Next<int (*)(int)>("fsync")(fd);
    LogDescriptor("fsync", fd);
    return rc;
}

int fdatasync(int fd)
{
    if (FailedSync() != 0) {
        return -1;
    }
    const int rc = Next<int (*)(int)>("fdatasync")(fd);
    LogDescriptor("fsync", fd);
    return rc;
}

int syncfs(int fd)
{
    if (FailedSync() != 0) {
        return -1;
    }
    const int rc = Next<int (*)(int)>("syncfs")(fd);
    LogDescriptor("syncfs", fd);
    return rc;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if ((flags & AT_EMPTY_PATH) != 0 && Enabled("TESSARO_SHIM_OLD_LINKAT")) {
        static bool said = false;
        if (!said) {
            said = true;
            const char text[] = "shim: descriptor link refused\n";
            ::write(2, text, sizeof text - 1);
        }
        errno = ENOENT;
        return -1;
    }
    const int rc = Next<int (*)(int, const char*, int, const char*, int)>("linkat")(
        fromDir, from, toDir, to, flags);
    if (rc == 0) {
        Log("link", to);
    }
    return rc;
}

int link(const char* from, const char* to)
{
    const int rc = Next<int (*)(const char*, const char*)>("link")(from, to);
    if (rc == 0) {
        Log("link", to);
    }
    return rc;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    const int rc = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromDir, from, toDir, to, flags);
    if (rc == 0) {
        Log("rename", to);
    }
    return rc;
}

int rename(const char* from, const char* to)
{
    const int rc = Next<int (*)(const char*, const char*)>("rename")(from, to);
    if (rc == 0) {
        Log("rename", to);
    }
    return rc;
}

int unlink(const char* path)
{
    const int rc = Next<int (*)(const char*)>("unlink")(path);
    if (rc == 0) {
        Log("unlink", path);
    }
    return rc;
}

int posix_fadvise(int fd, off_t offset, off_t length, int advice)
{
    const int rc =
        Next<int (*)(int, off_t, off_t, int)>("posix_fadvise")(fd, offset, length, advice);
    if (advice == POSIX_FADV_DONTNEED) {
        RaiseOnce("fadvise");
    }
    return rc;
}

// The wipe pattern: 0x00 at even positions, 0xFF at odd ones.
static void WatchWrite(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size >= 512 && ((bytes[0] == 0x00 && bytes[1] == 0xFF && bytes[2] == 0x00) ||
                        (bytes[0] == 0xFF && bytes[1] == 0x00 && bytes[2] == 0xFF))) {
        RaiseOnce("wipe");
    }
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    const ssize_t n = Next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, parts, count);
    if (n > 0) {
        LogDescriptor("writev", fd);
    }
    return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    WatchWrite(data, size);
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    WatchWrite(data, size);
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, data, size, offset);
}

// A read of a whole chunk, or far into a file: a long piece of work is under
// way.
static void WatchRead(int fd, size_t size, off_t offset)
{
    if (size >= (size_t{1} << 20)) {
        RaiseOnce("bigread");
    }
    if (offset < (off_t{1} << 20)) {
        return;
    }
    static bool changed = false;
    if (changed) {
        return;
    }
    changed = true;
    if (const char* size = std::getenv("TESSARO_SHIM_RESIZE_AT_FARREAD"); size && *size) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char name[4096];
        const ssize_t n = ::readlink(link, name, sizeof name - 1);
        name[n > 0 ? n : 0] = '\0';
        if (::truncate(name, off_t(std::atoll(size))) != 0) {
            ::write(2, "shim: resize failed\n", 20);
        }
    }
    if (const char* path = std::getenv("TESSARO_SHIM_CREATE_AT_FARREAD"); path && *path) {
        const int made = Next<int (*)(const char*, int, ...)>("open")(
            path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0) {
            ::write(made, "theirs\n", 7);
            ::close(made);
        }
    }
}

ssize_t pread(int fd, void* data, size_t size, off_t offset)
{
    WatchRead(fd, size, offset);
    return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset)
{
    WatchRead(fd, size, offset);
    return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, data, size, offset);
}

} // extern "C"
