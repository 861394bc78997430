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
//   TESSARO_SHIM_STALL_LINK=<n>   the nth link (link, linkat; from 1) and
//                                 every later one never return, as on a disk
//                                 that stops answering; the first to stall
//                                 makes the file TESSARO_SHIM_STALL_MARK and
//                                 writes "shim: stalled" on standard error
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
//   TESSARO_SHIM_FAIL=<kind>:<errno>[:<n>][,...]
//                                 calls of one kind fail with errno (a name
//                                 as "EIO", or a number): every one, or only
//                                 the nth (from 1) when n is given; the calls
//                                 of a kind are counted across all threads.
//                                 Kinds: "syncfs"; "fsync-dir" (fsync or
//                                 fdatasync of a directory); "fsync-file"
//                                 (of anything else); "renameat2"; "link"
//                                 (link and linkat); "write" (write, pwrite,
//                                 writev and pwritev of a regular file). Each
//                                 failure is logged ("fail <kind> <n>")
//   TESSARO_SHIM_RACE_AT=link|rename
//                                 another program creates the name a file is
//                                 about to get (O_EXCL, "someone else's
//                                 file\n"), just before the link or the
//                                 rename (rename and renameat2 without
//                                 flags) that gives it; logged as "raced
//                                 <name>" when the name was free
//   TESSARO_SHIM_TRACE=<file>     appends one line for every call that
//                                 changes what a power cut may leave on the
//                                 disk, for the crash-state check (paths
//                                 absolute, i the inode number):
//                                 "create <i> <path>", "tmpfile <i> <dir>",
//                                 "write <i>", "sync <i>", "syncdir <dir>",
//                                 "syncfs", "link <i> <new name>",
//                                 "rename <i> <from> <to>",
//                                 "unlink <i> <path>" (unlink, unlinkat,
//                                 remove)
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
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

ssize_t RealWrite(int fd, const void* data, size_t size)
{
    return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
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
        RealWrite(2, kText, sizeof kText - 1);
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
        RealWrite(fd, line, std::min(size_t(n), sizeof line - 1));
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

// ---------------------------------------------------------------------------
// Failures of one kind of call (TESSARO_SHIM_FAIL).

enum Kind
{
    kSyncfs,
    kFsyncDir,
    kFsyncFile,
    kRenameat2,
    kLink,
    kWrite,
    kKinds
};

constexpr const char* kKindNames[kKinds] = {"syncfs",    "fsync-dir", "fsync-file",
                                            "renameat2", "link",      "write"};

int ErrnoNamed(const std::string& text)
{
    static const struct
    {
        const char* name;
        int value;
    } kNames[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINVAL", EINVAL}, {"EPERM", EPERM},
                  {"EDQUOT", EDQUOT}, {"EROFS", EROFS},   {"ENOSYS", ENOSYS}, {"EXDEV", EXDEV},
                  {"EACCES", EACCES}, {"EEXIST", EEXIST}};
    for (const auto& n : kNames) {
        if (text == n.name) {
            return n.value;
        }
    }
    return std::atoi(text.c_str());
}

struct Fault
{
    int error = 0; // 0: this kind does not fail
    long nth = 0;  // 0: every call
};

// The faults asked for, read once.
const Fault* Faults()
{
    static Fault faults[kKinds];
    static std::once_flag read;
    std::call_once(read, [] {
        const char* set = std::getenv("TESSARO_SHIM_FAIL");
        if (set == nullptr) {
            return;
        }
        std::string all = set;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find(',', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            const std::string item = all.substr(start, end - start);
            start = end + 1;
            const size_t colon = item.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            const std::string kind = item.substr(0, colon);
            std::string rest = item.substr(colon + 1);
            long nth = 0;
            if (const size_t second = rest.find(':'); second != std::string::npos) {
                nth = std::atol(rest.c_str() + second + 1);
                rest.resize(second);
            }
            for (int k = 0; k < kKinds; ++k) {
                if (kind == kKindNames[k]) {
                    faults[k] = {ErrnoNamed(rest), nth};
                }
            }
        }
    });
    return faults;
}

// Counts a call of `kind`; true (errno set) when it is to fail.
bool Fails(Kind kind)
{
    static std::atomic<long> counts[kKinds];
    const Fault& fault = Faults()[kind];
    if (fault.error == 0) {
        return false;
    }
    const long n = ++counts[kind];
    if (fault.nth != 0 && n != fault.nth) {
        return false;
    }
    Log("fail", (std::string(kKindNames[kind]) + " " + std::to_string(n)).c_str());
    errno = fault.error;
    return true;
}

bool IsDirectory(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------
// The trace for the crash-state check (TESSARO_SHIM_TRACE).

bool Tracing()
{
    static const bool on = [] {
        const char* path = std::getenv("TESSARO_SHIM_TRACE");
        return path != nullptr && *path != '\0';
    }();
    return on;
}

// One line, written at once; the lines of all threads in the order the calls
// took effect (the caller holds TraceLock around the call and its line).
void Trace(const std::string& line)
{
    static int fd = -1;
    if (fd < 0) {
        fd = Next<int (*)(const char*, int, ...)>("open")(
            std::getenv("TESSARO_SHIM_TRACE"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    const std::string text = line + "\n";
    if (fd >= 0) {
        RealWrite(fd, text.data(), text.size());
    }
}

std::mutex& TraceLock()
{
    static std::mutex lock;
    return lock;
}

// A lock that is held only while tracing.
struct TraceGuard
{
    TraceGuard()
    {
        if (Tracing()) {
            TraceLock().lock();
        }
    }
    ~TraceGuard()
    {
        if (Tracing()) {
            TraceLock().unlock();
        }
    }
};

std::string Absolute(int dir, const char* path)
{
    if (path == nullptr) {
        return {};
    }
    if (path[0] == '/') {
        return path;
    }
    char base[4096] = {};
    if (dir == AT_FDCWD) {
        if (::getcwd(base, sizeof base) == nullptr) {
            return path;
        }
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        const ssize_t n = ::readlink(link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = '\0';
    }
    std::string out = base;
    std::string rest = path;
    while (rest.starts_with("./")) {
        rest.erase(0, 2);
    }
    return rest.empty() || rest == "." ? out : out + "/" + rest;
}

unsigned long InodeAt(int dir, const char* path, bool follow)
{
    struct stat st;
    return ::fstatat(dir, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0
               ? (unsigned long)st.st_ino
               : 0;
}

unsigned long InodeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? (unsigned long)st.st_ino : 0;
}

// An open that may create a file: traced when it did.
int TracedOpen(int dir, const char* path, int flags, mode_t mode,
               int (*open)(int, const char*, int, ...))
{
    if (!Tracing() || ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE)) {
        return open(dir, path, flags, mode);
    }
    const TraceGuard guard;
    const bool existed = (flags & O_TMPFILE) != O_TMPFILE && InodeAt(dir, path, true) != 0;
    const int fd = open(dir, path, flags, mode);
    if (fd >= 0 && !existed) {
        const std::string kind = (flags & O_TMPFILE) == O_TMPFILE ? "tmpfile " : "create ";
        Trace(kind + std::to_string(InodeOf(fd)) + " " + Absolute(dir, path));
    }
    return fd;
}

int OpenAt(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

void TraceWrite(int fd, ssize_t written)
{
    if (written > 0 && Tracing() && IsRegular(fd)) {
        Trace("write " + std::to_string(InodeOf(fd)));
    }
}

// A file another program creates under `to`, just before a name is given
// there (TESSARO_SHIM_RACE_AT).
void Race(const char* at, int dir, const char* to)
{
    if (!Enabled("TESSARO_SHIM_RACE_AT", at)) {
        return;
    }
    const int fd = OpenAt(dir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    static const char kText[] = "someone else's file\n";
    RealWrite(fd, kText, sizeof kText - 1);
    ::close(fd);
    Log("raced", Absolute(dir, to).c_str());
}

int SyncCall(const char* name, int fd)
{
    if (FailedSync() != 0) {
        return -1;
    }
    const bool directory = IsDirectory(fd);
    if (Fails(directory ? kFsyncDir : kFsyncFile)) {
        return -1;
    }
    const TraceGuard guard;
    const int rc = Next<int (*)(int)>(name)(fd);
    LogDescriptor("fsync", fd);
    if (rc == 0 && Tracing()) {
        if (directory) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            char path[4096];
            const ssize_t n = ::readlink(link, path, sizeof path - 1);
            path[n > 0 ? n : 0] = '\0';
            Trace(std::string("syncdir ") + path);
        } else {
            Trace("sync " + std::to_string(InodeOf(fd)));
        }
    }
    return rc;
}

int LinkCall(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    Race("link", toDir, to);
    if (Fails(kLink)) {
        return -1;
    }
    if (const char* stall = std::getenv("TESSARO_SHIM_STALL_LINK"); stall && *stall) {
        static std::atomic<long> links{0};
        if (++links >= std::atol(stall)) {
            // Told once, so that a test knows the run can go no further and
            // what it printed before stays what it is: the file
            // TESSARO_SHIM_STALL_MARK is made, then a line on standard error.
            static std::atomic<bool> said{false};
            if (!said.exchange(true)) {
                if (const char* mark = std::getenv("TESSARO_SHIM_STALL_MARK"); mark && *mark) {
                    ::close(Next<int (*)(const char*, int, ...)>("open")(
                        mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                }
                static const char kStalled[] = "shim: stalled\n";
                (void)!RealWrite(2, kStalled, sizeof kStalled - 1);
            }
            for (;;) {
                ::pause(); // a disk that never answers: until the process is killed
            }
        }
    }
    const TraceGuard guard;
    unsigned long inode = 0;
    if (Tracing()) {
        inode = (flags & AT_EMPTY_PATH) != 0 && (from == nullptr || *from == '\0')
                    ? InodeOf(fromDir)
                    : InodeAt(fromDir, from, (flags & AT_SYMLINK_FOLLOW) != 0);
    }
    const int rc = Next<int (*)(int, const char*, int, const char*, int)>("linkat")(
        fromDir, from, toDir, to, flags);
    if (rc == 0) {
        Log("link", to);
        if (Tracing()) {
            Trace("link " + std::to_string(inode) + " " + Absolute(toDir, to));
        }
    }
    return rc;
}

int RenameCall(int fromDir, const char* from, int toDir, const char* to, unsigned int flags,
               bool viaRenameat2)
{
    if (flags == 0) {
        Race("rename", toDir, to);
    }
    if (viaRenameat2 && Fails(kRenameat2)) {
        return -1;
    }
    const TraceGuard guard;
    const unsigned long inode = Tracing() ? InodeAt(fromDir, from, false) : 0;
    const int rc = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromDir, from, toDir, to, flags);
    if (rc == 0) {
        Log("rename", to);
        if (Tracing()) {
            Trace("rename " + std::to_string(inode) + " " + Absolute(fromDir, from) + " " +
                  Absolute(toDir, to));
        }
    }
    return rc;
}

int UnlinkCall(int dir, const char* path, int flags)
{
    const TraceGuard guard;
    const unsigned long inode = Tracing() ? InodeAt(dir, path, false) : 0;
    const int rc = Next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
    if (rc == 0) {
        if ((flags & AT_REMOVEDIR) == 0) {
            Log("unlink", path);
        }
        if (Tracing()) {
            Trace("unlink " + std::to_string(inode) + " " + Absolute(dir, path));
        }
    }
    return rc;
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
    return TracedOpen(AT_FDCWD, path, flags, mode,
                      Next<int (*)(int, const char*, int, ...)>("openat"));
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
    return TracedOpen(AT_FDCWD, path, flags, mode,
                      Next<int (*)(int, const char*, int, ...)>("openat64"));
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
    return TracedOpen(dir, path, flags, mode, Next<int (*)(int, const char*, int, ...)>("openat"));
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (RefuseUnnamed(flags)) {
        return -1;
    }
    SwapInFifo(path);
    return TracedOpen(dir, path, flags, mode,
                      Next<int (*)(int, const char*, int, ...)>("openat64"));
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
    return SyncCall("fsync", fd);
}

int fdatasync(int fd)
{
    return SyncCall("fdatasync", fd);
}

int syncfs(int fd)
{
    if (FailedSync() != 0 || Fails(kSyncfs)) {
        return -1;
    }
    const TraceGuard guard;
    const int rc = Next<int (*)(int)>("syncfs")(fd);
    LogDescriptor("syncfs", fd);
    if (rc == 0 && Tracing()) {
        Trace("syncfs");
    }
    return rc;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if ((flags & AT_EMPTY_PATH) != 0 && Enabled("TESSARO_SHIM_OLD_LINKAT")) {
        static bool said = false;
        if (!said) {
            said = true;
            const char text[] = "shim: descriptor link refused\n";
            RealWrite(2, text, sizeof text - 1);
        }
        errno = ENOENT;
        return -1;
    }
    return LinkCall(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    return LinkCall(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    return RenameCall(fromDir, from, toDir, to, flags, true);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return RenameCall(fromDir, from, toDir, to, 0, false);
}

int rename(const char* from, const char* to)
{
    return RenameCall(AT_FDCWD, from, AT_FDCWD, to, 0, false);
}

int unlink(const char* path)
{
    return UnlinkCall(AT_FDCWD, path, 0);
}

int unlinkat(int dir, const char* path, int flags)
{
    return UnlinkCall(dir, path, flags);
}

// The C library's remove() (std::filesystem::remove ends there) unlinks
// without going through unlink().
int remove(const char* path)
{
    struct stat st;
    const bool directory = ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
    return UnlinkCall(AT_FDCWD, path, directory ? AT_REMOVEDIR : 0);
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

// A write to a regular file that is to fail (TESSARO_SHIM_FAIL "write").
static bool WriteFails(int fd)
{
    return Faults()[kWrite].error != 0 && IsRegular(fd) && Fails(kWrite);
}

ssize_t write(int fd, const void* data, size_t size)
{
    if (WriteFails(fd)) {
        return -1;
    }
    const TraceGuard guard;
    const ssize_t n = RealWrite(fd, data, size);
    TraceWrite(fd, n);
    return n;
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    if (WriteFails(fd)) {
        return -1;
    }
    const TraceGuard guard;
    const ssize_t n = Next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, parts, count);
    if (n > 0) {
        LogDescriptor("writev", fd);
    }
    TraceWrite(fd, n);
    return n;
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset)
{
    if (WriteFails(fd)) {
        return -1;
    }
    const TraceGuard guard;
    const ssize_t n = Next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev")(
        fd, parts, count, offset);
    TraceWrite(fd, n);
    return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    WatchWrite(data, size);
    if (WriteFails(fd)) {
        return -1;
    }
    const TraceGuard guard;
    const ssize_t n =
        Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
    TraceWrite(fd, n);
    return n;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    WatchWrite(data, size);
    if (WriteFails(fd)) {
        return -1;
    }
    const TraceGuard guard;
    const ssize_t n =
        Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, data, size, offset);
    TraceWrite(fd, n);
    return n;
}

int ftruncate(int fd, off_t length)
{
    const TraceGuard guard;
    const int rc = Next<int (*)(int, off_t)>("ftruncate")(fd, length);
    TraceWrite(fd, rc == 0 ? 1 : 0);
    return rc;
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
